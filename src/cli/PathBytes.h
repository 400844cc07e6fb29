// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Paths as the program gets them: bytes. Qt reads them as UTF-8 and turns bytes that are not into
// U+FFFD, so "bad\xffname" would become another name, and a file of that other name would be
// written or read. Quorvel uses a path only when its bytes read as UTF-8 and back unchanged.

#include <QByteArray>
#include <QString>

namespace cli {

// Whether Qt's text of these bytes names the same bytes again.
bool readsAsItself(const QByteArray& path);

// The bytes for a message: what reads as UTF-8 as it is, every other byte as "\xHH", and control
// characters escaped as platform::inertText does.
QString shownBytes(const QByteArray& path);

// The reason to refuse a path that does not read as itself: [Quorvel] CliPathNotUtf8, naming it
// as shownBytes does.
QString notUtf8Text(const QByteArray& path);

} // namespace cli
