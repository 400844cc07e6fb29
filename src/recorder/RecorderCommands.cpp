// SPDX-License-Identifier: GPL-2.0-or-later
#include "recorder/RecorderCommands.h"

#include "engine/libburn/DriveScan.h"
#include "engine/libburn/LibburnMessages.h"
#include "engine/libburn/LibburnRuntime.h"
#include "engine/libburn/RecorderProtocol.h"
#include "engine/libburn/WriteRun.h"
#include "recorder/HelperIo.h"

#include <libburn/libburn.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <thread>

using namespace engine;
using namespace engine::lb;
using namespace std::chrono_literals;

namespace recorder {

namespace {

constexpr auto kPollInterval = 50ms;
// How long IsUnitReady(true) waits for a drive that is still settling (e.g. spinning up).
constexpr auto kReadyWait = 10s;
constexpr auto kReadyRetry = 500ms;
// libburn's "SCSI error condition on command ...".
constexpr int kScsiErrorCode = 0x2010f;
// A finished write keeps its drive until the program says release or eject; should that never
// come, the drive is let go after this long rather than stay locked.
constexpr auto kHoldAfterWrite = 60s;

std::shared_ptr<DriveRecord> recordFor(const QString& address)
{
    DriveIdentity id;
    id.address = address;
    if (address.startsWith(QLatin1String("stdio:"))) {
        id.kind = DriveKind::Pseudo;
        id.path = address.mid(6);
    }
    return std::make_shared<DriveRecord>(id, 0);
}

// Lets the drive go, opening the tray if asked. libburn lets go whether or not the tray moved;
// only its messages tell.
bool letGo(DriveRecord& record, MessagePump& pump, bool eject, QString* error)
{
    pump.keepMessages(true);
    const bool released = record.release(pump, eject);
    pump.drain();
    pump.keepMessages(false);
    if (!released) {
        *error = QStringLiteral("The recorder is still busy.");
        return false;
    }
    for (const LibburnMessage& m : pump.takeKeptMessages()) {
        if (eject && m.code == kScsiErrorCode && m.text.contains(QLatin1String("START STOP UNIT"))) {
            *error = QStringLiteral("The tray did not open: %1").arg(describeMessage(m));
            return false;
        }
    }
    return true;
}

// The test seam of RecorderProtocol.h: holds a write before its verify until the test says go.
// Compiled in only where the tests are built (QUORVEL_TEST_SEAMS); elsewhere it is never active.
class VerifyGate {
public:
    explicit VerifyGate([[maybe_unused]] const QString& address)
    {
#ifdef QUORVEL_TEST_SEAMS
        const QString folder = qEnvironmentVariable("QUORVEL_TEST_VERIFY_GATE");
        if (folder.isEmpty())
            return;
        const QString name = QFileInfo(address).fileName();
        if (!QFileInfo::exists(QDir(folder).filePath(name + QStringLiteral(".hold"))))
            return;
        m_waiting = QDir(folder).filePath(name + QStringLiteral(".waiting"));
        m_go = QDir(folder).filePath(name + QStringLiteral(".go"));
#endif
    }
    bool active() const
    {
        return !m_go.isEmpty();
    }
    // Called while the run waits to verify: true once the test has said go.
    bool passed()
    {
        if (!m_announced) {
            QFile marker(m_waiting);
            (void)marker.open(QIODevice::WriteOnly);
            m_announced = true;
        }
        return QFileInfo::exists(m_go);
    }

private:
    QString m_waiting;
    QString m_go;
    bool m_announced = false;
};

int failed(const QString& text)
{
    say(QByteArrayLiteral("end failed ") + protocol::encodeText(text));
    return 1;
}

} // namespace

int scan(const QStringList& arguments)
{
    MessagePump pump;
    LibburnLock lock(libburnMutex());
    QString error;
    std::vector<DriveIdentity> optical;
    QStringList pseudoPaths;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--optical"))
            optical = scanOpticalDrives(pump, &error);
        else if (arguments[i] == QLatin1String("--pseudo") && i + 1 < arguments.size())
            pseudoPaths << arguments[++i];
    }
    QStringList opticalAddresses;
    for (const DriveIdentity& id : optical) {
        opticalAddresses << id.address;
        say(protocol::driveLine(id));
    }
    for (const QString& path : normalisePseudoPaths(pseudoPaths, opticalAddresses))
        say(protocol::driveLine(probePseudoRecorder(pump, path)));
    return error.isEmpty() ? (say("end ok"), 0) : failed(error);
}

int look(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return failed(QStringLiteral("look: no drive given"));
    const bool wait = arguments.contains(QLatin1String("--wait"));
    const auto record = recordFor(arguments[0]);
    MessagePump pump;
    const auto deadline = std::chrono::steady_clock::now() + (wait ? kReadyWait : 0s);
    protocol::LookResult result;
    for (;;) {
        LibburnLock lock(libburnMutex());
        bool fresh = false;
        burn::burn_drive* drive = record->acquire(pump, false, &fresh);
        if (!drive) {
            // Held by another program: the program says so instead of a bare "not ready".
            if (record->isPseudo())
                result.layout.finding = record->refusalFinding();
            break;
        }
        result.available = true;
        result.ready = record->usable(pump, !fresh);
        // Only a drive that is still finding out what it holds is worth waiting for.
        const bool settling = !record->isPseudo() && burn::burn_disc_get_status(drive) == burn::BURN_DISC_UNREADY;
        if (result.ready || !wait || !settling || std::chrono::steady_clock::now() >= deadline || stopRequested()) {
            result.layout = layoutFor(record->discFacts(pump));
            break;
        }
        lock.unlock();
        std::this_thread::sleep_for(kReadyRetry);
    }
    {
        LibburnLock lock(libburnMutex());
        record->release(pump, false);
    }
    for (const QByteArray& line : protocol::lookLines(result))
        say(line);
    say("end ok");
    return 0;
}

int tray(const QStringList& arguments)
{
    if (arguments.size() < 2)
        return failed(QStringLiteral("tray: open or close, and a drive"));
    const bool open = arguments[0] == QLatin1String("open");
    const auto record = recordFor(arguments[1]);
    if (record->isPseudo()) {
        say("end ok"); // a file has no tray
        return 0;
    }
    MessagePump pump;
    LibburnLock lock(libburnMutex());
    // Closing: libburn loads the tray as it takes the drive. Opening: it ejects as it lets go.
    if (!record->acquire(pump, !open))
        return failed(QStringLiteral("The recorder cannot be opened. Another program may be using it."));
    QString error;
    if (!letGo(*record, pump, open, &error))
        return failed(error);
    say("end ok");
    return 0;
}

int write(const QStringList& arguments)
{
    // ADDRESS IMAGE ID TEST FINALIZE UNDERRUN READAHEAD [--verify] [--digest]
    if (arguments.size() < 7)
        return failed(QStringLiteral("write: too few arguments"));
    const auto record = recordFor(arguments[0]);
    WriteSettings settings;
    settings.imageId = arguments[2].toInt();
    settings.testWrite = arguments[3] == QLatin1String("1");
    settings.finalize = arguments[4] == QLatin1String("1");
    settings.underrunProtection = arguments[5] == QLatin1String("1");
    settings.verify = arguments.mid(7).contains(QLatin1String("--verify"));
    settings.computeDigest = arguments.mid(7).contains(QLatin1String("--digest"));
    SourcePolicy policy;
    const int readAhead = arguments[6].toInt();
    if (readAhead > 0) {
        policy.pseudo = SourceKind::Fifo;
        policy.fifoBytes = readAhead;
    }
    auto control = std::make_shared<RunControl>();
    MessagePump pump;
    WriteRun run(settings, arguments[1], record, control, policy);
    VerifyGate gate(arguments[0]);
    run.holdBeforeVerify(gate.active());
    {
        LibburnLock lock(libburnMutex());
        run.start(pump);
    }
    bool programGone = false;
    for (;;) {
        // While it reads the disc back the run has work between polls: it only looks at its input.
        const Instruction instruction = nextInstruction(run.busy() ? 0ms : kPollInterval);
        if (instruction == Instruction::Cancel || instruction == Instruction::ProgramGone || stopRequested())
            control->cancel.store(true);
        programGone = programGone || instruction == Instruction::ProgramGone;
        std::vector<EngineEvent> events;
        bool done = false;
        {
            LibburnLock lock(libburnMutex());
            pump.drain();
            if (gate.active() && run.waitsToVerify() && gate.passed())
                run.holdBeforeVerify(false);
            run.poll(pump, events);
            done = run.finish(pump, WriteRun::Clock::now(), events);
        }
        // The result comes before the end status, which ends the write for the program.
        if (done)
            say(protocol::resultLine(run.result()));
        for (const EngineEvent& e : events)
            say(e.isError ? protocol::errorLine(*e.error) : protocol::statusLine(e.status));
        if (done)
            break;
    }

    bool eject = false;
    const auto holdUntil = std::chrono::steady_clock::now() + kHoldAfterWrite;
    while (!programGone && !stopRequested() && std::chrono::steady_clock::now() < holdUntil) {
        const Instruction instruction = nextInstruction(200ms);
        if (instruction == Instruction::Release || instruction == Instruction::Eject) {
            eject = instruction == Instruction::Eject;
            break;
        }
        programGone = instruction == Instruction::ProgramGone;
    }
    LibburnLock lock(libburnMutex());
    QString error;
    say(letGo(*record, pump, eject, &error) ? QByteArrayLiteral("released ok")
                                            : QByteArrayLiteral("released failed ") + protocol::encodeText(error));
    return 0;
}

} // namespace recorder
