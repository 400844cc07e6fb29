// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// SHA-256 as the engine computes it: of an image's bytes while a write reads them, and of a disc's
// bytes while a verify reads them back. Backed by OpenSSL's libcrypto (EVP), which uses the CPU's
// SHA instructions where there are any: several times faster than QCryptographicHash's portable
// code (bench/sha256_bench.cpp; figures in bench/README.md).

#include <QString>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(const void* data, std::size_t size);
    // The digest in lower-case hex, as sha256sum prints it; the object is spent afterwards.
    QString finishHex();

private:
    void* m_context; // EVP_MD_CTX
};

// The SHA-256 of a stream of bytes, computed on a thread of its own so that the thread that
// feeds it (the one that feeds a drive) only copies the bytes. feed() blocks only when more than
// `backlogBytes` wait to be hashed. One thread feeds; finish() is called by the owner (it may
// be called again; the destructor calls it).
class BackgroundSha256 {
public:
    explicit BackgroundSha256(std::int64_t expectedBytes, std::size_t backlogBytes = 8 * 1024 * 1024);
    ~BackgroundSha256();
    BackgroundSha256(const BackgroundSha256&) = delete;
    BackgroundSha256& operator=(const BackgroundSha256&) = delete;

    void feed(const void* data, std::size_t size);
    // Waits for the hashing to end. The digest in hex when exactly the expected bytes were fed,
    // else an empty text (the stream was cut short: no digest of a part is ever given out).
    QString finish();

private:
    void run();

    const std::int64_t m_expected;
    const std::size_t m_backlogLimit;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<unsigned char>> m_queue; // guarded by m_mutex
    // Hashed pieces, kept for the next ones: no allocation (and no page faults) per piece.
    std::vector<std::vector<unsigned char>> m_spare; // guarded by m_mutex
    std::size_t m_backlog = 0;                       // guarded by m_mutex
    std::int64_t m_fed = 0;                          // guarded by m_mutex
    bool m_closed = false;                           // guarded by m_mutex
    bool m_done = false;                             // guarded by m_mutex
    QString m_hex;                                   // guarded by m_mutex
    std::thread m_thread;
};

} // namespace engine
