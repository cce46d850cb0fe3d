// Writing a file for the editor: whole, never partial. A file is written as
// a temporary file in the same folder put in place of the target in one
// rename (SaveTemporaries.h names it; temporaries left by killed saves of
// the target go at its next save). A file with more than one hard link is written in place instead,
// so that every name keeps naming it, after a durable copy of its old bytes
// beside it (put back if the write fails). A symbolic link stays a link: the
// file it names is written. An existing file keeps its permission bits,
// owner and group. Failures carry the system's reason ("No space left on
// device", "Read-only file system").
#pragma once

#include "text/DocumentFileDate.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

struct FileWriteResult {
    bool ok = false;
    QString errorDescription; // the system's reason when not ok
    // The written file as it was put in place (taken from the file itself,
    // so a program writing there right after is not mistaken for us).
    std::optional<FileStamp> stamp;
};

// Called once the new bytes are ready and just before the file starts to
// hold them (the rename, or the write in place): whoever must know what
// the file may hold from then on records it there.
using BeforeReplacing = std::function<void()>;

FileWriteResult writeFileAtomically(
    const QString& path, const QByteArray& bytes, const BeforeReplacing& beforeReplacing = {});

// The file a write to `path` lands in: `path` itself, or the final target
// of the symbolic links it starts. Empty when the links form a loop.
QString resolvedWriteTarget(const QString& path);
