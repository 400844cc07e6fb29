// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Helpers of the libburn engine tests: images made with xorriso, an event sink that records
// what the engine raises, and an engine on pseudo-recorders only.

#include "engine/Engine.h"
#include "engine/libburn/LibburnEngine.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <sys/types.h>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kit {

// Runs a program to its end; its exit status, or -1.
int runProgram(const QStringList& command);
// A real ISO 9660 image with one file of `payloadBytes` random bytes; empty on failure.
QString makeIso(const QString& folder, const QString& name, qint64 payloadBytes);
// A file of `bytes` zero bytes that takes no room (an image that is quick to make and read).
QString makeSparseFile(const QString& folder, const QString& name, qint64 bytes);
QByteArray readAll(const QString& path);

// A kind of content the emptiness tests plant in a target, made by the tool that makes it on real
// disks (tests/support/make-signature.sh), with the name libblkid gives it.
struct SignatureCase {
    QString kind;   // the script's KIND
    QString found;  // libblkid's TYPE or PTTYPE; empty for bytes no probe can name
    int mib = 4;    // the target's size: at least what the tool accepts
    bool filesOnly; // bytes that only the full read of a regular file can find
};
const std::vector<SignatureCase>& signatureCases();
// Makes `file`, `mib` MiB long, holding `kind`; false when the tool failed.
bool makeSignature(const QString& kind, const QString& file, int mib);
// A digest of every byte of a file that costs nothing for its holes: its size, and each data
// extent with its offset.
QByteArray sparseDigest(const QString& path);

// The engine on the given pseudo-recorders, without the machine's optical drives. With
// `readAhead` they are fed as optical drives are, through the read-ahead buffer.
std::unique_ptr<engine::IDVDEngineX> pseudoEngine(const QStringList& paths, QString* reason = nullptr,
                                                  bool readAhead = false);

struct RecordedEvent {
    bool isError = false;
    engine::WriteStatusArgs args;
    QString errorText; // the text the program shows (the inner one for type 1)
    std::int32_t errorType = 0;
    std::thread::id thread;
};

class RecordingSink final : public engine::IEngineEvents {
public:
    void OnWriteStatus(const engine::WriteStatusArgs& args, engine::WordBool& bCancel) override;
    void OnWriteError(std::int32_t lImageID, const std::shared_ptr<engine::IWriteErrorX>& objError) override;

    // Called on the engine's thread for every status event, before it is recorded.
    void setOnStatus(std::function<void(const engine::WriteStatusArgs&, engine::WordBool&)> hook);
    // Makes every call take this long (to catch calls that overlap a detach).
    void setDelay(std::chrono::milliseconds delay) { m_delay = delay; }

    // The end status (9, 10 or 11) of the image ID, or -1 after the timeout.
    int waitForEnd(std::int32_t id, std::chrono::milliseconds timeout = std::chrono::seconds(60));
    bool waitForStatus(std::int32_t id, std::int32_t status,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60));
    std::vector<RecordedEvent> events(std::int32_t id) const;
    std::vector<RecordedEvent> all() const;
    QString errorText(std::int32_t id) const;
    int endCount(std::int32_t id) const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<RecordedEvent> m_events;
    std::function<void(const engine::WriteStatusArgs&, engine::WordBool&)> m_onStatus;
    std::chrono::milliseconds m_delay{0};
};

bool isEnd(std::int32_t status);

// Starts a write of `image` to `device` with the job configured as the burn worker does.
void startWrite(const std::shared_ptr<engine::IDataImageX>& job, const std::shared_ptr<engine::IDeviceX>& device,
                const QString& image, std::int32_t id, bool testWrite = false);

// The recorder helper process of this process that writes to `target` (a pseudo-recorder's path,
// or an optical drive such as /dev/sr0), or -1.
pid_t helperWritingTo(const QString& target);

// A tmpfs of `bytes` mounted on `folder` for as long as this lives; needs root (ok() says).
class SmallFileSystem {
public:
    SmallFileSystem(const QString& folder, qint64 bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool ok() const { return m_mounted; }
    // Shrinks it to what is in use now, so that the next writes find no space.
    bool fillUp();

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

// For a process with root's permission overrides: drops them for this thread and the threads it
// starts from now on, so that a read-only folder is read-only as for any user.
class WithoutPermissionOverride {
public:
    WithoutPermissionOverride();
    ~WithoutPermissionOverride();
    WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

private:
    bool m_dropped = false;
    unsigned m_saved[2] = {0, 0};
};

// A loop block device over a file, detached again at the end (needs root); ok() says whether
// one could be attached.
class LoopDevice {
public:
    explicit LoopDevice(const QString& backing);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    bool ok() const { return m_fd >= 0; }
    const QString& path() const { return m_path; }

private:
    int m_fd = -1;
    QString m_path;
};

} // namespace kit
