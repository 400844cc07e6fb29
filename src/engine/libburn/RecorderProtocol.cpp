// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/libburn/RecorderProtocol.h"

#include "engine/libburn/WriteErrors.h"

namespace engine::lb::protocol {

namespace {

// Turns drive identities, looks, write statuses, results and errors into lines of words, and such
// words back into values. Each writer has a parser that expects the same words in the same order,
// so the two must be changed together. Texts pass through encodeText() and decodeText(), which
// keeps the word count fixed even when a text is empty or holds spaces. Parsers take lines already
// split by words() and reject a wrong first word, a wrong count or a malformed number where one is
// read as such.
bool toInt(const QByteArray& word, qint64* value)
{
    bool ok = false;
    *value = word.toLongLong(&ok);
    return ok;
}

QByteArray flag(bool on)
{
    return on ? QByteArrayLiteral("1") : QByteArrayLiteral("0");
}

struct FindingWord {
    DiscFinding::Kind kind;
    const char* word;
};
// Read in both directions, by lookLines() and addLookLine(). A kind without an entry here is sent
// as no finding line at all.
constexpr FindingWord kFindingWords[] = {
    {DiscFinding::Kind::Data, "data"},
    {DiscFinding::Kind::Unreadable, "unreadable"},
    {DiscFinding::Kind::TrayOpen, "tray-open"},
    {DiscFinding::Kind::InUse, "in-use"},
};

} // namespace

// "a b" becomes "=a%20b" and an empty text becomes "=".
QByteArray encodeText(const QString& text)
{
    // Never empty: an empty word would vanish between two spaces.
    return QByteArrayLiteral("=") + text.toUtf8().toPercentEncoding();
}

QString decodeText(const QByteArray& word)
{
    // The first character is dropped without being looked at, so this takes words made by
    // encodeText(); "=" gives an empty text.
    return QString::fromUtf8(QByteArray::fromPercentEncoding(word.mid(1)));
}

QList<QByteArray> words(const QByteArray& line)
{
    QList<QByteArray> result = line.trimmed().split(' ');
    // Doubled spaces leave empty entries in the split; removing them keeps the positions the
    // parsers index by.
    result.removeAll(QByteArray());
    return result;
}

QByteArray driveLine(const DriveIdentity& id)
{
    return QByteArrayLiteral("drive ") + (id.kind == DriveKind::Pseudo ? "pseudo " : "optical ") +
        flag(id.writesPrimary) + ' ' + flag(id.writesSecondary) + ' ' + encodeText(id.address) + ' ' +
        encodeText(id.path) + ' ' + encodeText(id.name);
}

std::optional<DriveIdentity> parseDrive(const QList<QByteArray>& w)
{
    if (w.size() != 7 || w[0] != "drive")
        return std::nullopt;
    DriveIdentity id;
    // Any word other than "pseudo" counts as optical, and any flag other than "1" as false.
    id.kind = w[1] == "pseudo" ? DriveKind::Pseudo : DriveKind::Optical;
    id.writesPrimary = w[2] == "1";
    id.writesSecondary = w[3] == "1";
    id.address = decodeText(w[4]);
    id.path = decodeText(w[5]);
    id.name = decodeText(w[6]);
    return id;
}

QList<QByteArray> lookLines(const LookResult& look)
{
    QList<QByteArray> lines{QByteArrayLiteral("look ") + flag(look.ready) + ' ' + flag(look.available) + ' ' +
                            QByteArray::number(look.layout.mediaType)};
    // Track lines carry no number: their order is the track order, which addLookLine() rebuilds by
    // appending.
    for (const TrackState& t : look.layout.tracks)
        lines << QByteArrayLiteral("track ") + flag(t.blank) + ' ' + QByteArray::number(t.freeBlocks);
    for (const FindingWord& f : kFindingWords)
        if (f.kind == look.layout.finding.kind)
            lines << QByteArrayLiteral("finding ") + f.word + ' ' + encodeText(look.layout.finding.detail);
    return lines;
}

// Tracks are appended, so an answer has to be folded into a fresh LookResult; reusing one would
// add the new tracks to the old.
bool addLookLine(const QList<QByteArray>& w, LookResult* look)
{
    qint64 value = 0;
    if (w.size() == 4 && w[0] == "look" && toInt(w[3], &value)) {
        look->ready = w[1] == "1";
        look->available = w[2] == "1";
        look->layout.mediaType = static_cast<std::int32_t>(value);
        return true;
    }
    if (w.size() == 3 && w[0] == "track" && toInt(w[2], &value)) {
        look->layout.tracks.push_back(TrackState{w[1] == "1", static_cast<std::int32_t>(value)});
        return true;
    }
    if (w.size() == 3 && w[0] == "finding") {
        // An unknown finding word matches no entry, leaves the result untouched and ends in false.
        for (const FindingWord& f : kFindingWords)
            if (w[1] == f.word) {
                look->layout.finding = DiscFinding{f.kind, decodeText(w[2])};
                return true;
            }
    }
    return false;
}

QByteArray statusLine(const WriteStatusArgs& s)
{
    return QByteArrayLiteral("status ") + QByteArray::number(s.status) + ' ' + QByteArray::number(s.nImageProgress) +
        ' ' + QByteArray::number(s.lImageBlocksWritten) + ' ' + QByteArray::number(s.lImageTotalBlocks);
}

std::optional<WriteStatusArgs> parseStatus(const QList<QByteArray>& w)
{
    qint64 v[4] = {};
    if (w.size() != 5 || w[0] != "status")
        return std::nullopt;
    for (int i = 0; i < 4; ++i)
        if (!toInt(w[i + 1], &v[i]))
            return std::nullopt;
    WriteStatusArgs s;
    s.status = static_cast<std::int32_t>(v[0]);
    s.nImageProgress = static_cast<std::int16_t>(v[1]);
    // Only the image figures are sent; the track figures are copies of them, as for a disc with
    // one track. Image progress 50 with 1000 of 2000 blocks thus also reads as track 1 of 1 at 50,
    // 1000 of 2000.
    s.nTrackProgress = s.nImageProgress;
    s.lImageBlocksWritten = static_cast<std::int32_t>(v[2]);
    s.lTrackBlocksWritten = s.lImageBlocksWritten;
    s.lImageTotalBlocks = static_cast<std::int32_t>(v[3]);
    s.lTrackTotalBlocks = s.lImageTotalBlocks;
    s.nCurrentTrack = 1;
    s.nTrackCount = 1;
    return s;
}

QByteArray resultLine(const WriteResult& r)
{
    // Whatever is neither passed nor failed is sent as "none".
    const char* verify = r.verify == WriteResult::Verify::Passed ? "passed"
        : r.verify == WriteResult::Verify::Failed                ? "failed"
                                                                 : "none";
    return QByteArrayLiteral("result ") + QByteArray::number(r.bytesWritten) + ' ' + verify + ' ' +
        QByteArray::number(r.verifyFailedBlock) + ' ' + encodeText(r.imageSha256) + ' ' + encodeText(r.discSha256) +
        ' ' + encodeText(r.imageIdentity);
}

std::optional<WriteResult> parseResult(const QList<QByteArray>& w)
{
    WriteResult r;
    qint64 bytes = 0;
    qint64 block = -1;
    // Seven words including "result"; the last one is the image identity.
    if (w.size() != 7 || w[0] != "result" || !toInt(w[1], &bytes) || !toInt(w[3], &block))
        return std::nullopt;
    r.bytesWritten = bytes;
    if (w[2] == "passed")
        r.verify = WriteResult::Verify::Passed;
    else if (w[2] == "failed")
        r.verify = WriteResult::Verify::Failed;
    else if (w[2] != "none")
        return std::nullopt;
    r.verifyFailedBlock = block;
    r.imageSha256 = decodeText(w[4]);
    r.discSha256 = decodeText(w[5]);
    r.imageIdentity = decodeText(w[6]);
    return r;
}

QByteArray errorLine(IWriteErrorX& error)
{
    const std::shared_ptr<INestedErrorX> inner = error.get_InnerError();
    // Without an inner error an empty text is sent, which still encodes to a word and keeps the
    // line at the four words parseError() demands.
    return QByteArrayLiteral("error ") + QByteArray::number(error.get_ErrorType()) + ' ' +
        encodeText(error.get_Description()) + ' ' + encodeText(inner ? inner->get_Description() : QString());
}

std::shared_ptr<IWriteErrorX> parseError(const QList<QByteArray>& w)
{
    if (w.size() != 4 || w[0] != "error")
        return nullptr;
    // These two types are rebuilt from both texts; for the others the description alone is used.
    if (w[1] == "1" || w[1] == QByteArray::number(WriteErrorProtected))
        return WriteError::fromLibburn(decodeText(w[2]), decodeText(w[3]));
    return WriteError::own(decodeText(w[2]));
}

} // namespace engine::lb::protocol
