// SPDX-License-Identifier: GPL-2.0-or-later
// Holds the test programs' precompiled header (tests/CMakeLists.txt); it is never run.
int main()
{
    return 0;
}
