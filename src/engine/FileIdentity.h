// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Which file an open descriptor reads and whether its content may have changed: device and inode
// name the file, size, modification and change time its content. The change time cannot be set
// by a program, so a write in place that restores the modification time still shows.

#include <QString>

#include <cstdint>
#include <optional>

namespace engine {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;

    bool operator==(const FileIdentity&) const = default;
    bool sameFile(const FileIdentity& other) const { return device == other.device && inode == other.inode; }

    // "device:inode:size:modified:changed", as a write's result carries it between processes.
    QString text() const;
    static std::optional<FileIdentity> fromText(const QString& text);
};

// The identity of the file open at fd; nullopt when fstat fails.
std::optional<FileIdentity> identityOfDescriptor(int fd);
// The identity of the file a path names now (links followed); nullopt when there is none.
std::optional<FileIdentity> identityOfPath(const QByteArray& path);

} // namespace engine
