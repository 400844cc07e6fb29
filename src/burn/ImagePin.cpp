// SPDX-License-Identifier: GPL-2.0-or-later
#include "burn/ImagePin.h"

#include "engine/Sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace burn {

// Keeps one descriptor on the image from open() until destruction and judges everything else by
// it. The identity is taken through that descriptor, not the path, so a rename in between cannot
// mix two files. change() compares later looks with it, and digest() reads the same descriptor on
// its own thread, asking change() before it gives out a hash.
std::unique_ptr<ImagePin> ImagePin::open(const QString& path, QString* error)
{
    std::unique_ptr<ImagePin> pin(new ImagePin);
    pin->m_absolutePath = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    pin->m_nativePath = QFile::encodeName(pin->m_absolutePath);
    pin->m_fd = ::open(pin->m_nativePath.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (pin->m_fd < 0) {
        *error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    struct stat st {};
    const std::optional<engine::FileIdentity> identity = engine::identityOfDescriptor(pin->m_fd);
    if (!identity || ::fstat(pin->m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = QStringLiteral("%1: not a regular file").arg(path);
        return nullptr;
    }
    pin->m_identity = *identity;
    return pin;
}

ImagePin::~ImagePin()
{
    // The thread reads m_fd, so it is joined before the close; the flag ends it before its next
    // chunk, without calling done.
    m_stop = true;
    if (m_digest.joinable())
        m_digest.join();
    if (m_fd >= 0)
        ::close(m_fd);
}

ImagePin::Change ImagePin::change() const
{
    const std::optional<engine::FileIdentity> held = engine::identityOfDescriptor(m_fd);
    if (!held || *held != m_identity)
        return Change::Content;
    // Reached only with the content intact, so a file both altered and moved reports Content.
    const std::optional<engine::FileIdentity> named = engine::identityOfPath(m_nativePath);
    if (!named || !named->sameFile(m_identity))
        return Change::Replaced;
    return Change::None;
}

bool ImagePin::wroteFromPin(const QString& writeIdentity) const
{
    const std::optional<engine::FileIdentity> read = engine::FileIdentity::fromText(writeIdentity);
    // Replaced still passes: the bytes came from the pinned file, even if its name is gone since.
    return read && *read == m_identity && change() != Change::Content;
}

void ImagePin::startDigest(std::function<void(const QString&)> done)
{
    m_digest = std::thread([this, done = std::move(done)] { digest(done); });
}

void ImagePin::digest(const std::function<void(const QString&)>& done)
{
    engine::Sha256 sha;
    std::vector<char> buffer(1024 * 1024);
    std::int64_t offset = 0;
    while (offset < m_identity.size) {
        if (m_stop.load())
            return;
        const ssize_t n = ::pread(m_fd, buffer.data(), buffer.size(), offset);
        if (n < 0 && errno == EINTR)
            continue;
        // An error or an early end of file leaves offset short of the size, so done gets an empty
        // string.
        if (n <= 0)
            break;
        sha.add(buffer.data(), static_cast<std::size_t>(n));
        offset += n;
    }
    // A digest of other bytes than the ones pinned would be worse than none.
    const bool whole = offset == m_identity.size && change() != Change::Content;
    m_sha256 = whole ? sha.finishHex() : QString();
    done(m_sha256);
}

QString ImagePin::waitForDigest()
{
    // The join orders the thread's write of m_sha256 before this read; a second call skips it.
    if (m_digest.joinable())
        m_digest.join();
    return m_sha256;
}

} // namespace burn
