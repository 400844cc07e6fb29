// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Changes a few keys of one section of an INI file and nothing else: every other section, key,
// comment, blank line and byte stays as it was, and so do the file's encoding (UTF-8 with or
// without byte-order mark, another 8-bit code page, UTF-16 with a byte-order mark) and its line
// endings. Which line holds a key is decided by the program's INI reader, so what is written is
// what a later read finds.

#include <QByteArray>
#include <QString>

#include <vector>

namespace settings {

struct IniAssignment {
    QString key;   // written like this when the key is added
    QString value; // plain ASCII
};

// Updates each key found in the section in place (its spelling and the blanks before its value
// kept) and adds the missing ones, in the given order, after the section's last key; a missing
// section is added at the end of the file.
QByteArray setIniValues(const QByteArray& file, const QString& section, const std::vector<IniAssignment>& assignments);

} // namespace settings
