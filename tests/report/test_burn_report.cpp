// SPDX-License-Identifier: GPL-2.0-or-later
// The report saved from the finished page: the records of the burn as CSV (RFC 4180), read back
// field by field; quoting of commas, quotation marks and line breaks; an atomic replacement that
// keeps a replaced file's permissions; and a failure that leaves everything as it was.

#include "ReportRecords.h"
#include "CoreTestSupport.h"

#include "burn/BurnLog.h"
#include "burn/BurnReport.h"

#include <QFileInfo>
#include <QScopeGuard>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// An unreadable file yields the marker "<missing>", so a comparison with the expected bytes fails
// visibly and an absent file cannot pass for an empty one.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A strict RFC 4180 reader: records end in CR LF; a quoted field may hold anything, with inner
// quotation marks doubled. Returns false on anything the RFC does not allow.
bool parseCsv(const QString& text, QList<QStringList>* rows, QString* why)
{
    // On failure, rows keeps the records completed before the fault and why says what stopped the
    // reader; on success why is left untouched.
    rows->clear();
    QStringList row;
    QString field;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        // Each pass starts at the first character of a field, reads that field and then the
        // separator behind it.
        field.clear();
        // A quotation mark opens a quoted field only as its first character; later in an unquoted
        // field it is an error.
        if (text[i] == QLatin1Char('"')) {
            ++i;
            for (;;) {
                if (i >= n) {
                    *why = QStringLiteral("unterminated quoted field");
                    return false;
                }
                if (text[i] == QLatin1Char('"')) {
                    // Looking one character ahead tells an inner mark from the closing one. In
                    // "say ""hi""" the last three marks read as a doubled pair, giving one mark,
                    // and then the closing mark.
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
        } else {
            // Stops at the separator without consuming it. An empty field adds no characters, so
            // a,,b still gives three fields.
            while (i < n && text[i] != QLatin1Char(',') && text[i] != QLatin1Char('\r') &&
                   text[i] != QLatin1Char('\n')) {
                if (text[i] == QLatin1Char('"')) {
                    *why = QStringLiteral("a quotation mark inside an unquoted field");
                    return false;
                }
                field += text[i++];
            }
        }
        row << field;
        if (i < n && text[i] == QLatin1Char(',')) {
            ++i;
            // A comma promises another field. Without this check the loop would end here and the
            // empty field after the comma would never be read.
            if (i == n) {
                *why = QStringLiteral("a comma at the end");
                return false;
            }
            continue;
        }
        // Anything else behind a field falls through to the error below: a lone CR or LF, text
        // after a closing quotation mark, or the end of the text.
        if (i + 1 < n && text[i] == QLatin1Char('\r') && text[i + 1] == QLatin1Char('\n')) {
            i += 2;
            rows->append(row);
            row.clear();
            continue;
        }
        *why = QStringLiteral("a record that does not end in CR LF at %1").arg(i);
        return false;
    }
    if (!row.isEmpty()) {
        *why = QStringLiteral("the last record does not end in CR LF");
        return false;
    }
    return true;
}

// Gives the text a cell should hold for an expected value; an invalid QVariant, meaning unknown,
// becomes an empty cell. The caller compares doubles as numbers instead.
QString cellFor(const QVariant& value)
{
    if (!value.isValid())
        return {};
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return value.toString();
}


using testsupport::markedExample;
} // namespace

// Qt Test runs each private slot as a test of its own, and a slot ending in _data supplies the
// rows for the slot of the same name. QVERIFY and QCOMPARE return from the slot on failure, so the
// checks on sizes also protect the indexing that follows them.
class TestBurnReport : public QObject {
    Q_OBJECT

private slots:
    void theExampleLanguageFileHoldsTheButtonText()
    {
        const QByteArray example = markedExample();
        QVERIFY(!example.isEmpty());
        testsupport::ExecutableDir exeDir;
        QFile f(exeDir.filePath(QStringLiteral("example.lng")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(example);
        // QFile buffers what is written, so the file has to be closed before the button text is
        // looked up from it.
        f.close();
        QCOMPARE(burn::saveReportButtonText(), QStringLiteral("<<Save report...>>"));
    }
    void theButtonText()
    {
        testsupport::ExecutableDir exeDir;
        // Asked before any language file is written, this gives the built-in English text. The
        // second call must pick up de.lng, so a text remembered from the first call would fail the
        // test.
        QCOMPARE(burn::saveReportButtonText(), QStringLiteral("Save report..."));
        QFile f(exeDir.filePath(QStringLiteral("de.lng")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Quorvel]\nSaveReport=Bericht speichern...\n");
        f.close();
        QCOMPARE(burn::saveReportButtonText(), QStringLiteral("Bericht speichern..."));
    }

    void quoting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "/media/disc.iso"
                               << "/media/disc.iso";
        QTest::newRow("empty") << ""
                               << "";
        // Blanks are neither trimmed nor a reason for quoting.
        QTest::newRow("blanks stay") << " a b "
                                     << " a b ";
        QTest::newRow("comma") << "/a,b.iso"
                               << "\"/a,b.iso\"";
        QTest::newRow("quotes") << "say \"hi\""
                                << "\"say \"\"hi\"\"\"";
        QTest::newRow("line feed") << "a\nb"
                                   << "\"a\nb\"";
        QTest::newRow("carriage return") << "a\rb"
                                         << "\"a\rb\"";
        // Five characters become nine: both marks are doubled and a pair is put around the whole.
        QTest::newRow("all") << "\",\r\n\""
                             << "\"\"\",\r\n\"\"\"";
        // What a spreadsheet would run as a formula stays text.
        QTest::newRow("formula =") << "=HYPERLINK(\"http://x\")"
                                   << "\"'=HYPERLINK(\"\"http://x\"\")\"";
        // The apostrophe alone needs no quoting, so the field stays bare unless it also holds a
        // comma, a quotation mark or a line break.
        QTest::newRow("formula +") << "+1"
                                   << "'+1";
        QTest::newRow("formula -") << "-2+3"
                                   << "'-2+3";
        QTest::newRow("formula @") << "@SUM(A1)"
                                   << "'@SUM(A1)";
        QTest::newRow("formula tab") << "\tx"
                                     << "'\tx";
        // Both rules apply here, the apostrophe first and the quoting around it, so the apostrophe
        // stands inside the quotation marks.
        QTest::newRow("formula carriage return") << "\rx"
                                                 << "\"'\rx\"";
        // Only the first character decides about the apostrophe; an equals sign further in changes
        // nothing.
        QTest::newRow("inside is fine") << "a=b"
                                        << "a=b";
    }
    void quoting()
    {
        QFETCH(QString, text);
        QFETCH(QString, field);
        QCOMPARE(burn::csvField(text), field);
    }

    void aMixedBurnReadsBackFieldByField()
    {
        const std::vector<burn::DiscRecord> records = reporttest::mixedBurn();
        QTemporaryDir dir;
        // The file name itself holds a comma and quotation marks, which must reach the file system
        // unchanged, with no CSV quoting applied.
        const QString path = dir.filePath(QStringLiteral("report, \"burn\".csv"));
        QString error;
        QVERIFY2(burn::saveBurnReport(path, records, &error), qPrintable(error));
        const QByteArray bytes = readBytes(path);
        // Checked on the raw bytes, because QString::fromUtf8 drops a leading byte order mark and
        // the parsed rows could not show it.
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        QList<QStringList> rows;
        QString why;
        QVERIFY2(parseCsv(QString::fromUtf8(bytes), &rows, &why), qPrintable(why));
        // Row 0 is the header, so the record at index r stands in row r + 1.
        QCOMPARE(rows.size(), 1 + int(records.size()));

        // The header holds the log's field names in the log's order.
        QStringList names;
        for (const burn::RecordField& field : burn::recordFields())
            names << QLatin1String(field.name);
        QCOMPARE(rows[0], names);
        for (std::size_t r = 0; r < records.size(); ++r) {
            const auto expected = reporttest::expectedFields(records[r]);
            QCOMPARE(rows[qsizetype(r) + 1].size(), expected.size());
            for (qsizetype c = 0; c < expected.size(); ++c) {
                QCOMPARE(rows[0][c], expected[c].first);
                const QString cell = rows[qsizetype(r) + 1][c];
                // QCOMPARE allows doubles a tiny relative difference, so the written form of a
                // number is not pinned down here; the rates spelt out further down do that.
                if (expected[c].second.typeId() == QMetaType::Double)
                    QCOMPARE(cell.toDouble(), expected[c].second.toDouble());
                else
                    QCOMPARE(cell, cellFor(expected[c].second));
            }
        }
        // Spelt out: the path with a comma, quotes and a line break came back whole; unknowns are
        // empty; numbers have no exponent.
        const int path_ = int(names.indexOf(QStringLiteral("image_path")));
        // Columns are found by name, so a field added to the log does not shift these checks.
        QCOMPARE(rows[1][path_], QStringLiteral("/home/ann/images/backup, \"final\"\nversion.iso"));
        QCOMPARE(rows[4][int(names.indexOf(QStringLiteral("capacity_bytes")))], QString());
        QCOMPARE(rows[4][int(names.indexOf(QStringLiteral("ended")))], QString());
        QCOMPARE(rows[1][int(names.indexOf(QStringLiteral("started")))], QStringLiteral("2026-12-16T11:54:25.120Z"));
        // The text is compared, not the number: six significant digits would give 1.108e+07 and
        // lose the fraction.
        QCOMPARE(rows[1][int(names.indexOf(QStringLiteral("average_bytes_per_second")))],
                 QStringLiteral("11080000.25"));
        QCOMPARE(rows[2][int(names.indexOf(QStringLiteral("average_bytes_per_second")))], QStringLiteral("8540000"));
        QCOMPARE(rows[2][int(names.indexOf(QStringLiteral("verify_failed_block")))], QStringLiteral("123456"));
        QCOMPARE(rows[3][int(names.indexOf(QStringLiteral("outcome")))], QStringLiteral("cancelled"));
        QCOMPARE(rows[4][int(names.indexOf(QStringLiteral("outcome")))], QStringLiteral("refused"));
    }

    void anEmptyBurnGivesTheHeaderOnly()
    {
        const QByteArray csv = burn::burnReportCsv({});
        // These names are written out by hand, unlike in the test above, which takes them from
        // recordFields(). Renaming, adding or moving a field at either end therefore fails here.
        QVERIFY(csv.startsWith("slot,drive_name,device,disc_type,capacity_bytes,image_path,"));
        QVERIFY(csv.endsWith("disc_sha256,write_seconds,write_bytes_per_second,verify_seconds,verify_bytes_per_"
                             "second,record_version\r\n"));
        // One line feed in all means that the header is the only record.
        QCOMPARE(csv.count('\n'), 1);
    }

    void aReplacedFileKeepsItsPermissions()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report.csv"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old\n");
        }
        // This is mode 0640. It differs from a private temporary file's 0600 and from the common
        // 0644 of a new file, so matching it by accident is unlikely.
        QVERIFY(QFile::setPermissions(path, QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup));
        const std::vector<burn::DiscRecord> records = reporttest::mixedBurn();
        QString error;
        QVERIFY2(burn::saveBurnReport(path, records, &error), qPrintable(error));
        QCOMPARE(readBytes(path), burn::burnReportCsv(records));
        // Qt keeps owner, user, group and other rights in separate hexadecimal digits; the mask
        // drops the owner digit, leaving 0x0640 to compare.
        QCOMPARE(QFileInfo(path).permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup);
        // No temporary file is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("report.csv")});
    }

    // The report never takes the place of the image, a target or the record of burns, whether it
    // names one directly, through a symbolic link or as a hard link; each stays as it was.
    void neverReplacesWhatTheBurnUses_data()
    {
        QTest::addColumn<QString>("input");  // what the burn uses
        QTest::addColumn<QString>("report"); // how the report names it: "same", "link" or "hard link"
        // Three inputs times three ways of naming them give nine rows, such as "target, hard
        // link".
        for (const char* input : {"image", "target", "record of burns"})
            for (const char* report : {"same", "link", "hard link"})
                QTest::addRow("%s, %s", input, report) << QString::fromLatin1(input) << QString::fromLatin1(report);
    }

    void neverReplacesWhatTheBurnUses()
    {
        QFETCH(QString, input);
        QFETCH(QString, report);
        QTemporaryDir dir;
        std::vector<burn::DiscRecord> records = reporttest::mixedBurn();
        const QString image = dir.filePath(QStringLiteral("image.iso"));
        const QString target = dir.filePath(QStringLiteral("disc1"));
        for (burn::DiscRecord& r : records)
            r.imagePath = image;
        // Only the first record gets the target as its device, so the check has to look at the
        // records' devices and not just at the shared image.
        records.front().device = target;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("data/quorvel"))));
        const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
        // Set before burnLogPath() is first called here, so that the record of burns written below
        // lies in the temporary folder and not in the user's own data. The guard also runs when a
        // check returns early.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
        const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", oldDataHome); });
        const QString used = input == QLatin1String("image") ? image
            : input == QLatin1String("target")               ? target
                                                             : burn::burnLogPath();
        // Each file holds its own path as content, so the comparison after the refused save shows
        // that the right file is still there, unchanged.
        for (const QString& file : {image, target, burn::burnLogPath()}) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file.toUtf8());
        }
        QString path = used;
        if (report == QLatin1String("link")) {
            path = dir.filePath(QStringLiteral("report.csv"));
            QVERIFY(QFile::link(used, path));
        } else if (report == QLatin1String("hard link")) {
            path = dir.filePath(QStringLiteral("report.csv"));
            // A hard link has no target to resolve: both names are equally real, so comparing
            // resolved paths would miss it and the files' identity has to be compared.
            QCOMPARE(::link(QFile::encodeName(used).constData(), QFile::encodeName(path).constData()), 0);
        }
        QCOMPARE(burn::reportOverwritesInput(path, records).isEmpty(), false);
        QString error, reason;
        // Saving refuses by itself, so the protection does not depend on the caller asking
        // reportOverwritesInput() first.
        QVERIFY(!burn::saveBurnReport(path, records, &error, &reason));
        QVERIFY2(reason.contains(QStringLiteral("which this burn uses")), qPrintable(reason));
        QCOMPARE(readBytes(used), used.toUtf8());
        // Beside them, a report of its own is written.
        QVERIFY(burn::reportOverwritesInput(dir.filePath(QStringLiteral("own.csv")), records).isEmpty());
        QVERIFY(burn::saveBurnReport(dir.filePath(QStringLiteral("own.csv")), records, &error));
    }

    void aFailureLeavesEverythingAsItWas()
    {
        QTemporaryDir dir;
        const std::vector<burn::DiscRecord> records = reporttest::mixedBurn();
        // A folder that does not exist.
        QString error, reason;
        const QString missing = dir.filePath(QStringLiteral("no such folder/report.csv"));
        QVERIFY(!burn::saveBurnReport(missing, records, &error, &reason));
        // The error names the path; the cause is handed over separately in reason.
        QCOMPARE(error, QStringLiteral("Unable to write to ") + missing);
        QVERIFY(!reason.isEmpty());
        // A folder where the file should be.
        const QString folder = dir.filePath(QStringLiteral("a folder.csv"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(!burn::saveBurnReport(folder, records, &error));
        QVERIFY(QFileInfo(folder).isDir());
        // A read-only file is not replaced.
        const QString readOnly = dir.filePath(QStringLiteral("kept.csv"));
        {
            QFile f(readOnly);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep me\n");
        }
        QVERIFY(QFile::setPermissions(readOnly, QFile::ReadUser));
        // Root is not bound by the file's mode, so this part is skipped for it. For other users
        // the folder is still writable and a plain rename over the file would succeed, so the
        // refusal must come from the file's own permissions.
        if (::geteuid() != 0) {
            QVERIFY(!burn::saveBurnReport(readOnly, records, &error));
            QCOMPARE(readBytes(readOnly), QByteArray("keep me\n"));
        }
        // A file where a folder of the path belongs stops root too.
        const QString underAFile = readOnly + QStringLiteral("/report.csv");
        QVERIFY(!burn::saveBurnReport(underAFile, records, &error, &reason));
        QCOMPARE(error, QStringLiteral("Unable to write to ") + underAFile);
        QVERIFY2(reason.contains(QStringLiteral("Not a directory")), qPrintable(reason));
        QCOMPARE(readBytes(readOnly), QByteArray("keep me\n"));
        // QDir::Files leaves out "a folder.csv", so kept.csv is the only entry expected; a
        // temporary file left by any of the failed saves would show up here.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("kept.csv")});
    }
};

QUORVEL_CORE_TEST_MAIN(TestBurnReport)
#include "test_burn_report.moc"
