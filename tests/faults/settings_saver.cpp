// SPDX-License-Identifier: GPL-2.0-or-later
// Saves the settings to the file named by its argument, over and over, switching every flag
// between two states. Prints "saving" once the first save is done. Killed by the test.

#include "settings/BurnSettings.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: settings_saver FILE\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    settings::TBurnSettings s;
    for (unsigned round = 0;; ++round) {
        const bool odd = round % 2 == 1;
        s.Eject = odd;
        s.TestMode = !odd;
        s.BufferProtect = odd;
        s.Finalize = !odd;
        QString error;
        if (!settings::saveSettingsFile(s, path, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        if (round == 0) {
            std::printf("saving\n");
            std::fflush(stdout);
        }
    }
}
