// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The image file as libburn's track source. The engine opens the file itself when the write
// starts, so that a file that cannot be read fails with the engine's own words, a file removed
// or replaced during the write is still read whole through the open descriptor, and a file that
// becomes shorter ends the write with an error instead of a disc padded with zeros. The file is
// only ever read.

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace burn {
struct burn_source;
}

namespace engine {
class BackgroundSha256;
}

namespace engine::lb {

// What the source found wrong, and whether it handed out the whole image; shared with the write
// that owns it. Written by libburn's thread.
class SourceFault {
public:
    void set(const QString& text);
    bool has() const;
    QString text() const;
    void setDeliveredAll() { m_deliveredAll.store(true); }
    // A write is complete only if libburn took every byte of the image.
    bool deliveredAll() const { return m_deliveredAll.load(); }

private:
    mutable std::mutex m_mutex;
    QString m_text;
    std::atomic<bool> m_deliveredAll{false};
};

struct OpenedImage {
    int fd = -1;
    std::int64_t size = 0;
};

// Opens the image for reading; on failure returns fd -1 and sets *error.
OpenedImage openImage(const QString& path, QString* error);

// A burn_source reading `image` (ownership of the descriptor passes to it) from start to end.
// The caller holds the first reference and releases it with burn_source_free. With a digest, every
// byte read from the file is also fed to it, in order (the hashing runs on the digest's thread).
burn::burn_source* createImageSource(OpenedImage image, const QString& path, std::shared_ptr<SourceFault> fault,
                                     std::shared_ptr<BackgroundSha256> digest = nullptr);

} // namespace engine::lb
