// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/sim/SimHandles.h"

#include "engine/sim/SimCore.h"

namespace engine::sim {

// Turns calls on the engine's handles into log entries, scripted failures and reads or changes of
// the shared SimCore. The usual order is to log the call, let the core throw a failure configured
// for that operation, and then do the work, so a call that fails this way is in the log but has
// changed nothing. Recorder methods take the first two steps through enter, the others spell them
// out. Live state stays in the core under a drive or job number, while media, track and error
// objects answer from values captured when they were built.
QString driveLabel(int drive)
{
    return QStringLiteral("Drive%1").arg(drive);
}

namespace {

// Null and empty arguments differ here: a null string means the call takes no argument and gets no
// parentheses, while an empty but non-null one gives "()". With "Drive1.X" and "5" the result is
// "Drive1.X(5)".
QString withArgument(const QString& call, const QString& argument)
{
    return argument.isNull() ? call : call + QLatin1Char('(') + argument + QLatin1Char(')');
}

} // namespace

// ---- recorder

void SimDevice::enter(Op op, const QString& arguments)
{
    // Logged before the check below, so that a call made to fail still shows up in the log.
    m_core->log(withArgument(driveLabel(m_drive) + QLatin1Char('.') + opName(op), arguments));
    m_core->checkDriveThrow(m_drive, op);
}

QString SimDevice::get_DeviceName()
{
    enter(Op::get_DeviceName);
    return m_core->drive(m_drive).name;
}

std::int32_t SimDevice::get_DeviceIndex()
{
    enter(Op::get_DeviceIndex);
    return m_core->drive(m_drive).index;
}

WordBool SimDevice::get_CanWritePrimary()
{
    enter(Op::get_CanWritePrimary);
    return toWordBool(m_core->drive(m_drive).canWritePrimary);
}

WordBool SimDevice::get_CanWriteSecondary()
{
    enter(Op::get_CanWriteSecondary);
    return toWordBool(m_core->drive(m_drive).canWriteSecondary);
}

WordBool SimDevice::IsUnitReady(WordBool wait)
{
    // The wait flag goes into the log but has no influence on the answer, which comes from the
    // core at once.
    enter(Op::IsUnitReady, QString::number(wait));
    return toWordBool(m_core->isReady(m_drive));
}

std::shared_ptr<IMediaInfoX> SimDevice::get_MediaInfo()
{
    enter(Op::get_MediaInfo);
    // Type and track count are taken from one snapshot, and the returned object keeps them. A
    // later disc change does not show in it; the caller has to ask for the media again.
    const MediaSnapshot media = m_core->media(m_drive);
    return std::make_shared<SimMediaInfo>(m_core, m_drive, media.mediaType, media.trackCount);
}

// A track the core does not know is an ordinary answer, not an error: info is emptied and
// WordFalse returned. Whatever the caller had in info is replaced in both cases, unless a scripted
// failure throws first, which leaves it untouched.
WordBool SimDevice::GetTrackInfo(std::int16_t track, std::shared_ptr<ITrackInfoX>& info)
{
    enter(Op::GetTrackInfo, QString::number(track));
    const std::optional<SimTrack> t = m_core->track(m_drive, track);
    if (!t) {
        info.reset();
        return WordFalse;
    }
    info = std::make_shared<SimTrackInfo>(m_core, m_drive, track, *t);
    return WordTrue;
}

WordBool SimDevice::OpenTray()
{
    enter(Op::OpenTray);
    m_core->setTrayOpen(m_drive, true);
    return WordTrue;
}

WordBool SimDevice::CloseTray()
{
    enter(Op::CloseTray);
    m_core->setTrayOpen(m_drive, false);
    return WordTrue;
}

WordBool SimDevice::ReserveDevice()
{
    enter(Op::ReserveDevice);
    m_core->setReserved(m_drive, true);
    return WordTrue;
}

WordBool SimDevice::ReleaseDevice()
{
    enter(Op::ReleaseDevice);
    m_core->setReserved(m_drive, false);
    return WordTrue;
}

// ---- media and track information

std::int32_t SimMediaInfo::get_MediaType()
{
    m_core->log(driveLabel(m_drive) + QStringLiteral(".get_MediaType"));
    m_core->checkDriveThrow(m_drive, Op::get_MediaType);
    return m_mediaType;
}

// Reading the captured count still passes through the log and the failure check, so a simulation
// can make this getter fail after get_MediaInfo itself has succeeded.
std::int16_t SimMediaInfo::get_TrackCount()
{
    m_core->log(driveLabel(m_drive) + QStringLiteral(".get_TrackCount"));
    m_core->checkDriveThrow(m_drive, Op::get_TrackCount);
    return m_trackCount;
}

WordBool SimTrackInfo::get_IsBlank()
{
    // The track number is part of the logged name, for example "Drive1.Track2.get_IsBlank", but
    // the failure check below knows only the drive and the operation, not the track.
    m_core->log(driveLabel(m_drive) + QStringLiteral(".Track%1.get_IsBlank").arg(m_number));
    m_core->checkDriveThrow(m_drive, Op::get_IsBlank);
    return toWordBool(m_track.kind == TrackKind::Blank);
}

std::int32_t SimTrackInfo::get_FreeBlocks()
{
    m_core->log(driveLabel(m_drive) + QStringLiteral(".Track%1.get_FreeBlocks").arg(m_number));
    m_core->checkDriveThrow(m_drive, Op::get_FreeBlocks);
    // A track that is not blank reports 0, whatever freeBlocks holds.
    return m_track.kind == TrackKind::Blank ? m_track.freeBlocks : 0;
}

// ---- image-writing job

QString SimJob::prefix() const
{
    return QStringLiteral("Job%1.").arg(m_job);
}

void SimJob::put_TestWrite(WordBool on)
{
    m_core->log(prefix() + QStringLiteral("put_TestWrite(%1)").arg(on));
    m_core->checkJobThrow(m_job, Op::put_TestWrite);
    // Reached only if the check above did not throw, so a failed setter leaves the old value in
    // place. The other setters work the same way. Since startWrite copies the job's settings into
    // its run, a change made during a write does not alter that write.
    m_core->changeJob(m_job, [on](JobSettings& s) { s.testWrite = fromWordBool(on); });
}

void SimJob::put_Finalize(WordBool on)
{
    m_core->log(prefix() + QStringLiteral("put_Finalize(%1)").arg(on));
    m_core->checkJobThrow(m_job, Op::put_Finalize);
    m_core->changeJob(m_job, [on](JobSettings& s) { s.finalize = fromWordBool(on); });
}

void SimJob::put_BufferUnderrunProtection(WordBool on)
{
    m_core->log(prefix() + QStringLiteral("put_BufferUnderrunProtection(%1)").arg(on));
    m_core->checkJobThrow(m_job, Op::put_BufferUnderrunProtection);
    m_core->changeJob(m_job, [on](JobSettings& s) { s.bufferUnderrunProtection = fromWordBool(on); });
}

void SimJob::put_ImageID(std::int32_t id)
{
    m_core->log(prefix() + QStringLiteral("put_ImageID(%1)").arg(id));
    m_core->checkJobThrow(m_job, Op::put_ImageID);
    m_core->changeJob(m_job, [id](JobSettings& s) { s.imageId = id; });
}

void SimJob::put_WriteMode(std::int32_t mode)
{
    m_core->log(prefix() + QStringLiteral("put_WriteMode(%1)").arg(mode));
    m_core->checkJobThrow(m_job, Op::put_WriteMode);
    m_core->changeJob(m_job, [mode](JobSettings& s) { s.writeMode = mode; });
}

void SimJob::put_Verify(WordBool on)
{
    m_core->log(prefix() + QStringLiteral("put_Verify(%1)").arg(on));
    m_core->checkJobThrow(m_job, Op::put_Verify);
    m_core->changeJob(m_job, [on](JobSettings& s) { s.verify = fromWordBool(on); });
}

void SimJob::put_ComputeImageDigest(WordBool on)
{
    m_core->log(prefix() + QStringLiteral("put_ComputeImageDigest(%1)").arg(on));
    m_core->checkJobThrow(m_job, Op::put_ComputeImageDigest);
    m_core->changeJob(m_job, [on](JobSettings& s) { s.computeDigest = fromWordBool(on); });
}

// Gives what endWrite stored for the job's last write. startWrite puts an empty result in its
// place, so a call made while the write is still running does not see its partial figures.
WriteResult SimJob::get_Result()
{
    m_core->log(prefix() + QStringLiteral("get_Result"));
    m_core->checkJobThrow(m_job, Op::get_Result);
    return m_core->jobResult(m_job);
}

// Returns as soon as the core has started the write; WordTrue says nothing about how the write
// ends, which is reported through events and get_Result. A refusal, such as a busy recorder or an
// empty one, comes as an EngineError from startWrite.
WordBool SimJob::WriteImage(const QString& imagePath, const std::shared_ptr<IDeviceX>& device)
{
    const auto* sim = dynamic_cast<const SimDevice*>(device.get());
    // Comparing core addresses rejects a SimDevice that belongs to another engine instance, whose
    // drive number would mean nothing here.
    const bool ours = sim && sim->core() == m_core.get();
    const QString target = !device ? QStringLiteral("null")
        : ours                     ? driveLabel(sim->drive())
                                   : QStringLiteral("foreign");
    // The target is worked out first so that a rejected call is logged too, with "null" or
    // "foreign" where the drive label would stand.
    m_core->log(prefix() + QStringLiteral("WriteImage(%1,%2)").arg(imagePath, target));
    if (!ours)
        throw EngineError(QStringLiteral("WriteImage needs a recorder of this engine"));
    m_core->checkDriveThrow(sim->drive(), Op::WriteImage);
    m_core->startWrite(m_job, imagePath, sim->drive());
    return WordTrue;
}

void SimJob::CancelWrite()
{
    m_core->log(prefix() + QStringLiteral("CancelWrite"));
    // There is no failure check here because a job has no recorder of its own: the core finds the
    // drive through the running write and checks it there. Without a running write the call does
    // nothing.
    m_core->cancelWrite(m_job);
}

// ---- write errors

QString SimNestedError::get_Description()
{
    m_core->log(QStringLiteral("InnerError.get_Description"));
    m_core->checkDriveThrow(m_drive, Op::get_Description);
    return m_description;
}

std::int32_t SimWriteError::get_ErrorType()
{
    m_core->log(QStringLiteral("WriteError.get_ErrorType"));
    m_core->checkDriveThrow(m_drive, Op::get_ErrorType);
    return m_errorType;
}

QString SimWriteError::get_Description()
{
    m_core->log(QStringLiteral("WriteError.get_Description"));
    m_core->checkDriveThrow(m_drive, Op::get_Description);
    return m_description;
}

std::shared_ptr<INestedErrorX> SimWriteError::get_InnerError()
{
    m_core->log(QStringLiteral("WriteError.get_InnerError"));
    m_core->checkDriveThrow(m_drive, Op::get_InnerError);
    return m_inner;
}

} // namespace engine::sim
