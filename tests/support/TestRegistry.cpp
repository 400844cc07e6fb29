// SPDX-License-Identifier: GPL-2.0-or-later
#include "TestRegistry.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

namespace {

// Filled by the registering statics before main runs, in no set order: a function's own static
// exists from its first call, whichever file's static comes first.
std::map<std::string, TestRun>& registry()
{
    static std::map<std::string, TestRun> tests;
    return tests;
}

// The test the program was asked to run.
std::string& requestedTest()
{
    static std::string name;
    return name;
}

std::string testName(const char* file)
{
    std::string name(file);
    if (const auto slash = name.find_last_of('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (const auto dot = name.find('.'); dot != std::string::npos)
        name.erase(dot);
    return name;
}

} // namespace

bool registerTest(const char* file, TestRun run)
{
    // One of the two would never run, and ctest would report it passed under the other's name.
    if (!registry().emplace(testName(file), run).second) {
        std::fprintf(stderr, "two tests are named %s\n", testName(file).c_str());
        std::abort();
    }
    return true;
}

void confirmRunning(const char* file)
{
    if (testName(file) != requestedTest()) {
        std::fprintf(stderr, "asked to run %s, but %s runs\n", requestedTest().c_str(), testName(file).c_str());
        std::abort();
    }
}

int runRegisteredTest(int argc, char** argv)
{
    const auto found = argc > 1 ? registry().find(argv[1]) : registry().end();
    if (found == registry().end()) {
        std::fprintf(stderr, "usage: %s TEST [QtTest options]\nthe tests:\n", argc > 0 ? argv[0] : "tests");
        for (const auto& [name, run] : registry())
            std::fprintf(stderr, "  %s\n", name.c_str());
        return 2;
    }
    requestedTest() = argv[1];
    // QtTest takes the arguments after the test's name as its own; argv[argc] stays the null
    // pointer that ends the list.
    std::vector<char*> args(argv, argv + argc + 1);
    args.erase(args.begin() + 1);
    return found->second(argc - 1, args.data());
}

} // namespace testsupport
