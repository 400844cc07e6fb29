// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The lines the program and a recorder helper exchange. A line is words separated by one space;
// texts and paths are percent-encoded, so that no word holds a space or a line break.
//
// The helper is started for one command on one drive:
//   scan [--optical] [--pseudo PATH]...   -> "drive ..." per recorder, then "end ok|failed"
//   look ADDRESS [--wait]                 -> "look READY AVAILABLE MEDIATYPE", "track BLANK FREE"
//                                            per track, "finding KIND DETAIL" when the look found
//                                            why a disc is refused (DiscFinding), then "end ok"
//   tray open|close ADDRESS               -> "end ok" or "end failed TEXT"
//   write ADDRESS IMAGE ID TEST FINALIZE UNDERRUN READAHEAD [--verify] [--digest]
//                                         -> "status ..." and "error ..." lines (status 12 while
//                                            it reads the disc back), then "result ..." (below)
//                                            just before the end status; after the end status it
//                                            holds the drive until it reads "release" or "eject",
//                                            answers "released ok|failed TEXT", and exits.
//   watch ADDRESS                         -> "watching udev|poll" once it has taken its first look,
//                                            then "changed udev" or "changed status N" each time
//                                            the disc may have changed; runs until its input ends
//                                            (it reads and drops whatever comes in). It starts no
//                                            libburn and never takes the drive (MediaEvents.h).
//   The result line: "result BYTES VERIFY BLOCK IMAGESHA DISCSHA", VERIFY one of none, passed,
//   failed, BLOCK the first bad block or -1, the digests as texts (empty when not computed).
//   The flags and the result line came later: the seven words alone still make a plain write,
//   a program that gets no result line reports an empty result, every other line is as before.
//
// Test seam, for the tests only: with QUORVEL_TEST_VERIFY_GATE=DIR in its environment and a file
// DIR/NAME.hold present when the write starts (NAME: the last part of the drive's address,
// "disc1" for stdio:/x/disc1, "sr0" for /dev/sr0), a write that is about to read its disc back
// creates DIR/NAME.waiting and waits (a cancel still ends it) until DIR/NAME.go exists. A test
// thus changes a written target, or cancels, before the verify reads, without racing it. The
// program never sets the variable, and a build without the tests (-DQUORVEL_TESTS=OFF, as the
// package is built) has no such seam at all.
// While writing it takes "cancel". The end of its input means the program has gone: it cancels,
// lets the drive go and exits. Every command also takes "--drop-caps MASK" first (see
// dropCapabilities in the helper).

#include "engine/Engine.h"
#include "engine/libburn/DiscLayout.h"
#include "engine/libburn/DriveRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace engine::lb::protocol {

QByteArray encodeText(const QString& text);
QString decodeText(const QByteArray& word);
QList<QByteArray> words(const QByteArray& line);

QByteArray driveLine(const DriveIdentity& id);
std::optional<DriveIdentity> parseDrive(const QList<QByteArray>& words);

struct LookResult {
    bool ready = false;
    bool available = false; // the drive could be opened; the layout is known
    DiscLayout layout;
};
QList<QByteArray> lookLines(const LookResult& look);
// Folds one line into *look; false for a line that is no part of the answer.
bool addLookLine(const QList<QByteArray>& words, LookResult* look);

QByteArray statusLine(const WriteStatusArgs& status);
std::optional<WriteStatusArgs> parseStatus(const QList<QByteArray>& words);

QByteArray resultLine(const WriteResult& result);
std::optional<WriteResult> parseResult(const QList<QByteArray>& words);

QByteArray errorLine(IWriteErrorX& error);
std::shared_ptr<IWriteErrorX> parseError(const QList<QByteArray>& words);

} // namespace engine::lb::protocol
