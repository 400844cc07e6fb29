// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The discs of one mixed burn, as the burn session would hand them to the record of burns and the
// report: one written and verified, one whose verify failed, one cancelled, one refused (not
// empty); and what every field of each must read back as.

#include "burn/DiscRecord.h"

#include <QDateTime>
#include <QVariant>

#include <cmath>

#include <vector>

namespace reporttest {

// Builds four disc records with awkward values and, separately, the list of fields that each must
// turn into when written. A test takes the records from mixedBurn(), passes them through the code
// that writes them, and compares the result with expectedFields() for the same record. The
// expectations are worked out here from the raw members, not with the program's own conversions,
// so a mistake there shows as a difference. Tests pick records by index, so their order counts.
inline QDateTime utc(const char* iso)
{
    // The Z at the end of the text makes the time UTC. A text that cannot be read gives an invalid
    // time, which expectedFields() would turn into null.
    return QDateTime::fromString(QLatin1String(iso), Qt::ISODateWithMs);
}

inline std::vector<burn::DiscRecord> mixedBurn()
{
    // Sized at once because the references below point into the vector; adding records one by one
    // could move them and leave the references dangling.
    std::vector<burn::DiscRecord> records(4);
    burn::DiscRecord& done = records[0];
    done.slot = 1;
    done.driveName = QStringLiteral("HL-DT-ST DVDRAM GH24NSD1");
    done.device = QStringLiteral("/dev/sr0");
    done.discType = QStringLiteral("Empty DVD-R");
    // Above 4294967295, so a size squeezed into 32 bits anywhere on the way would come back wrong.
    done.capacityBytes = 4700372992;
    // The comma, the quotes and the line break all have to come back unchanged, though the log
    // keeps one record to a line.
    done.imagePath = QStringLiteral("/home/ann/images/backup, \"final\"\nversion.iso");
    done.imageBytes = 4405067776;
    done.imageSha256 = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    done.settings = {false, true, true, true, true};
    // Given with an offset: the log holds it in UTC.
    done.started = QDateTime::fromString(QStringLiteral("2026-12-16T12:54:25.120+01:00"), Qt::ISODateWithMs);
    done.ended = utc("2026-12-16T12:01:02.005Z");
    done.bytesWritten = 4405067776;
    // A quarter is exact in a double, so the value can be compared for equality, and a writer that
    // rounds to whole bytes is caught.
    done.averageBytesPerSecond = 11080000.25;
    done.outcome = burn::Outcome::Completed;
    done.outcomeText = QStringLiteral("Burn process completed successfully.");
    done.verify = burn::VerifyResult::Passed;
    done.discSha256 = done.imageSha256;
    done.writeSeconds = 400.5;
    done.verifySeconds = 200.25;

    burn::DiscRecord& failed = records[1];
    failed.slot = 2;
    failed.driveName = QStringLiteral("ASUS BW-16D1HT");
    failed.device = QStringLiteral("/dev/sr1");
    failed.discType = QStringLiteral("Empty BD-R");
    failed.capacityBytes = 25025314816;
    failed.imagePath = done.imagePath;
    failed.imageBytes = done.imageBytes;
    failed.imageSha256 = done.imageSha256;
    failed.settings = {false, false, true, false, true};
    failed.started = utc("2026-12-16T11:54:25.000Z");
    failed.ended = utc("2026-12-16T12:03:00.999Z");
    failed.bytesWritten = 4405067776;
    failed.averageBytesPerSecond = 8540000;
    failed.outcome = burn::Outcome::Failed;
    failed.outcomeText = QStringLiteral("Verify failed at block 123456: the disc differs from the image.");
    failed.verify = burn::VerifyResult::Failed;
    // Less than the whole image was compared, so the verify rate must be taken from this block and
    // not from the image size.
    failed.verifyFailedBlock = 123456;
    failed.discSha256 = QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    failed.writeSeconds = 500;
    failed.verifySeconds = 30;

    burn::DiscRecord& cancelled = records[2];
    cancelled.slot = 3;
    cancelled.driveName = QStringLiteral("Pseudo \"file\" recorder");
    cancelled.device = QStringLiteral("stdio:/tmp/targets/disc 3,copy.iso");
    cancelled.discType = QStringLiteral("Empty DVD+R");
    cancelled.capacityBytes = 4700372992;
    cancelled.imagePath = done.imagePath;
    cancelled.imageBytes = done.imageBytes;
    cancelled.settings = {true, false, false, true, false};
    cancelled.started = utc("2026-12-16T11:54:25.500Z");
    cancelled.ended = utc("2026-12-16T11:55:00.000Z");
    // Only a first part of the image was written, so this differs from imageBytes and a mix-up of
    // the two would show.
    cancelled.bytesWritten = 1048576;
    cancelled.averageBytesPerSecond = 0.5;
    cancelled.outcome = burn::Outcome::Cancelled;
    // A lone carriage return is a line break to some readers, so it too has to stay inside its
    // record.
    cancelled.outcomeText = QStringLiteral("Operation cancelled by user.\rThe file may now hold part of the image.");

    burn::DiscRecord& refused = records[3];
    refused.slot = 4;
    refused.driveName = QStringLiteral("TSSTcorp CDDVDW SH-224DB");
    refused.device = QStringLiteral("/dev/sr3");
    refused.discType = QStringLiteral("DVD+RW");
    refused.imagePath = done.imagePath;
    refused.imageBytes = done.imageBytes;
    // No end, capacity or write time is set for this disc. The tests expect null for each of them,
    // not zero.
    refused.started = utc("2026-12-16T11:54:25.001Z");
    refused.outcome = burn::Outcome::Refused;
    refused.outcomeText = QStringLiteral("The disc is not empty.");
    return records;
}

// Every field's expected value, in the order both files write them. Null (unknown numbers, a
// time not reached) is an invalid QVariant.
inline QList<QPair<QString, QVariant>> expectedFields(const burn::DiscRecord& r)
{
    // A negative number stands for unknown and becomes null. Zero stays a number, which matters
    // for verify_failed_block, where block 0 is a real place on the disc.
    auto number = [](std::int64_t v) { return v < 0 ? QVariant() : QVariant(qint64(v)); };
    // Converted to UTC before it is formatted: 12:54:25.120 at +01:00 is expected as
    // 2026-12-16T11:54:25.120Z.
    auto time = [](const QDateTime& t) {
        return t.isValid() ? QVariant(t.toUTC().toString(Qt::ISODateWithMs)) : QVariant();
    };
    // Indexed by the number of the enumeration value, so the words must stand in the order of
    // burn::Outcome, and a value added there needs its word here or the index runs past the end.
    const char* const outcomes[] = {"pending", "completed", "failed", "cancelled", "refused", "interrupted"};
    auto seconds = [](double v) { return v < 0 ? QVariant() : QVariant(v); };
    // Bytes per second, whole; what the verify read is the image, or up to its failing block.
    auto rate = [](double bytes, double s) { return s > 0 ? QVariant(std::round(bytes / s)) : QVariant(); };
    // For the failed disc this is 123456 * 2048 = 252837888 bytes, and over 30 seconds the rate is
    // 8427929.6, rounded to 8427930. Without a failing block the whole image counts. A time of
    // zero or below gives null, so an unknown time is never divided by.
    const double verified = r.verifyFailedBlock >= 0 ? double(r.verifyFailedBlock) * 2048 : double(r.imageBytes);
    const char* const verifies[] = {"not_run", "passed", "failed"};
    // The type of each value decides how it is compared: whole numbers are cast to qint64, while
    // rates and seconds stay double. Texts are passed on even when empty, so they are expected as
    // an empty string and not as null.
    return {
        {QStringLiteral("slot"), qint64(r.slot)},
        {QStringLiteral("drive_name"), r.driveName},
        {QStringLiteral("device"), r.device},
        {QStringLiteral("disc_type"), r.discType},
        {QStringLiteral("capacity_bytes"), number(r.capacityBytes)},
        {QStringLiteral("image_path"), r.imagePath},
        {QStringLiteral("image_bytes"), qint64(r.imageBytes)},
        {QStringLiteral("image_sha256"), r.imageSha256},
        {QStringLiteral("test_mode"), r.settings.TestMode},
        {QStringLiteral("eject"), r.settings.Eject},
        {QStringLiteral("finalize"), r.settings.Finalize},
        {QStringLiteral("buffer_protect"), r.settings.BufferProtect},
        {QStringLiteral("verify_requested"), r.settings.Verify},
        {QStringLiteral("started"), time(r.started)},
        {QStringLiteral("ended"), time(r.ended)},
        {QStringLiteral("bytes_written"), qint64(r.bytesWritten)},
        {QStringLiteral("average_bytes_per_second"), r.averageBytesPerSecond},
        {QStringLiteral("outcome"), QLatin1String(outcomes[static_cast<int>(r.outcome)])},
        {QStringLiteral("outcome_text"), r.outcomeText},
        {QStringLiteral("verify"), QLatin1String(verifies[static_cast<int>(r.verify)])},
        {QStringLiteral("verify_failed_block"), number(r.verifyFailedBlock)},
        {QStringLiteral("disc_sha256"), r.discSha256},
        {QStringLiteral("write_seconds"), seconds(r.writeSeconds)},
        {QStringLiteral("write_bytes_per_second"), rate(double(r.bytesWritten), r.writeSeconds)},
        {QStringLiteral("verify_seconds"), seconds(r.verifySeconds)},
        {QStringLiteral("verify_bytes_per_second"), rate(verified, r.verifySeconds)},
        {QStringLiteral("record_version"), qint64(2)},
    };
}

} // namespace reporttest
