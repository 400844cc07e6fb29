// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What a simulation file describes: the engine's scan behaviour and one entry per recorder.
// The keys are documented at the top of SimConfig.cpp.

#include <QByteArray>
#include <QString>

#include <bitset>
#include <cstdint>
#include <optional>
#include <vector>

namespace engine::sim {

enum class TrackKind { Blank, Written, Unreadable };

// A blank track's free blocks unless the file says otherwise: a DVD+R's.
inline constexpr std::int32_t DefaultFreeBlocks = 2295104;

struct SimTrack {
    TrackKind kind = TrackKind::Blank;
    std::int32_t freeBlocks = 0; // only for a blank track
    bool operator==(const SimTrack&) const = default;
};

enum class WriteOutcome { Complete, Fail, Silent };

// A disc that the simulated operator puts into a recorder (the Discs key).
enum class DiscKind {
    Blank,     // blank, written as Outcome says
    BlankFail, // blank, and its write fails (at FailAtPercent, with the Error texts)
    Written,   // one written track
    None,      // the disc taken out, the tray closed empty
};

struct SimDisc {
    DiscKind kind = DiscKind::Blank;
    std::int32_t freeBlocks = -1; // a blank disc's free blocks; -1: as Track1 says (or the default)
    bool operator==(const SimDisc&) const = default;
};

// Every operation that a simulation file can make throw.
enum class Op {
    // engine level
    ScanDevices,
    GetDeviceCount,
    GetDevice,
    CreateDataImage,
    // recorder level
    get_DeviceName,
    get_DeviceIndex,
    get_CanWritePrimary,
    get_CanWriteSecondary,
    IsUnitReady,
    get_MediaInfo,
    GetTrackInfo,
    OpenTray,
    CloseTray,
    ReserveDevice,
    ReleaseDevice,
    get_MediaType,
    get_TrackCount,
    get_IsBlank,
    get_FreeBlocks,
    WriteImage,
    CancelWrite,
    // the write error that a write to the recorder reports (the inner error's text included)
    get_ErrorType,
    get_Description,
    get_InnerError,
    // job settings: a job is tied to no recorder, so these throw only through
    // SimEngine::setJobThrows
    put_TestWrite,
    put_Finalize,
    put_BufferUnderrunProtection,
    put_ImageID,
    put_WriteMode,
    put_Verify,
    put_ComputeImageDigest,
    get_Result,
};
inline constexpr int OpCount = static_cast<int>(Op::get_Result) + 1;
using OpSet = std::bitset<OpCount>;

QString opName(Op op);
std::optional<Op> opFromName(QStringView name); // without regard to letter case
bool isEngineOp(Op op);
bool isJobOp(Op op);

struct DriveConfig {
    QString name;
    std::int32_t index = 0;
    bool canWritePrimary = true;
    bool canWriteSecondary = false;
    bool ready = true;
    std::int32_t mediaType = 3;
    std::int16_t trackCount = 1;
    std::vector<SimTrack> tracks; // tracks[0] is track 1; max(trackCount, 0) entries
    double writeSeconds = 2.0;
    double verifySeconds = -1;           // < 0: half of writeSeconds
    std::int64_t verifyFailAtBlock = -1; // < 0: the verify passes
    WriteOutcome outcome = WriteOutcome::Complete;
    int failAtPercent = 50;
    std::int32_t errorType = 0;
    QString error;
    QString innerError;
    bool ignoreCancel = false;
    OpSet throws;
    // The discs put in one after another once the recorder is first watched (WatchMedia): the
    // first DiscInterval seconds after that, each next one DiscInterval seconds after the one
    // before, but never while the recorder writes (then as soon as the write has ended).
    std::vector<SimDisc> discs;
    double discInterval = 2.0;
    bool discsAfterEject = false; // each disc of discs stays in until the tray opens
};

// The changing state of a recorder, starting from its DriveConfig.
struct SimDriveState {
    bool ready = true; // the Ready key; an open tray makes the recorder not ready as well
    bool trayOpen = false;
    bool reserved = false; // ReserveDevice came after the last ReleaseDevice
    bool writing = false;  // a job is writing to it
    std::int32_t mediaType = 0;
    std::int16_t trackCount = 0;
    std::vector<SimTrack> tracks; // tracks[0] is track 1
    bool discFails = false;       // the disc in it is a blank-fail one: its write fails
    bool discStaysIn = false;     // the disc in it stays until the tray opens: a write ended on
                                  // it, or the operator waits for every eject (DiscsAfterEject)
    std::size_t nextDisc = 0;     // the next entry of DriveConfig::discs to put in
};

struct SimConfig {
    bool firstScanEmpty = false;
    OpSet engineThrows;
    std::vector<DriveConfig> drives; // drives[n] is [Driven]
};

// The recorder a section without keys describes: [Driven] with every default.
DriveConfig defaultDrive(int n);

// Parses the text of a simulation file. On a malformed file returns nothing and sets *reason to
// "<sourceName>:<line>: <what is wrong>".
std::optional<SimConfig> parseSimConfig(const QByteArray& bytes, const QString& sourceName, QString* reason);

} // namespace engine::sim
