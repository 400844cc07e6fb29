// SPDX-License-Identifier: GPL-2.0-or-later
// The simulation file: an INI file named by QUORVEL_SIM_DRIVES, read with i18n::IniFile.
// Section and key names match without regard to letter case; values are trimmed and may be
// quoted. Lines starting with ';' are comments. Defaults in brackets.
//
// [Engine]
//   FirstScanEmpty   [0]  1: ScanDevices(0) lists no recorder, ScanDevices(-1) lists them all.
//                         0: both scans list every recorder.
//   Throw            []   comma-separated engine operations that throw EngineError:
//                         ScanDevices, GetDeviceCount, GetDevice, CreateDataImage.
//
// [Drive0], [Drive1], ...  one section per recorder, numbered from 0 without gaps; the number
// is the recorder's engine index (what GetDevice takes). Sections may appear in any order.
//   Name             [SIM Recorder n]  get_DeviceName.
//   Index            [n]   get_DeviceIndex (any 32-bit number).
//   CanWritePrimary  [1]   get_CanWritePrimary (0 or 1).
//   CanWriteSecondary [0]  get_CanWriteSecondary (0 or 1).
//   Ready            [1]   IsUnitReady (0 or 1); an open tray also makes the recorder not ready.
//   MediaType        [3]   get_MediaType (0 = no disc, 3 = DVD-R, ...; any 32-bit number).
//   Tracks           [1]   get_TrackCount (-32768 to 32767; 0 or less: no tracks).
//   Track1 .. TrackN       one of
//                            blank FREEBLOCKS   get_IsBlank true, get_FreeBlocks FREEBLOCKS
//                            written            get_IsBlank false, get_FreeBlocks 0
//                            unreadable         GetTrackInfo reports failure (returns 0)
//                          [Track1 = blank 2295104; any later track: written]
//   WriteSeconds     [2]   length of a whole write in seconds, fractions allowed (0.05);
//                          progress is reported in steps of 1 %.
//   Outcome          [complete]  complete: status 3 from 0 to 100 %, then 4, then 9;
//                          fail: at FailAtPercent OnWriteError, then status 11;
//                          silent: progress up to 100 %, then no end status ever (a cancel
//                          still ends it unless IgnoreCancel=1).
//   FailAtPercent    [50]  0 to 100, for Outcome=fail.
//   VerifySeconds    [half of WriteSeconds]  length of the verify that follows a completed
//                          write of a job with put_Verify on (never a test write): status 12
//                          from 0 to 100 % in steps of 1 %, then 9.
//   VerifyFailAtBlock [-1] a block number (2048-byte blocks from the image's start): the verify
//                          stops when its progress reaches that block and the write ends with
//                          status 11, get_Result giving verify Failed and this block, and no
//                          OnWriteError. A block past the image's end, or -1: the verify passes.
//                          get_Result of the simulated engine: bytesWritten the image file's
//                          size (its part written, for a write that fails or is cancelled;
//                          0 for a test write), imageSha256 the file's real SHA-256 for a job
//                          with put_ComputeImageDigest on whose write reached 100 %, discSha256
//                          the same after a verify that passed.
//   ErrorType        [0]   get_ErrorType of the write error.
//   Error            [Simulated write error.]  get_Description of the write error.
//   InnerError       [Simulated recorder error.]  get_Description of the inner error (the
//                          text that counts when ErrorType is 1).
//   IgnoreCancel     [0]   1: CancelWrite (and a cancel asked through an event) has no effect.
//   Throw            []    comma-separated operations that throw EngineError on this recorder:
//                          get_DeviceName, get_DeviceIndex, get_CanWritePrimary,
//                          get_CanWriteSecondary, IsUnitReady, get_MediaInfo, GetTrackInfo,
//                          OpenTray, CloseTray, ReserveDevice, ReleaseDevice, get_MediaType,
//                          get_TrackCount (media information of this recorder), get_IsBlank,
//                          get_FreeBlocks (its track information), WriteImage and CancelWrite
//                          (a job writing to this recorder), get_ErrorType, get_Description,
//                          get_InnerError (the write error of a write to this recorder).
//                          Tests change these sets at run time (SimEngine::setThrows); the
//                          job calls put_*, get_Result throw only that way
//                          (SimEngine::setJobThrows).
//   Discs            []    the discs an operator puts into the recorder one after another, for
//                          duplicator runs: comma-separated items, each optionally followed by
//                          *COUNT (that many in a row, 1 to 10000; at most 100000 discs in all):
//                            blank [FREEBLOCKS]  a blank disc [Track1's free blocks when Track1 is
//                                                blank, else 2295104], written as Outcome says
//                            blank-fail [FREEBLOCKS]  a blank disc whose write fails (at
//                                                FailAtPercent, with Error, InnerError, ErrorType)
//                            written             a disc with one written track
//                            none                the disc taken out, the tray closed, no disc
//                          e.g. "blank*5, written, blank-fail, blank 1000*3". The disc that
//                          MediaType and the Track keys describe is in the recorder from the
//                          start; the first of these goes in DiscInterval seconds after the first
//                          WatchMedia that watches the recorder, each next one DiscInterval
//                          seconds after the one before. A disc never goes in while the recorder
//                          writes, nor while a disc that a write ended on is still in: it waits
//                          until the write has ended and, then, until the tray has been opened. Putting a disc in closes
//                          the tray; the disc has the recorder's MediaType (3 when that is 0).
//                          Each change (and each OpenTray and CloseTray) calls the watchers'
//                          callback, from the engine's own thread. With Discs given, OpenTray
//                          takes the disc out: it is gone (no disc, after CloseTray too) until
//                          the next one goes in. After the last one the recorder keeps its disc.
//   DiscInterval     [2]   seconds between the discs of Discs, fractions allowed.
//   DiscsAfterEject  [0]   1: the operator takes a disc only from an open tray, as at a
//                          duplicator: each next disc of Discs waits, as after a write, until
//                          the recorder has opened its tray on the one before (a `none` item
//                          leaves nothing to take out). With 0 the operator swaps a disc nobody
//                          wrote on the clock alone, and may do so before a write gets to it.
//
// A file that cannot be read, a line that is neither a section, KEY=VALUE nor a comment, an
// unknown section or key, a key given twice, or a value that does not fit its key makes the
// engine refuse to start with "<file>:<line>: <what is wrong>".

#include "engine/sim/SimConfig.h"

#include "i18n/IniFile.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace engine::sim {

namespace {

constexpr int MaxTrackNumber = 32767;
constexpr double MaxWriteSeconds = 1.0e6;
constexpr int MaxDiscRepeat = 10000;
constexpr std::size_t MaxDiscs = 100000;

struct OpName {
    Op op;
    const char* name;
};

constexpr std::array<OpName, OpCount> OpNames{{
    {Op::ScanDevices, "ScanDevices"},
    {Op::GetDeviceCount, "GetDeviceCount"},
    {Op::GetDevice, "GetDevice"},
    {Op::CreateDataImage, "CreateDataImage"},
    {Op::get_DeviceName, "get_DeviceName"},
    {Op::get_DeviceIndex, "get_DeviceIndex"},
    {Op::get_CanWritePrimary, "get_CanWritePrimary"},
    {Op::get_CanWriteSecondary, "get_CanWriteSecondary"},
    {Op::IsUnitReady, "IsUnitReady"},
    {Op::get_MediaInfo, "get_MediaInfo"},
    {Op::GetTrackInfo, "GetTrackInfo"},
    {Op::OpenTray, "OpenTray"},
    {Op::CloseTray, "CloseTray"},
    {Op::ReserveDevice, "ReserveDevice"},
    {Op::ReleaseDevice, "ReleaseDevice"},
    {Op::get_MediaType, "get_MediaType"},
    {Op::get_TrackCount, "get_TrackCount"},
    {Op::get_IsBlank, "get_IsBlank"},
    {Op::get_FreeBlocks, "get_FreeBlocks"},
    {Op::WriteImage, "WriteImage"},
    {Op::CancelWrite, "CancelWrite"},
    {Op::get_ErrorType, "get_ErrorType"},
    {Op::get_Description, "get_Description"},
    {Op::get_InnerError, "get_InnerError"},
    {Op::put_TestWrite, "put_TestWrite"},
    {Op::put_Finalize, "put_Finalize"},
    {Op::put_BufferUnderrunProtection, "put_BufferUnderrunProtection"},
    {Op::put_ImageID, "put_ImageID"},
    {Op::put_WriteMode, "put_WriteMode"},
    {Op::put_Verify, "put_Verify"},
    {Op::put_ComputeImageDigest, "put_ComputeImageDigest"},
    {Op::get_Result, "get_Result"},
}};

// The same blanks that the INI reader strips.
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QChar(0xFEFF) || c == QLatin1Char('\0');
}

QStringView trimmed(QStringView text)
{
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.mid(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

class Parser {
public:
    Parser(const QString& source, QString* reason) : m_source(source), m_reason(reason) {}

    bool fail(int line, const QString& what)
    {
        if (m_reason)
            *m_reason = QStringLiteral("%1:%2: %3").arg(m_source).arg(line).arg(what);
        return false;
    }

    bool fail(const i18n::IniFile::Entry& e, const QString& what)
    {
        return fail(e.line, e.key + QStringLiteral(": ") + what);
    }

    // The INI reader passes over lines it cannot use; in a simulation file such a line is a
    // mistake (a lost '=', a '#' comment, a truncated file) and must not go unnoticed.
    bool checkLines(const i18n::IniFile& ini)
    {
        for (const i18n::IniFile::SkippedLine& skipped : ini.skippedLines()) {
            switch (skipped.kind) {
            case i18n::IniFile::SkippedLine::NoClosingBracket:
                return fail(skipped.line, QStringLiteral("section name without closing ]"));
            case i18n::IniFile::SkippedLine::NotKeyValue:
                return fail(skipped.line, QStringLiteral("expected KEY=VALUE, [SECTION] or a ; comment"));
            case i18n::IniFile::SkippedLine::BeforeFirstSection:
                return fail(skipped.line, QStringLiteral("KEY=VALUE before the first [SECTION]"));
            }
        }
        return true;
    }

    bool parseBool(const i18n::IniFile::Entry& e, bool* out)
    {
        if (e.value == QLatin1String("0") || e.value == QLatin1String("1")) {
            *out = e.value == QLatin1String("1");
            return true;
        }
        return fail(e, QStringLiteral("expected 0 or 1, found %1").arg(quoted(e.value)));
    }

    template <typename Int>
    bool parseInt(const i18n::IniFile::Entry& e, qint64 min, qint64 max, Int* out)
    {
        bool ok = false;
        const qint64 v = e.value.toLongLong(&ok, 10);
        if (!ok || v < min || v > max)
            return fail(e,
                        QStringLiteral("expected a whole number from %1 to %2, found %3")
                            .arg(min)
                            .arg(max)
                            .arg(quoted(e.value)));
        *out = static_cast<Int>(v);
        return true;
    }

    template <typename Int>
    bool parseInt32(const i18n::IniFile::Entry& e, Int* out)
    {
        return parseInt(e, INT32_MIN, INT32_MAX, out);
    }

    bool parseSeconds(const i18n::IniFile::Entry& e, double* out)
    {
        bool ok = false;
        const double v = e.value.toDouble(&ok);
        if (!ok || !(v >= 0.0 && v <= MaxWriteSeconds))
            return fail(e,
                        QStringLiteral("expected a number of seconds from 0 to %1, found %2")
                            .arg(MaxWriteSeconds, 0, 'f', 0)
                            .arg(quoted(e.value)));
        *out = v;
        return true;
    }

    bool parseOutcome(const i18n::IniFile::Entry& e, WriteOutcome* out)
    {
        const QString v = e.value.toLower();
        if (v == QLatin1String("complete"))
            *out = WriteOutcome::Complete;
        else if (v == QLatin1String("fail"))
            *out = WriteOutcome::Fail;
        else if (v == QLatin1String("silent"))
            *out = WriteOutcome::Silent;
        else
            return fail(e, QStringLiteral("expected complete, fail or silent, found %1").arg(quoted(e.value)));
        return true;
    }

    bool parseTrack(const i18n::IniFile::Entry& e, SimTrack* out)
    {
        const QStringList words = e.value.split(QRegularExpression(QStringLiteral("[ \\t]+")), Qt::SkipEmptyParts);
        const QString kind = words.isEmpty() ? QString() : words.front().toLower();
        bool ok = false;
        if (kind == QLatin1String("written") && words.size() == 1) {
            *out = {TrackKind::Written, 0};
            return true;
        }
        if (kind == QLatin1String("unreadable") && words.size() == 1) {
            *out = {TrackKind::Unreadable, 0};
            return true;
        }
        if (kind == QLatin1String("blank") && words.size() == 2) {
            const qint64 blocks = words[1].toLongLong(&ok, 10);
            if (ok && blocks >= 0 && blocks <= INT32_MAX) {
                *out = {TrackKind::Blank, static_cast<std::int32_t>(blocks)};
                return true;
            }
        }
        return fail(
            e, QStringLiteral("expected \"blank N\", \"written\" or \"unreadable\", found %1").arg(quoted(e.value)));
    }

    // "blank*5, written, blank-fail 1000, none*2"
    bool parseDiscs(const i18n::IniFile::Entry& e, std::vector<SimDisc>* out)
    {
        static const QRegularExpression item(
            QStringLiteral(
                "^(blank|blank-fail|written|none)(?:[ \\t]+([0-9]{1,10}))?[ \\t]*(?:\\*[ \\t]*([0-9]{1,5}))?$"),
            QRegularExpression::CaseInsensitiveOption);
        out->clear();
        for (const QString& part : e.value.split(QLatin1Char(','))) {
            const QString text = trimmed(part).toString();
            if (text.isEmpty())
                continue;
            const QRegularExpressionMatch m = item.match(text);
            const QString kind = m.captured(1).toLower();
            const bool blank = kind.startsWith(QLatin1String("blank"));
            const qint64 blocks = m.captured(2).isEmpty() ? -1 : m.captured(2).toLongLong();
            const int count = m.captured(3).isEmpty() ? 1 : m.captured(3).toInt();
            if (!m.hasMatch() || (!blank && blocks >= 0) || blocks > INT32_MAX || count < 1 || count > MaxDiscRepeat)
                return fail(e,
                            QStringLiteral("expected discs like \"blank*5, written, blank-fail, blank 1000, none\" "
                                           "(a count from 1 to %1), found %2")
                                .arg(MaxDiscRepeat)
                                .arg(quoted(text)));
            SimDisc disc;
            disc.kind = kind == QLatin1String("blank") ? DiscKind::Blank
                : kind == QLatin1String("blank-fail")  ? DiscKind::BlankFail
                : kind == QLatin1String("written")     ? DiscKind::Written
                                                       : DiscKind::None;
            disc.freeBlocks = static_cast<std::int32_t>(blocks);
            if (out->size() + static_cast<std::size_t>(count) > MaxDiscs)
                return fail(e, QStringLiteral("more than %1 discs").arg(MaxDiscs));
            out->insert(out->end(), static_cast<std::size_t>(count), disc);
        }
        return true;
    }

    bool parseThrows(const i18n::IniFile::Entry& e, bool engineSection, OpSet* out)
    {
        for (const QString& part : e.value.split(QLatin1Char(','))) {
            const QString name = trimmed(part).toString();
            if (name.isEmpty())
                continue;
            const std::optional<Op> op = opFromName(name);
            if (!op)
                return fail(e, QStringLiteral("unknown operation %1").arg(quoted(name)));
            if (isJobOp(*op))
                return fail(e, QStringLiteral("%1 is a job setting, tied to no recorder").arg(quoted(name)));
            if (isEngineOp(*op) != engineSection)
                return fail(
                    e,
                    engineSection
                        ? QStringLiteral("%1 is a recorder operation; list it under [DriveN]").arg(quoted(name))
                        : QStringLiteral("%1 is an engine operation; list it under [Engine]").arg(quoted(name)));
            out->set(static_cast<std::size_t>(*op));
        }
        return true;
    }

    // Flags a key given twice in one section; the reader would silently keep the first.
    bool checkDuplicates(const i18n::IniFile::Section& s)
    {
        for (std::size_t i = 0; i < s.entries.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (s.entries[i].key.compare(s.entries[j].key, Qt::CaseInsensitive) == 0)
                    return fail(s.entries[i], QStringLiteral("given twice (first at line %1)").arg(s.entries[j].line));
        return true;
    }

    bool parseEngine(const i18n::IniFile::Section& s, SimConfig* config)
    {
        for (const auto& e : s.entries) {
            bool ok = true;
            if (is(e, "FirstScanEmpty"))
                ok = parseBool(e, &config->firstScanEmpty);
            else if (is(e, "Throw"))
                ok = parseThrows(e, true, &config->engineThrows);
            else
                ok = fail(e, QStringLiteral("unknown key in [Engine] (known: FirstScanEmpty, Throw)"));
            if (!ok)
                return false;
        }
        return true;
    }

    bool parseDrive(const i18n::IniFile::Section& s, int n, DriveConfig* drive)
    {
        static const QRegularExpression trackKey(QStringLiteral("^track([1-9][0-9]*)$"),
                                                 QRegularExpression::CaseInsensitiveOption);
        std::map<int, SimTrack> givenTracks;
        for (const auto& e : s.entries) {
            bool ok = true;
            const QRegularExpressionMatch track = trackKey.match(e.key);
            if (track.hasMatch()) {
                const int number = track.captured(1).size() <= 5 ? track.captured(1).toInt() : 0;
                SimTrack parsed;
                if (number < 1 || number > MaxTrackNumber)
                    ok = fail(e, QStringLiteral("track numbers run from 1 to %1").arg(MaxTrackNumber));
                else if ((ok = parseTrack(e, &parsed)))
                    givenTracks[number] = parsed;
            } else if (is(e, "Name")) {
                drive->name = e.value;
            } else if (is(e, "Index")) {
                ok = parseInt32(e, &drive->index);
            } else if (is(e, "CanWritePrimary")) {
                ok = parseBool(e, &drive->canWritePrimary);
            } else if (is(e, "CanWriteSecondary")) {
                ok = parseBool(e, &drive->canWriteSecondary);
            } else if (is(e, "Ready")) {
                ok = parseBool(e, &drive->ready);
            } else if (is(e, "MediaType")) {
                ok = parseInt32(e, &drive->mediaType);
            } else if (is(e, "Tracks")) {
                ok = parseInt(e, INT16_MIN, INT16_MAX, &drive->trackCount);
            } else if (is(e, "WriteSeconds")) {
                ok = parseSeconds(e, &drive->writeSeconds);
            } else if (is(e, "VerifySeconds")) {
                ok = parseSeconds(e, &drive->verifySeconds);
            } else if (is(e, "VerifyFailAtBlock")) {
                ok = parseInt(e, -1, INT32_MAX, &drive->verifyFailAtBlock);
            } else if (is(e, "Outcome")) {
                ok = parseOutcome(e, &drive->outcome);
            } else if (is(e, "FailAtPercent")) {
                ok = parseInt(e, 0, 100, &drive->failAtPercent);
            } else if (is(e, "ErrorType")) {
                ok = parseInt32(e, &drive->errorType);
            } else if (is(e, "Error")) {
                drive->error = e.value;
            } else if (is(e, "InnerError")) {
                drive->innerError = e.value;
            } else if (is(e, "IgnoreCancel")) {
                ok = parseBool(e, &drive->ignoreCancel);
            } else if (is(e, "Throw")) {
                ok = parseThrows(e, false, &drive->throws);
            } else if (is(e, "Discs")) {
                ok = parseDiscs(e, &drive->discs);
            } else if (is(e, "DiscInterval")) {
                ok = parseSeconds(e, &drive->discInterval);
            } else if (is(e, "DiscsAfterEject")) {
                ok = parseBool(e, &drive->discsAfterEject);
            } else {
                ok = fail(e, QStringLiteral("unknown key in [Drive%1]").arg(n));
            }
            if (!ok)
                return false;
        }
        drive->tracks.clear();
        for (int t = 1; t <= drive->trackCount; ++t) {
            const auto it = givenTracks.find(t);
            if (it != givenTracks.end())
                drive->tracks.push_back(it->second);
            else
                drive->tracks.push_back(t == 1 ? SimTrack{TrackKind::Blank, DefaultFreeBlocks}
                                               : SimTrack{TrackKind::Written, 0});
        }
        return true;
    }

private:
    static bool is(const i18n::IniFile::Entry& e, const char* key)
    {
        return e.key.compare(QLatin1String(key), Qt::CaseInsensitive) == 0;
    }

    QString m_source;
    QString* m_reason;
};

} // namespace

QString opName(Op op)
{
    return QLatin1String(OpNames[static_cast<std::size_t>(op)].name);
}

std::optional<Op> opFromName(QStringView name)
{
    for (const OpName& o : OpNames)
        if (name.compare(QLatin1String(o.name), Qt::CaseInsensitive) == 0)
            return o.op;
    return std::nullopt;
}

bool isJobOp(Op op)
{
    return op == Op::put_TestWrite || op == Op::put_Finalize || op == Op::put_BufferUnderrunProtection ||
        op == Op::put_ImageID || op == Op::put_WriteMode || op == Op::put_Verify || op == Op::put_ComputeImageDigest ||
        op == Op::get_Result;
}

bool isEngineOp(Op op)
{
    return op == Op::ScanDevices || op == Op::GetDeviceCount || op == Op::GetDevice || op == Op::CreateDataImage;
}

DriveConfig defaultDrive(int n)
{
    DriveConfig d;
    d.name = QStringLiteral("SIM Recorder %1").arg(n);
    d.index = n;
    d.tracks = {SimTrack{TrackKind::Blank, DefaultFreeBlocks}};
    d.error = QStringLiteral("Simulated write error.");
    d.innerError = QStringLiteral("Simulated recorder error.");
    return d;
}

std::optional<SimConfig> parseSimConfig(const QByteArray& bytes, const QString& sourceName, QString* reason)
{
    Parser parser(sourceName, reason);
    const i18n::IniFile ini = i18n::IniFile::parse(bytes);
    if (!parser.checkLines(ini))
        return std::nullopt;

    static const QRegularExpression driveSection(QStringLiteral("^drive(0|[1-9][0-9]{0,4})$"),
                                                 QRegularExpression::CaseInsensitiveOption);
    const auto failAt = [&](int line, const QString& what) {
        parser.fail(line, what);
        return std::optional<SimConfig>();
    };
    const i18n::IniFile::Section* engineSection = nullptr;
    std::map<int, const i18n::IniFile::Section*> driveSections;
    for (const auto& s : ini.sections()) {
        if (!parser.checkDuplicates(s))
            return std::nullopt;
        const QRegularExpressionMatch drive = driveSection.match(s.name);
        int earlierLine = 0;
        if (s.name.compare(QLatin1String("Engine"), Qt::CaseInsensitive) == 0) {
            if (engineSection)
                earlierLine = engineSection->line;
            else
                engineSection = &s;
        } else if (drive.hasMatch()) {
            const auto [it, inserted] = driveSections.emplace(drive.captured(1).toInt(), &s);
            if (!inserted)
                earlierLine = it->second->line;
        } else {
            return failAt(
                s.line,
                QStringLiteral("unknown section [%1] (expected [Engine] or [Drive0], [Drive1], ...)").arg(s.name));
        }
        if (earlierLine > 0)
            return failAt(s.line, QStringLiteral("[%1] given twice (first at line %2)").arg(s.name).arg(earlierLine));
    }

    SimConfig config;
    if (engineSection && !parser.parseEngine(*engineSection, &config))
        return std::nullopt;
    int expected = 0;
    for (const auto& [n, section] : driveSections) {
        if (n != expected)
            return failAt(section->line,
                          QStringLiteral("[%1] without [Drive%2]: number the recorders from 0 without gaps")
                              .arg(section->name)
                              .arg(expected));
        DriveConfig drive = defaultDrive(n);
        if (!parser.parseDrive(*section, n, &drive))
            return std::nullopt;
        config.drives.push_back(std::move(drive));
        ++expected;
    }
    return config;
}

} // namespace engine::sim
