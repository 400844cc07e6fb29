// SPDX-License-Identifier: GPL-2.0-or-later
#include "FuzzChecks.h"

#include "engine/sim/SimEngine.h"
#include "i18n/IniFile.h"
#include "settings/BurnSettings.h"
#include "settings/IniEdit.h"

#include <cstring>
#include <vector>

namespace fuzzchecks {

namespace {

// True when every byte of part occurs in whole, in order (not necessarily side by side).
bool isSubsequence(const QByteArray& part, const QByteArray& whole)
{
    // The scan is greedy: each byte of part takes its earliest match, so one forward pass settles
    // it. For "ab" in "xaxb", a matches at 0-based position 1 and b at 3. An empty part passes for
    // any whole.
    qsizetype at = 0;
    for (const char c : part) {
        while (at < whole.size() && whole[at] != c)
            ++at;
        if (at == whole.size())
            return false;
        // Steps past the matched byte, so that one byte of whole cannot serve two bytes of part:
        // "aa" is not found in "a".
        ++at;
    }
    return true;
}

const char* const Keys[] = {"Eject", "Finalize", "BufferProtect", "TestMode"};

// Bit i of bits gives Keys[i] the value 1 or 0; higher bits are ignored. With bits 5 (binary
// 0101), Eject and BufferProtect get 1, Finalize and TestMode get 0. Passing ~bits flips all four.
std::vector<settings::IniAssignment> assignments(unsigned bits)
{
    std::vector<settings::IniAssignment> out;
    for (int i = 0; i < 4; ++i)
        out.push_back({QLatin1String(Keys[i]), (bits >> i) & 1 ? QStringLiteral("1") : QStringLiteral("0")});
    return out;
}

} // namespace

QString checkIniFile(const QByteArray& bytes)
{
    const i18n::IniFile ini = i18n::IniFile::parse(bytes);
    for (const auto& section : ini.sections()) {
        const i18n::IniFile::Section* first = ini.section(section.name);
        if (!first)
            return QStringLiteral("section [%1] is not found by its own name").arg(section.name);
        for (const auto& entry : section.entries) {
            if (entry.value.size() > i18n::IniFile::MaxValueLength)
                return QStringLiteral("a value of %1 characters").arg(entry.value.size());
            if (entry.key.isEmpty())
                return QStringLiteral("an empty key at line %1").arg(entry.line);
            // When two sections share a name, the lookup by name can return only one of them. The
            // address comparison limits this check to that one, as keys held only by the other
            // need not be reachable.
            if (first == &section && !ini.entry(section.name, entry.key))
                return QStringLiteral("key %1 is not found by its own name").arg(entry.key);
        }
    }
    return {};
}

QString checkSettingsFile(const QByteArray& bytes)
{
    // The last byte chooses the four values and still stays part of the file, so one input steers
    // both the text and what is written into it.
    const unsigned bits = bytes.isEmpty() ? 0u : static_cast<unsigned char>(bytes.back());
    const QString section = settings::SettingsSection;
    // b is written over a with each value inverted, so all four keys have to change between the
    // two and a write that did nothing would show.
    const QByteArray a = settings::setIniValues(bytes, section, assignments(bits));
    const QByteArray b = settings::setIniValues(a, section, assignments(~bits));

    // What is written is what a later read finds.
    const i18n::IniFile readBack = i18n::IniFile::parse(b);
    for (const auto& assignment : assignments(~bits)) {
        const std::optional<QString> value = readBack.value(section, assignment.key);
        if (value != assignment.value)
            return QStringLiteral("%1 reads back as \"%2\" after writing %3")
                .arg(assignment.key, value.value_or(QStringLiteral("<none>")), assignment.value);
        if (!value || !settings::parseSettingsInteger(*value))
            return QStringLiteral("%1 is no integer after writing").arg(assignment.key);
    }
    // Saving again changes nothing but the values: back and forth gives the same bytes.
    if (settings::setIniValues(b, section, assignments(bits)) != a)
        return QStringLiteral("switching the values back does not give the same file");
    if (settings::setIniValues(a, section, assignments(bits)) != a)
        return QStringLiteral("saving the same values twice changes the file");
    // A file that held none of the keys keeps every byte it had.
    const i18n::IniFile before = i18n::IniFile::parse(bytes);
    bool anyKey = false;
    for (const char* key : Keys)
        anyKey = anyKey || before.entry(section, QLatin1String(key));
    // Skipped when one of the keys was already there, because replacing its value may rightly drop
    // old bytes. Additions are allowed, hence a subsequence and not equality.
    if (!anyKey && !isSubsequence(bytes, a))
        return QStringLiteral("a byte of the file was lost");
    // The settings reader's number rule accepts what it should.
    qint32 number = 0;
    // Copying with memcpy avoids a misaligned read; an input under four bytes tests the number 0.
    if (bytes.size() >= 4)
        std::memcpy(&number, bytes.constData(), sizeof number);
    if (settings::parseSettingsInteger(QString::number(number)) != number)
        return QStringLiteral("%1 does not read back as a number").arg(number);
    return {};
}

QString checkSimFile(const QByteArray& bytes)
{
    QString reason;
    const std::unique_ptr<engine::SimEngine> engine =
        engine::createSimEngineFromText(bytes, &reason, QStringLiteral("fuzz"));
    // Refusing the file is a valid outcome, provided the reason starts with the source name passed
    // above.
    if (!engine)
        return reason.startsWith(QStringLiteral("fuzz:")) ? QString()
                                                          : QStringLiteral("refused without a line: ") + reason;
    try {
        for (engine::WordBool mode : {engine::WordFalse, engine::WordTrue}) {
            engine->ScanDevices(mode);
            const int count = engine->GetDeviceCount();
            for (int i = 0; i < count; ++i) {
                const auto device = engine->GetDevice(static_cast<std::int16_t>(i));
                // The inner try is per recorder, so one that throws does not keep the others from
                // being queried.
                try {
                    device->get_DeviceName();
                    device->get_DeviceIndex();
                    device->IsUnitReady(engine::WordTrue);
                    const auto media = device->get_MediaInfo();
                    media->get_MediaType();
                    const int tracks = media->get_TrackCount();
                    // Tracks count from 1. The cap of 64 bounds the work when a file claims a huge
                    // number of them.
                    for (int t = 1; t <= tracks && t <= 64; ++t) {
                        std::shared_ptr<engine::ITrackInfoX> track;
                        if (engine::fromWordBool(device->GetTrackInfo(static_cast<std::int16_t>(t), track))) {
                            track->get_IsBlank();
                            track->get_FreeBlocks();
                        }
                    }
                } catch (const engine::EngineError&) {
                    // The file asked for it (Throw=...).
                }
            }
        }
    } catch (const engine::EngineError&) {
        // An engine-level Throw.
    }
    return {};
}

} // namespace fuzzchecks
