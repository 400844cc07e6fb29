// SPDX-License-Identifier: GPL-2.0-or-later
// A test program holds many tests and runs the one its first argument names. A name it does not
// hold must fail the run: ctest would otherwise count a test that never ran as passed.

#include "CoreTestSupport.h"

namespace {

struct Run {
    int exitCode = -1;
    QString output;
    QString errors;
};

// This program again, with these arguments.
Run runThisProgram(const QStringList& arguments)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), arguments);
    Run run;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = p.exitCode();
    run.output = QString::fromLocal8Bit(p.readAllStandardOutput());
    run.errors = QString::fromLocal8Bit(p.readAllStandardError());
    return run;
}

// The test names the usage text lists, one per line after "the tests:".
QStringList listedTests(const QString& usage)
{
    QStringList names;
    bool inList = false;
    for (const QString& line : usage.split(QLatin1Char('\n'))) {
        if (inList && line.startsWith(QLatin1String("  ")))
            names << line.trimmed();
        inList = inList || line == QLatin1String("the tests:");
    }
    return names;
}

} // namespace

class TestRegistry : public QObject {
    Q_OBJECT

private slots:
    void withoutAKnownNameNothingRunsAndTheRunFails_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no name") << QStringList();
        QTest::newRow("a name it does not hold") << QStringList{QStringLiteral("test_no_such_test")};
        QTest::newRow("a QtTest option in the name's place") << QStringList{QStringLiteral("-functions")};
    }
    void withoutAKnownNameNothingRunsAndTheRunFails()
    {
        QFETCH(QStringList, arguments);
        const Run run = runThisProgram(arguments);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(!run.output.contains(QLatin1String("Start testing")), qPrintable(run.output));
        QVERIFY2(listedTests(run.errors).contains(QLatin1String("test_registry")), qPrintable(run.errors));
    }

    // Each name runs its own test and no other, with the arguments after the name as QtTest's.
    void aNameRunsThatTestAlone()
    {
        const QStringList tests = listedTests(runThisProgram({}).errors);
        QVERIFY2(tests.size() > 1, qPrintable(tests.join(QLatin1Char(' '))));
        for (const QString& name : tests) {
            const Run run = runThisProgram({name, QStringLiteral("-functions")});
            QCOMPARE(run.exitCode, 0);
            const bool isThis = name == QLatin1String("test_registry");
            QCOMPARE(run.output.contains(QLatin1String("aNameRunsThatTestAlone()")), isThis);
        }
    }
};

QUORVEL_CORE_TEST_MAIN(TestRegistry)
#include "test_registry.moc"
