// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The test programs hold many tests each (a program per test cost every test a moc run and a
// link); each test is one class, registered under the name of the file it is in, and the program
// runs the one named by its first argument, so that each test still gets a process of its own.

#include <QCoreApplication>
#include <QTest>

namespace testsupport {

using TestRun = int (*)(int argc, char** argv);

// Registers the test of the source file `file` (test_foo.cpp registers "test_foo"); a second test
// of the same name stops the program. Returns true, for the static that calls it.
bool registerTest(const char* file, TestRun run);

// Called first by the test the program runs, with its own file: stops the program when that is not
// the test the first argument named, so that no test can pass in another's place.
void confirmRunning(const char* file);

// Runs the test that argv[1] names with the arguments after it (QtTest's own); without one, or with
// a name this program does not hold, lists the tests it holds and returns 2.
int runRegisteredTest(int argc, char** argv);

} // namespace testsupport

// Registers TestClass with the program under its file's name. When the program is asked for it,
// the statements after the class name run first (in the same scope: what they make lives until
// the test ends), then the test object with QtTest's arguments.
#define QUORVEL_REGISTER_TEST(TestClass, ...)                                                                          \
    [[maybe_unused]] static const bool quorvelRegistered##TestClass =                                                  \
        testsupport::registerTest(__FILE__, [](int argc, char** argv) {                                                \
            testsupport::confirmRunning(__FILE__);                                                                     \
            __VA_ARGS__                                                                                                \
            TestClass test;                                                                                            \
            return QTest::qExec(&test, argc, argv);                                                                    \
        });

// QtTest's QTEST_GUILESS_MAIN, registered with the program: a QCoreApplication and nothing else,
// for the tests that set up the rest themselves.
#define QUORVEL_GUILESS_TEST_MAIN(TestClass) QUORVEL_REGISTER_TEST(TestClass, QCoreApplication app(argc, argv);)
