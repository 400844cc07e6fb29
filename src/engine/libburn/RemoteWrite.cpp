// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/libburn/RemoteWrite.h"

#include "engine/libburn/RecorderHelper.h"
#include "engine/libburn/RemoteCore.h"
#include "engine/libburn/WriteErrors.h"
#include "i18n/Translate.h"

namespace engine::lb {

namespace {

using namespace std::chrono_literals;
// The longest run() sleeps in one read before it looks at m_cancel and the cancel deadline again,
// so a cancel reaches a silent helper within about a tenth of a second.
constexpr auto kReadSlice = 100ms;

// Tells run() when to stop reading: a status of these three goes through endWith(), and any other
// counts as progress.
bool isEndStatus(std::int32_t status)
{
    return status == WriteStatusCompleted || status == WriteStatusCancelled || status == WriteStatusFailed;
}

QString noResponseText()
{
    return i18n::Translate(QStringLiteral("Quorvel"), QStringLiteral("NoResponse"),
                           QStringLiteral("The recorder stopped responding."));
}

QString processEndedText()
{
    return i18n::Translate(QStringLiteral("Quorvel"), QStringLiteral("ProcessEnded"),
                           QStringLiteral("The recorder's process ended unexpectedly."));
}

} // namespace

RemoteWrite::RemoteWrite(RemoteCore& core, std::uint64_t jobKey, WriteSettings settings, QString imagePath,
                         std::shared_ptr<RemoteRecord> record, std::shared_ptr<JobResult> result)
    : m_core(core), m_jobKey(jobKey), m_settings(settings), m_imagePath(std::move(imagePath)),
      m_record(std::move(record)), m_result(std::move(result))
{
}

// Turns an undecided hand-over into a release, since otherwise handOver() could keep waiting and
// the join with it. It does not cancel: if the write is still running, the join lasts until it has
// ended.
RemoteWrite::~RemoteWrite()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_letGo == LetGo::Waiting)
            m_letGo = LetGo::Release;
        m_changed.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
}

// A non-empty refusal starts no helper, but it still goes through the thread, so the program gets
// its error and end status from there and not inside this call.
void RemoteWrite::start(const QString& refusal)
{
    m_thread = std::thread([this, refusal] { run(refusal); });
}

// True from construction on, through the write and the wait for a decision, until run() or
// handOver() sets m_released.
bool RemoteWrite::holdsDrive() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_released;
}

void RemoteWrite::endWith(const WriteStatusArgs& status)
{
    // Complete before the end status: the program reads it when it handles that status.
    if (m_result)
        m_result->set(m_reported);
    m_ended.store(true);
    // Must come before deliverStatus(), because the handler may start the job's next write from
    // within that call. endDelivered() then closes the span that shutdown() waits for.
    m_core.endOfWrite(m_jobKey);
    m_core.deliverStatus(status);
    m_core.endDelivered();
}

// Reports the error first, since the failed status ends the write. Progress stays at the last
// percentage heard: a helper that dies after reporting 40 gives a failed status with 40 in both
// fields.
void RemoteWrite::fail(const QString& text)
{
    m_core.deliverError(m_settings.imageId, WriteError::own(text));
    WriteStatusArgs status;
    status.lImageID = m_settings.imageId;
    status.status = WriteStatusFailed;
    status.nImageProgress = m_lastPercent;
    status.nTrackProgress = m_lastPercent;
    status.nCurrentTrack = 1;
    status.nTrackCount = 1;
    endWith(status);
}

// Body of the write's thread: starts the helper, passes its lines on as events until one end
// status has been delivered, then keeps the helper for handOver(). A write that never got a helper
// skips the hand-over.
void RemoteWrite::run(const QString& refusal)
{
    ChildProcess helper;
    QString error = refusal;
    const RemoteSettings& settings = m_core.settings();
    const QStringList arguments{QStringLiteral("write"),
                                m_record->identity.address,
                                m_imagePath,
                                QString::number(m_settings.imageId),
                                QString::number(m_settings.testWrite ? 1 : 0),
                                QString::number(m_settings.finalize ? 1 : 0),
                                QString::number(m_settings.underrunProtection ? 1 : 0),
                                QString::number(settings.pseudoReadAheadBytes)};
    QStringList flags;
    if (m_settings.verify)
        flags << QStringLiteral("--verify");
    if (m_settings.computeDigest)
        flags << QStringLiteral("--digest");
    if (error.isEmpty() && !startRecorderHelper(helper, settings.helper, arguments + flags, &error))
        error = QStringLiteral("The write could not be started: %1.").arg(error);
    if (!error.isEmpty()) {
        fail(error);
        // No handOver() follows here, so m_released is set at once; a letGo() that waits would
        // otherwise never return.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
        return;
    }

    bool cancelSent = false;
    auto cancelledAt = std::chrono::steady_clock::now();
    for (;;) {
        if (m_cancel.load() && !cancelSent) {
            cancelSent = true;
            cancelledAt = std::chrono::steady_clock::now();
            helper.writeLine("cancel");
        }
        // Checked on each pass, so progress lines that keep coming do not extend the time. With
        // the default 30 seconds, a cancel sent at second 12 has the helper killed at about second
        // 42.
        if (cancelSent && std::chrono::steady_clock::now() - cancelledAt >= settings.cancelDeadline) {
            helper.kill();
            fail(noResponseText());
            break;
        }
        QByteArray line;
        const ChildProcess::Read read = helper.readLine(kReadSlice, &line);
        if (read == ChildProcess::Read::Timeout)
            continue;
        if (read == ChildProcess::Read::Closed) {
            fail(processEndedText());
            break;
        }
        const QList<QByteArray> words = protocol::words(line);
        if (std::optional<WriteStatusArgs> status = protocol::parseStatus(words)) {
            status->lImageID = m_settings.imageId;
            if (isEndStatus(status->status)) {
                endWith(*status);
                break;
            }
            m_lastPercent = status->nImageProgress;
            // The handler's wish to cancel takes the same path as a cancel from outside: the top
            // of the next pass sends it to the helper.
            if (m_core.deliverStatus(*status))
                m_cancel.store(true);
        } else if (std::optional<WriteResult> result = protocol::parseResult(words)) {
            // Only kept here; endWith() hands it to the job. A result has to arrive before the end
            // status, as nothing after that is parsed as one.
            m_reported = *result;
        } else if (std::shared_ptr<IWriteErrorX> writeError = protocol::parseError(words)) {
            m_core.deliverError(m_settings.imageId, writeError);
        }
    }
    // Also reached after a kill or an unexpected end, because the process still has to be waited
    // for and m_released set.
    handOver(helper);
}

void RemoteWrite::handOver(ChildProcess& helper)
{
    // The helper keeps the drive after the end, so that an eject happens on the drive as it was
    // written, until the program says what to do with it.
    LetGo letGo = LetGo::Waiting;
    bool helperGone = false;
    while (letGo == LetGo::Waiting && !helperGone) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // A change of the handle count does not by itself end this wait, so it wakes every 200
            // ms to look at the count.
            m_changed.wait_for(lock, 200ms, [this] { return m_letGo != LetGo::Waiting; });
            // Nobody holds the recorder any more: nobody will say what to do with it.
            if (m_letGo == LetGo::Waiting && m_record->handles.load() == 0)
                m_letGo = LetGo::Release;
            letGo = m_letGo;
        }
        QByteArray ignored;
        // Reads without waiting, just to notice that the helper has ended; lines that arrive
        // before a decision are dropped.
        helperGone = letGo == LetGo::Waiting && helper.readLine(0ms, &ignored) == ChildProcess::Read::Closed;
    }
    QString error;
    if (!helperGone) {
        helper.writeLine(letGo == LetGo::Eject ? "eject" : "release");
        // One deadline for the whole answer: with 60 seconds, an unrelated line after 10 leaves 50
        // for "released".
        const auto deadline = std::chrono::steady_clock::now() + m_core.settings().commandDeadline;
        for (;;) {
            QByteArray line;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            const ChildProcess::Read read = helper.readLine(std::max(left, 0ms), &line);
            if (read == ChildProcess::Read::Timeout) {
                helper.kill();
                error = noResponseText();
                break;
            }
            if (read == ChildProcess::Read::Closed) {
                error = processEndedText();
                break;
            }
            const QList<QByteArray> words = protocol::words(line);
            if (!words.isEmpty() && words[0] == "released") {
                // A third word carries the encoded error text; a shorter answer means success.
                if (words.size() >= 3)
                    error = protocol::decodeText(words[2]);
                break;
            }
        }
    }
    helper.closeInput();
    if (!helper.wait(5s)) {
        helper.kill();
        helper.wait(5s);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_letGoError = error;
    // Set last, together with the error, so that whoever waits in letGo() wakes after the helper
    // has been waited for and finds the final outcome.
    m_released = true;
    m_changed.notify_all();
}

// The first decision stands: an eject asked for after a release changes nothing and gets the
// release's outcome. Without wait, true only means that the request was noted. With wait, it must
// not be called from the write's own thread, which is the one that sets m_released.
bool RemoteWrite::letGo(bool eject, QString* error, bool wait)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_letGo == LetGo::Waiting)
        m_letGo = eject ? LetGo::Eject : LetGo::Release;
    m_changed.notify_all();
    if (!wait)
        return true;
    m_changed.wait(lock, [this] { return m_released; });
    if (!m_letGoError.isEmpty() && error)
        *error = m_letGoError;
    return m_letGoError.isEmpty();
}

} // namespace engine::lb
