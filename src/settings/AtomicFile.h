// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Replacing a small file so that nothing is ever lost: a crash, a full disk or a failing write
// leaves the old file as it was, never a truncated or half-written one.

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/types.h>

namespace settings {

// What the replacement takes over from the file it replaces: a program run as root on the
// user's file must not leave it to root.
struct FileAttributes {
    std::optional<unsigned> permissions; // mode bits; none: the usual ones for a new file
    uid_t owner = 0;
    gid_t group = 0;
};

// What a save needs to know about the file it replaces.
struct ExistingFile {
    bool exists = false;
    QByteArray contents;
    FileAttributes attributes; // when it exists
};

// The file that a path finally names once every symbolic link on the way has been followed.
// The file itself need not exist. Returns an empty path for a loop of links.
QByteArray resolveSymlinks(const QByteArray& path);

// Reads the regular file at path, whole. A missing file is no failure; a folder, a special file,
// a file that cannot be read whole or may not be written is one (with the reason in *reason).
bool readExistingFile(const QByteArray& path, ExistingFile* file, QString* reason);

// Creates the folder and any missing folder above it, each private to the user (mode 0700), as
// other programs do for their config folders. Folders that exist are left as they are. Run as
// root, each new folder belongs to the owner of the folder it is made in (see newFileAttributes).
bool createMissingFolders(const QByteArray& folder, QString* reason);

// Writes all of data, going on after short writes and interruptions; false with errno set.
bool writeAll(int fd, const QByteArray& data);

// What a file new in folder is given: nothing special, except when run as root in another user's
// folder (sudo keeping the user's XDG_CONFIG_HOME), where the file goes to that user, who could
// not use it otherwise.
std::optional<FileAttributes> newFileAttributes(const QByteArray& folder);

// Writes contents to a temporary file in the same folder, flushes it to the disk and renames it
// over path. The new file gets the given owner, group and permissions, or the usual ones for a
// new file; when they cannot be given, nothing is replaced.
bool replaceFileAtomically(const QByteArray& path, const QByteArray& contents, std::optional<FileAttributes> attributes,
                           QString* reason);

} // namespace settings
