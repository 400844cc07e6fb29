// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer entry point; the checks live in FuzzChecks.cpp.

#include "FuzzChecks.h"

#include <cstdio>
#include <cstdlib>

// Hands one fuzzer input to checkSimFile() and turns a non-empty answer into an abort, which
// libFuzzer records as a crash; returning 0 lets the run continue.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString broken = fuzzchecks::checkSimFile(QByteArray(bytes));
    if (!broken.isEmpty()) {
        std::fprintf(stderr, "broken: %s\n", qPrintable(broken));
        std::abort();
    }
    return 0;
}
