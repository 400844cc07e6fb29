// SPDX-License-Identifier: GPL-2.0-or-later
// The fuzz targets' checks, run on their seed corpora and on every input that once broke one
// (fuzz/regressions/<target>/): what fuzzing found stays fixed.

#include "FuzzChecks.h"
#include "CoreTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

// Turns each file kept for a fuzz target into a test row of its own, then feeds the file's raw
// bytes to that target's check. A check answers with a text, and an empty one means the input
// passed. A new input needs no code, only a place in its target's folder.
class TestFuzzInputs : public QObject {
    Q_OBJECT

private slots:
    void everyKeptInputPassesItsChecks_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("path");
        const QDir fuzz(QStringLiteral(FUZZ_DIR));
        int inputs = 0;
        for (const char* target : {"ini", "settings", "sim"})
            for (const char* folder : {"corpus", "regressions"}) {
                // Subfolders are not entered, and a folder that does not exist simply yields no
                // rows. Hidden files count, as an input's name may start with a dot.
                QDirIterator it(
                    fuzz.filePath(QStringLiteral("%1/%2").arg(QLatin1String(folder), QLatin1String(target))),
                    QDir::Files | QDir::Hidden);
                while (it.hasNext()) {
                    const QString path = it.next();
                    if (path.endsWith(QStringLiteral("/.keep")))
                        continue;
                    QTest::addRow("%s/%s", target, qPrintable(fuzz.relativeFilePath(path)))
                        << QString::fromLatin1(target) << path;
                    ++inputs;
                }
            }
        // Guards against a wrong FUZZ_DIR, which would otherwise leave the test without rows and
        // unnoticed.
        QVERIFY(inputs >= 10);
    }

    void everyKeptInputPassesItsChecks()
    {
        QFETCH(QString, target);
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The last branch takes every other target, so a name added to the rows needs its own
        // branch here.
        const QString broken = target == QLatin1String("ini") ? fuzzchecks::checkIniFile(bytes)
            : target == QLatin1String("settings")             ? fuzzchecks::checkSettingsFile(bytes)
                                                              : fuzzchecks::checkSimFile(bytes);
        QVERIFY2(broken.isEmpty(), qPrintable(broken));
    }
};

QUORVEL_CORE_TEST_MAIN(TestFuzzInputs)
#include "test_fuzz_inputs.moc"
