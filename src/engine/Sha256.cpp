// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/Sha256.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace engine {

// Computes SHA-256 through an OpenSSL digest context, either directly or on a worker thread. In
// the threaded form feed queues copies of the bytes, run hashes them in order outside the lock,
// and finish closes the queue, joins the worker and returns the hex text. One condition variable
// serves both sides: the feeder waits on it for room, the worker for pieces.
Sha256::Sha256() : m_context(EVP_MD_CTX_new())
{
    if (!m_context || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(m_context), EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_context));
}

void Sha256::add(const void* data, std::size_t size)
{
    if (size > 0)
        EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(m_context), data, size);
}

QString Sha256::finishHex()
{
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    unsigned int length = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(m_context), digest, &length);
    static const char hex[] = "0123456789abcdef";
    QString text;
    text.reserve(static_cast<qsizetype>(length) * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High half of the byte first: 0xAF gives "a", then "f".
        text += QLatin1Char(hex[digest[i] >> 4]);
        text += QLatin1Char(hex[digest[i] & 15]);
    }
    return text;
}

BackgroundSha256::BackgroundSha256(std::int64_t expectedBytes, std::size_t backlogBytes)
    : m_expected(expectedBytes), m_backlogLimit(std::max<std::size_t>(backlogBytes, 1))
{
    m_thread = std::thread([this] { run(); });
}

BackgroundSha256::~BackgroundSha256()
{
    finish();
}

void BackgroundSha256::feed(const void* data, std::size_t size)
{
    if (size == 0)
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    // The new piece is not counted in this test, so the backlog may pass the limit by one piece:
    // with a limit of 8 and 7 waiting, a piece of 4 is still taken and makes 11.
    m_changed.wait(lock, [this] { return m_closed || m_backlog < m_backlogLimit; });
    if (m_closed)
        return;
    std::vector<unsigned char> piece;
    if (!m_spare.empty()) {
        piece = std::move(m_spare.back());
        m_spare.pop_back();
    }
    // Copying without the lock lets the worker go on meanwhile; with a single feeder the pieces
    // still queue in stream order.
    lock.unlock();
    piece.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size);
    lock.lock();
    m_backlog += size;
    m_fed += static_cast<std::int64_t>(size);
    m_queue.push_back(std::move(piece));
    m_changed.notify_all();
}

void BackgroundSha256::run()
{
    Sha256 sha;
    for (;;) {
        std::vector<unsigned char> piece;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_closed || !m_queue.empty(); });
            // Closing alone does not end the loop: pieces still queued are hashed first.
            if (m_queue.empty())
                break;
            piece = std::move(m_queue.front());
            m_queue.pop_front();
        }
        sha.add(piece.data(), piece.size());
        std::lock_guard<std::mutex> lock(m_mutex);
        // Must come before the move, which takes the bytes out of piece.
        m_backlog -= piece.size();
        m_spare.push_back(std::move(piece));
        m_changed.notify_all();
    }
    const QString hex = sha.finishHex();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hex = m_fed == m_expected ? hex : QString();
    m_done = true;
    m_changed.notify_all();
}

QString BackgroundSha256::finish()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }
    // The mutex is free during the join because run needs it to finish. A second call finds
    // nothing to join and returns the same text.
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hex;
}

} // namespace engine
