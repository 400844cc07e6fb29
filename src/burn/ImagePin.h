// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The image of a burn, held open from its start to its end: the file every copy of the burn must
// be written from. Its identity (device, inode) and its content's marks (size, modification and
// change time) are taken at the start; a write's result names the file it read, and a copy of
// any other file, or of this one after its content changed, is never reported good. The image's
// SHA-256 is computed once, from the held descriptor, alongside the first writes, so that the
// record carries it whatever becomes of any write.

#include "engine/FileIdentity.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace burn {

class ImagePin {
public:
    // Opens the image at path (read only). On failure returns nullptr and sets *error.
    static std::unique_ptr<ImagePin> open(const QString& path, QString* error);
    ~ImagePin();
    ImagePin(const ImagePin&) = delete;
    ImagePin& operator=(const ImagePin&) = delete;

    // The path as an absolute one (not resolved through links: the user's name for the file).
    const QString& absolutePath() const { return m_absolutePath; }
    const engine::FileIdentity& identity() const { return m_identity; }
    std::int64_t size() const { return m_identity.size; }

    enum class Change {
        None,
        Content,  // the held file's size or content changed
        Replaced, // the path no longer names the held file (deleted, moved, replaced)
    };
    // Looks at the held file and its path now.
    Change change() const;
    // Whether a write's result names the held file, unchanged since the start (the write's own
    // look at the file it read, taken at its end).
    bool wroteFromPin(const QString& writeIdentity) const;

    // Computes the SHA-256 of the held file on a thread of its own and calls done with it (lower-
    // case hex; empty when the file could not be read whole or changed meanwhile), on that
    // thread. Called once. The destructor stops the computation and waits for it.
    void startDigest(std::function<void(const QString& sha256)> done);
    // Waits for the digest that startDigest computes and returns it (as done got it).
    QString waitForDigest();

private:
    ImagePin() = default;
    void digest(const std::function<void(const QString&)>& done);

    int m_fd = -1;
    QString m_absolutePath;
    QByteArray m_nativePath;
    engine::FileIdentity m_identity;
    std::atomic<bool> m_stop{false};
    QString m_sha256; // written by the digest's thread before it ends
    std::thread m_digest;
};

} // namespace burn
