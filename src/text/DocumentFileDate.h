// What the editor remembers of a file to notice changes made outside it: the
// nanosecond modification time from stat, the size and the file's identity
// (device and inode). Any difference counts: a later or an earlier time (mv,
// cp -p, rsync -t, tar and git put old times on files), another size, or
// another file put in place under the same name. Times within 0.001 s of
// each other count as equal, so that file systems that round times do not
// look like outside changes. The stamp also keeps the status-change time,
// for what must prove a file unchanged (see hasSameStatusChange).
#pragma once

#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

using FileDate = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

struct FileStamp {
    FileDate modificationDate;
    qint64 size = 0;
    quint64 device = 0;
    quint64 inode = 0;
    // The status-change time (st_ctime): the kernel sets it on every write,
    // rename or change of the file's metadata, and no program can put an
    // old one back, so it tells a file rewritten in place with its size and
    // modification time restored. The epoch when not known (a stamp stored
    // before it was kept). Not part of isChangedOnDisk: a chmod is no edit.
    FileDate statusChangeDate {};
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at `path` (symbolic links followed); none when it
// cannot be read (missing file, no permission).
std::optional<FileStamp> fileStamp(const QString& path);
std::optional<FileStamp> fileStamp(const QUrl& url);

// The stamp of an open file, e.g. the very file a read or write used.
std::optional<FileStamp> fileStampOfDescriptor(int descriptor);

// Whether the two dates lie more than 0.001 s apart, either way.
bool differsBeyondTolerance(FileDate current, FileDate known);

// Whether the file behind `current` is not the one the editor last saw.
bool isChangedOnDisk(const FileStamp& current, const FileStamp& known);

// Whether both stamps know the status-change time and it is the same: with
// !isChangedOnDisk, proof that nothing wrote to the file in between.
bool hasSameStatusChange(const FileStamp& current, const FileStamp& known);
