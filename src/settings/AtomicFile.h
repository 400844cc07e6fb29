#pragma once
// Replacing a small file so that nothing is ever lost: a crash, a full disk or a failing write
// leaves the old file as it was, never a truncated or half-written one.

#include <QByteArray>
#include <QString>

#include <optional>

namespace settings {

// What a save needs to know about the file it replaces.
struct ExistingFile {
    bool exists = false;
    QByteArray contents;
    unsigned permissions = 0; // mode bits, when it exists
};

// The file that a path finally names once every symbolic link on the way has been followed.
// The file itself need not exist. Returns an empty path for a loop of links.
QByteArray resolveSymlinks(const QByteArray& path);

// Reads the regular file at path. A missing file is no failure; a folder, a special file, a
// file that cannot be read or may not be written is one (with the reason in *reason).
bool readExistingFile(const QByteArray& path, ExistingFile* file, QString* reason);

// Writes contents to a temporary file in the same folder, flushes it to the disk and renames it
// over path. The new file gets the given permissions, or the usual ones for a new file.
bool replaceFileAtomically(const QByteArray& path, const QByteArray& contents,
                           std::optional<unsigned> permissions, QString* reason);

} // namespace settings
