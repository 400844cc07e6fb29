#include "VirtualRig.h"

#include "engine/libburn/LibburnEngine.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace rig {

QString deviceName(int drive)
{
    return QStringLiteral("/dev/sr%1").arg(drive);
}

void startWrite(IDataImageXPtr job, const std::shared_ptr<engine::IDeviceX>& device, const QString& image, std::int32_t id,
                WriteOptions options)
{
    device->ReserveDevice();
    job->put_TestWrite(engine::toWordBool(options.testWrite));
    job->put_Finalize(engine::toWordBool(options.finalize));
    job->put_BufferUnderrunProtection(engine::WordTrue);
    job->put_ImageID(id);
    job->put_WriteMode(5);
    job->WriteImage(image, device);
}

std::vector<std::shared_ptr<engine::IDeviceX>> startWrites(engine::IDVDEngineX& burner, int count, const QString& image,
                                                           bool takeFirst)
{
    std::vector<std::shared_ptr<engine::IDeviceX>> devices;
    for (int i = 0; i < count; ++i) {
        devices.push_back(burner.GetDevice(std::int16_t(i)));
        if (takeFirst)
            devices.back()->ReserveDevice();
    }
    for (int i = 0; i < count; ++i)
        startWrite(burner.CreateDataImage(), devices[std::size_t(i)], image, i + 1);
    return devices;
}

VirtualRig::VirtualRig() = default;

VirtualRig::~VirtualRig()
{
    vdrive::stop();
}

bool VirtualRig::setUp(const QByteArray& configuration, QString* error)
{
    const QString path = m_dir.filePath(QStringLiteral("vdrives.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(configuration) != configuration.size())
        return false;
    file.close();
    std::string why;
    const bool ok = vdrive::use(path.toStdString(), true, &why);
    if (!ok && error)
        *error = QString::fromStdString(why);
    return ok;
}

std::unique_ptr<engine::IDVDEngineX> VirtualRig::engine(QString* reason) const
{
    engine::LibburnEngineOptions options;
    options.scanOpticalDrives = true;
    QString why;
    auto e = engine::createLibburnEngine({}, options, &why);
    if (reason)
        *reason = why;
    if (e)
        e->ScanDevices(engine::WordFalse);
    return e;
}

QString VirtualRig::backing(int drive) const
{
    return m_dir.filePath(QStringLiteral("sr%1.disc").arg(drive));
}

QByteArray VirtualRig::discBytes(int drive, qint64 bytes) const
{
    QFile f(backing(drive));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(bytes);
}

bool VirtualRig::putBytes(int drive, const QByteArray& bytes) const
{
    QFile f(backing(drive));
    return f.open(QIODevice::ReadWrite) && f.write(bytes) == bytes.size();
}

std::optional<vdrive::DiscState> VirtualRig::disc(int drive) const
{
    return vdrive::discOf(deviceName(drive).toStdString());
}

bool VirtualRig::freeForOthers(int drive) const
{
    const QByteArray node = deviceName(drive).toLocal8Bit();
    const int fd = ::open(node.constData(), O_RDWR | O_EXCL | O_NDELAY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace rig
