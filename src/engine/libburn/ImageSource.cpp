// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/libburn/ImageSource.h"

#include "engine/Sha256.h"
#include "engine/libburn/LibburnMessages.h"

#include <libburn/libburn.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace engine::lb {

void SourceFault::set(const QString& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_text.isEmpty())
        m_text = text;
}

bool SourceFault::has() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_text.isEmpty();
}

QString SourceFault::text() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_text;
}

OpenedImage openImage(const QString& path, QString* error)
{
    OpenedImage image;
    const QByteArray native = path.toLocal8Bit();
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("The image file \"%1\" cannot be read: %2.").arg(path, systemErrorText(errno));
        return image;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = QStringLiteral("\"%1\" is not an image file.").arg(path);
        ::close(fd);
        return image;
    }
    if (st.st_size <= 0) {
        *error = QStringLiteral("The image file \"%1\" is empty.").arg(path);
        ::close(fd);
        return image;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    image.fd = fd;
    image.size = st.st_size;
    return image;
}

namespace {

// libburn asks for one 2048-byte sector per call; reading ahead in larger pieces saves
// a system call per sector.
constexpr std::size_t kReadAhead = 256 * 1024;

struct SourceData {
    std::mutex mutex; // libburn's thread reads, the engine's thread frees: keep them ordered
    int fd = -1;
    std::int64_t size = 0;
    std::int64_t fixedSize = -1;
    std::int64_t position = 0; // next byte to hand out
    QString path;
    std::shared_ptr<SourceFault> fault;
    std::shared_ptr<BackgroundSha256> digest;
    std::vector<unsigned char> buffer;
    std::size_t bufferStart = 0;
    std::size_t bufferEnd = 0;
};

SourceData* sourceDataOf(burn::burn_source* source)
{
    return static_cast<SourceData*>(source->data);
}

// Refills the read-ahead buffer; returns false after recording a fault.
bool refill(SourceData& d)
{
    const std::int64_t wanted = std::min<std::int64_t>(static_cast<std::int64_t>(d.buffer.size()), d.size - d.position);
    std::size_t got = 0;
    while (got < static_cast<std::size_t>(wanted)) {
        const ssize_t n = ::pread(d.fd, d.buffer.data() + got, static_cast<std::size_t>(wanted) - got,
                                  d.position + static_cast<std::int64_t>(got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            d.fault->set(QStringLiteral("Reading the image file \"%1\" failed at byte %2: %3.")
                             .arg(d.path)
                             .arg(d.position + static_cast<std::int64_t>(got))
                             .arg(systemErrorText(errno)));
            return false;
        }
        if (n == 0) {
            d.fault->set(
                QStringLiteral("The image file \"%1\" became shorter during the write: it ended after %2 of %3 bytes.")
                    .arg(d.path)
                    .arg(d.position + static_cast<std::int64_t>(got))
                    .arg(d.size));
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    if (d.digest)
        d.digest->feed(d.buffer.data(), got);
    d.bufferStart = 0;
    d.bufferEnd = got;
    return true;
}

int readSource(burn::burn_source* source, unsigned char* out, int size)
{
    SourceData& d = *sourceDataOf(source);
    std::lock_guard<std::mutex> lock(d.mutex);
    if (size <= 0 || d.fault->has())
        return d.fault->has() ? -1 : 0;
    int done = 0;
    while (done < size && d.position < d.size) {
        if (d.bufferStart == d.bufferEnd && !refill(d))
            return -1;
        const std::size_t chunk =
            std::min<std::size_t>(static_cast<std::size_t>(size - done), d.bufferEnd - d.bufferStart);
        std::memcpy(out + done, d.buffer.data() + d.bufferStart, chunk);
        d.bufferStart += chunk;
        d.position += static_cast<std::int64_t>(chunk);
        done += static_cast<int>(chunk);
    }
    if (d.position == d.size)
        d.fault->setDeliveredAll();
    return done;
}

off_t sizeOfSource(burn::burn_source* source)
{
    SourceData& d = *sourceDataOf(source);
    std::lock_guard<std::mutex> lock(d.mutex);
    return d.fixedSize >= 0 ? d.fixedSize : d.size;
}

int setSizeOfSource(burn::burn_source* source, off_t size)
{
    SourceData& d = *sourceDataOf(source);
    std::lock_guard<std::mutex> lock(d.mutex);
    d.fixedSize = size;
    return 1;
}

void freeSource(burn::burn_source* source)
{
    auto* d = sourceDataOf(source);
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->fd >= 0)
            ::close(d->fd);
        d->fd = -1;
    }
    delete d;
    source->data = nullptr;
}

} // namespace

burn::burn_source* createImageSource(OpenedImage image, const QString& path, std::shared_ptr<SourceFault> fault,
                                     std::shared_ptr<BackgroundSha256> digest)
{
    // libburn frees the struct itself with free(): allocate it with calloc.
    auto* source = static_cast<burn::burn_source*>(std::calloc(1, sizeof(burn::burn_source)));
    if (!source) {
        ::close(image.fd);
        return nullptr;
    }
    auto* d = new SourceData;
    d->fd = image.fd;
    d->size = image.size;
    d->path = path;
    d->fault = std::move(fault);
    d->digest = std::move(digest);
    d->buffer.resize(kReadAhead);
    source->refcount = 1;
    source->read = readSource;
    source->get_size = sizeOfSource;
    source->set_size = setSizeOfSource;
    source->free_data = freeSource;
    source->data = d;
    return source;
}

} // namespace engine::lb
