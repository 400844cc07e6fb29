// SPDX-License-Identifier: GPL-2.0-or-later
#include "TestRegistry.h"

int main(int argc, char** argv)
{
    // Whatever the chosen test returns becomes the exit status ctest reads.
    return testsupport::runRegisteredTest(argc, argv);
}
