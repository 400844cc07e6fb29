// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/libburn/DeviceHandle.h"

#include "engine/libburn/RemoteCore.h"
#include "engine/libburn/RemoteWrite.h"

namespace engine::lb {

DeviceHandle::DeviceHandle(std::shared_ptr<RemoteCore> core, std::shared_ptr<RemoteRecord> record)
    : m_core(std::move(core)), m_record(std::move(record))
{
    m_record->handles.fetch_add(1);
}

DeviceHandle::~DeviceHandle()
{
    if (m_record->handles.fetch_sub(1) == 1)
        m_core->handlesGone(*m_record);
}

QString DeviceHandle::get_DeviceName()
{
    return m_record->identity.name;
}

std::int32_t DeviceHandle::get_DeviceIndex()
{
    return m_record->index;
}

WordBool DeviceHandle::get_CanWritePrimary()
{
    return toWordBool(m_record->identity.writesPrimary);
}

WordBool DeviceHandle::get_CanWriteSecondary()
{
    return toWordBool(m_record->identity.writesSecondary);
}

WordBool DeviceHandle::get_IsPseudoRecorder()
{
    return toWordBool(m_record->identity.kind == DriveKind::Pseudo);
}

WordBool DeviceHandle::IsUnitReady(WordBool wait)
{
    return toWordBool(m_core->isUnitReady(*m_record, fromWordBool(wait)));
}

std::shared_ptr<IMediaInfoX> DeviceHandle::get_MediaInfo()
{
    const std::optional<DiscLayout> layout = m_core->discLayout(*m_record);
    if (!layout)
        throw EngineError(QStringLiteral("The recorder %1 cannot be opened.").arg(m_record->identity.name));
    return std::make_shared<MediaInfo>(*layout);
}

WordBool DeviceHandle::GetTrackInfo(std::int16_t track, std::shared_ptr<ITrackInfoX>& info)
{
    const std::optional<DiscLayout> layout = m_core->discLayout(*m_record);
    if (!layout || track < 1 || static_cast<std::size_t>(track) > layout->tracks.size())
        return WordFalse;
    info = std::make_shared<TrackInfo>(layout->tracks[static_cast<std::size_t>(track - 1)]);
    return WordTrue;
}

DiscFinding DeviceHandle::get_Finding()
{
    return m_core->finding(*m_record);
}

// No drive is held between commands: each of these runs its helper and returns when the drive
// has been let go again. A tray that cannot be moved throws with the reason.
WordBool DeviceHandle::OpenTray()
{
    m_core->moveTray(*m_record, true);
    return WordTrue;
}

WordBool DeviceHandle::CloseTray()
{
    m_core->moveTray(*m_record, false);
    return WordTrue;
}

WordBool DeviceHandle::ReserveDevice()
{
    // Each command takes the drive for itself; the write takes it when it starts.
    return WordTrue;
}

WordBool DeviceHandle::ReleaseDevice()
{
    m_core->release(*m_record);
    return WordTrue;
}

void WriteJob::put_WriteMode(std::int32_t mode)
{
    // 5 is the one mode there is: the image file written as one data track, the write type
    // (track-at-once, disc-at-once) chosen by libburn for the medium.
    if (mode != 5)
        throw EngineError(
            QStringLiteral("Write mode %1 is not supported; the engine writes an image as one data track (mode 5).")
                .arg(mode));
}

WordBool WriteJob::WriteImage(const QString& imagePath, const std::shared_ptr<IDeviceX>& device)
{
    const auto* handle = dynamic_cast<const DeviceHandle*>(device.get());
    if (!handle || handle->core() != m_core.get())
        throw EngineError(QStringLiteral("WriteImage needs a recorder of this engine."));
    WriteSettings settings;
    settings.testWrite = m_testWrite.load();
    settings.finalize = m_finalize.load();
    settings.underrunProtection = m_underrunProtection.load();
    settings.imageId = m_imageId.load();
    settings.verify = m_verify.load();
    settings.computeDigest = m_computeDigest.load();
    m_core->requestWrite(m_key, settings, imagePath, handle->record(), m_result);
    return WordTrue;
}

WriteResult WriteJob::get_Result()
{
    return m_result->get();
}

void WriteJob::CancelWrite()
{
    m_core->cancelWrite(m_key);
}

} // namespace engine::lb
