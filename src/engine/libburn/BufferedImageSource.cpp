// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/libburn/BufferedImageSource.h"

#include "engine/Sha256.h"
#include "engine/libburn/LibburnMessages.h"

#include <libburn/libburn.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

namespace engine::lb {

namespace {

// Feeds a disc drive from an image file through a ring in memory. createBufferedImageSource fills
// in a burn_source whose callbacks all reach one Buffered through source->data, then starts a
// thread on readAhead. That thread reads into the free part of the ring while readBuffered copies
// out of the filled part; head and fill, guarded by the mutex, tell the two apart, and one
// condition variable wakes both sides. The thread ends at the end of the image, on a failed read
// or on stop, and freeBuffered joins it before deleting the Buffered.
constexpr std::size_t kReadPiece = 256 * 1024;

struct Buffered {
    int fd = -1;
    std::int64_t size = 0;
    // Negative until set_size is called. It changes only the size reported to libburn; the reader
    // still goes by `size`.
    std::int64_t fixedSize = -1;
    QString path;
    std::shared_ptr<SourceFault> fault;
    std::shared_ptr<BackgroundSha256> digest;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<unsigned char> ring;
    std::size_t head = 0; // next byte for libburn
    std::size_t fill = 0; // bytes ready for libburn
    std::int64_t handedOut = 0;
    bool endOfFile = false;
    bool failed = false;
    bool stop = false;
    // Both flags change under the mutex, so a side that finds the other's flag false can skip the
    // notify without losing a wakeup.
    bool readerWaits = false;
    bool consumerWaits = false;
    std::thread reader;

    void readAhead();
};

void Buffered::readAhead()
{
    std::int64_t position = 0;
    while (position < size) {
        std::size_t tail = 0;
        std::size_t room = 0;
        {
            std::unique_lock<std::mutex> lock(mutex);
            readerWaits = true;
            changed.wait(lock,
                         [&] { return stop || ring.size() - fill >= std::min<std::size_t>(kReadPiece, ring.size()); });
            readerWaits = false;
            if (stop)
                return;
            // With a ring of 524288 bytes, head 400000 and fill 200000, tail is 600000 % 524288 =
            // 75712 and room is 324288, the gap up to head. The second limit stops the read at the
            // ring's end, so it never wraps.
            tail = (head + fill) % ring.size();
            // Only this thread writes the free part of the ring, so it is filled unlocked.
            room = std::min(ring.size() - fill, ring.size() - tail);
        }
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(std::min(room, kReadPiece)), size - position));
        ssize_t n = 0;
        do {
            n = ::pread(fd, ring.data() + tail, want, position);
        } while (n < 0 && errno == EINTR);
        // The bytes just read lie in the free part of the ring, which only this thread writes.
        if (n > 0 && digest)
            digest->feed(ring.data() + tail, static_cast<std::size_t>(n));
        std::lock_guard<std::mutex> lock(mutex);
        // The loop runs only while position < size, so even a read of 0 bytes is a failure here,
        // not the normal end.
        if (n <= 0) {
            fault->set(
                n < 0 ? QStringLiteral("Reading the image file \"%1\" failed at byte %2: %3.")
                            .arg(path)
                            .arg(position)
                            .arg(systemErrorText(errno))
                      : QStringLiteral(
                            "The image file \"%1\" became shorter during the write: it ended after %2 of %3 bytes.")
                            .arg(path)
                            .arg(position)
                            .arg(size));
            failed = true;
            changed.notify_all();
            return;
        }
        position += n;
        fill += static_cast<std::size_t>(n);
        if (consumerWaits)
            changed.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex);
    // Set only after all `size` bytes are in the ring: it lets readBuffered hand out a last short
    // block, and 0 after that.
    endOfFile = true;
    changed.notify_all();
}

Buffered* dataOf(burn::burn_source* source)
{
    return static_cast<Buffered*>(source->data);
}

int readBuffered(burn::burn_source* source, unsigned char* out, int size)
{
    Buffered& b = *dataOf(source);
    if (size <= 0)
        return 0;
    std::unique_lock<std::mutex> lock(b.mutex);
    const auto wanted = static_cast<std::size_t>(size);
    b.consumerWaits = true;
    // Waits for the full request, so a short count means the end of the image. The reader pauses
    // once less than a piece is free, so a request is sure to be met only up to the ring's size
    // less one piece.
    b.changed.wait(lock, [&] { return b.fill >= wanted || b.endOfFile || b.failed; });
    b.consumerWaits = false;
    // A failure outranks bytes still in the ring: they are not handed out.
    if (b.failed)
        return -1;
    const std::size_t n = std::min(wanted, b.fill);
    // The block may wrap: with head 520000 in a ring of 524288, 32768 bytes are copied as 4288
    // from the end and 28480 from the start.
    const std::size_t first = std::min(n, b.ring.size() - b.head);
    std::memcpy(out, b.ring.data() + b.head, first);
    std::memcpy(out + first, b.ring.data(), n - first);
    b.head = (b.head + n) % b.ring.size();
    b.fill -= n;
    b.handedOut += static_cast<std::int64_t>(n);
    if (b.handedOut == b.size)
        b.fault->setDeliveredAll();
    if (b.readerWaits)
        b.changed.notify_all();
    return static_cast<int>(n);
}

off_t sizeOfBuffered(burn::burn_source* source)
{
    Buffered& b = *dataOf(source);
    std::lock_guard<std::mutex> lock(b.mutex);
    return b.fixedSize >= 0 ? b.fixedSize : b.size;
}

int setSizeOfBuffered(burn::burn_source* source, off_t size)
{
    Buffered& b = *dataOf(source);
    std::lock_guard<std::mutex> lock(b.mutex);
    b.fixedSize = size;
    return 1;
}

void freeBuffered(burn::burn_source* source)
{
    Buffered* b = dataOf(source);
    {
        // The lock is released before the join, because the reader needs it to see `stop`. The
        // descriptor and the ring must outlast the join, since a read may still be using them.
        std::lock_guard<std::mutex> lock(b->mutex);
        b->stop = true;
        b->changed.notify_all();
    }
    if (b->reader.joinable())
        b->reader.join();
    ::close(b->fd);
    delete b;
    source->data = nullptr;
}

} // namespace

burn::burn_source* createBufferedImageSource(OpenedImage image, const QString& path, std::shared_ptr<SourceFault> fault,
                                             std::size_t bufferBytes, std::shared_ptr<BackgroundSha256> digest)
{
    // From calloc because libburn releases the struct itself with free(); freeBuffered deletes
    // only what `data` points to.
    auto* source = static_cast<burn::burn_source*>(std::calloc(1, sizeof(burn::burn_source)));
    if (!source) {
        ::close(image.fd);
        return nullptr;
    }
    auto* b = new Buffered;
    b->fd = image.fd;
    b->size = image.size;
    b->path = path;
    b->fault = std::move(fault);
    b->digest = std::move(digest);
    // At least two pieces, so that one can be read while the other drains.
    b->ring.resize(std::max<std::size_t>(bufferBytes, 2 * kReadPiece));
    source->refcount = 1;
    source->read = readBuffered;
    source->get_size = sizeOfBuffered;
    source->set_size = setSizeOfBuffered;
    source->free_data = freeBuffered;
    source->data = b;
    // Started last: the thread reads fd, size and the ring's size as set above.
    b->reader = std::thread([b] { b->readAhead(); });
    return source;
}

} // namespace engine::lb
