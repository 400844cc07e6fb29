// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The image file as the track source of an optical drive: a reader thread of its own keeps up to
// `bufferBytes` of the image ahead of the drive, so that a busy file system does not starve the
// drive (a buffer underrun spoils a disc). The thread belongs to the source and is joined when
// libburn frees the source, on the thread that frees it.
//
// libburn's own fifo is not used: when a finished fifo is freed, libburn may cancel the fifo's
// thread while it holds libburn's worker-list lock, which deadlocks every later write.

#include "engine/libburn/ImageSource.h"

namespace engine::lb {

// With a digest, the reader thread feeds it every byte it reads, in order.
burn::burn_source* createBufferedImageSource(OpenedImage image, const QString& path, std::shared_ptr<SourceFault> fault,
                                             std::size_t bufferBytes,
                                             std::shared_ptr<BackgroundSha256> digest = nullptr);

} // namespace engine::lb
