// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The record of burns: one JSON object per disc, one line each, appended to
// "$XDG_DATA_HOME/quorvel/burns.jsonl" (~/.local/share/quorvel/burns.jsonl by default). The
// fields, their names and their words are the same as in the CSV report (BurnReport.h).

#include "burn/DiscRecord.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <span>

namespace burn {

// One field of a disc's record: its stable snake_case name and its value. Numbers that are not
// known yet (capacity, failed block) and times not reached yet are null; strings stay strings.
struct RecordField {
    const char* name;
    std::function<QJsonValue(const DiscRecord&)> value;
};

// The version of the record's fields that record_version carries: 2 added write_seconds,
// write_bytes_per_second, verify_seconds, verify_bytes_per_second, the outcome "interrupted" and
// record_version itself (a line without it is of version 1). A later version only adds fields.
inline constexpr int RecordVersion = 2;

// Every field in the order the log and the report write them.
const QList<RecordField>& recordFields();

// The words for the enumerations: "pending", "completed", "failed", "cancelled", "refused";
// "not_run", "passed", "failed".
QString outcomeWord(Outcome outcome);
QString verifyWord(VerifyResult result);

// A time as ISO 8601 in UTC with milliseconds ("2026-12-16T11:54:25.120Z"); null when invalid.
QJsonValue timeValue(const QDateTime& time);

// The lines appended for these records: one compact JSON object each, each ending in "\n".
QByteArray burnLogLines(std::span<const DiscRecord> records);

// A record read back from one line of the log (or the object of one); nullopt when it is not
// one (its slot, outcome or verify missing or unknown). Fields a line of an earlier version
// lacks keep their defaults.
std::optional<DiscRecord> recordFromJson(const QJsonObject& object);
std::optional<DiscRecord> recordFromLine(const QByteArray& line);

// "burns.jsonl" in the "quorvel" folder of the XDG data folder (QStandardPaths::
// GenericDataLocation, so XDG_DATA_HOME moves it).
QString burnLogPath();

// Appends the records to the log at path, creating its folder (private to the user, as the
// config folder) and the file. Copies of the program that append at the same time never mix
// their lines: the file is opened with O_APPEND and locked (flock) while the lines are written
// in one go and then synced to the disk (fdatasync); a write that fails half-way is cut back, and a line a crash left unfinished is
// ended before new lines follow. Never throws; on failure returns false and sets *error to a
// one-line reason naming the path. Nothing is written for no records.
bool appendToBurnLog(const QString& path, std::span<const DiscRecord> records, QString* error);

// What the burn calls when its discs have ended: appends to burnLogPath() and, on failure, writes
// the reason once on standard error ("quorvel: cannot add to the record of burns: ..."). Returns
// whether the records were written; a failure never stops anything else.
bool recordBurn(std::span<const DiscRecord> records);

} // namespace burn
