// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The report of a burn that the user saves from the finished page: the same records as the record
// of burns (BurnLog.h), as CSV (RFC 4180: a header line with the same field names, fields that
// hold a comma, a quotation mark or a line break in quotation marks with inner quotation marks
// doubled, lines ended by CR LF, UTF-8 without a byte-order mark). Empty cells stand for null.

#include "burn/DiscRecord.h"

#include <QByteArray>
#include <QString>

#include <span>

namespace burn {

// The text of the finished page's button that saves the report: [Quorvel] SaveReport,
// "Save report...".
QString saveReportButtonText();

// One CSV field of text, quoted when it must be; one that a spreadsheet would take for a formula
// (beginning with =, +, -, @, a tab or a carriage return) is prefixed with ' to stay text.
QString csvField(const QString& text);

// The whole report: the header line and one line per record.
QByteArray burnReportCsv(std::span<const DiscRecord> records);

// The image, target or record of burns (burnLogPath) that a report at reportPath would replace:
// the same path once links are followed, or the same file (a hard link); empty when none.
QString reportOverwritesInput(const QString& reportPath, std::span<const DiscRecord> records);

// Refuses a path that reportOverwritesInput names. Writes the report to path, replacing any file
// there atomically (a failure leaves the old file
// as it was) and keeping a replaced file's owner, group and permissions. The folder must exist.
// On failure returns false and sets *error to "Unable to write to <path>" and *reason, when
// given, to why.
bool saveBurnReport(const QString& path, std::span<const DiscRecord> records, QString* error,
                    QString* reason = nullptr);

} // namespace burn
