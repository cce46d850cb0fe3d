// One lister of a folder's entries for everything that walks project
// folders (the tree's nodes, its watcher, the project file enumeration):
// readdir on the folder's bytes, each entry's kind from the listing itself,
// and a stat only where the file system gives no kind. Names reach the
// caller as the bytes the system keeps, so a name that is not UTF-8 is
// listed like any other; the caller decides how to make a path of it.
#pragma once

#include <QByteArray>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

enum class FolderEntryKind {
    folder,
    file, // a regular file
    symbolicLink,
    other, // a device, socket or pipe, or an entry gone before it was looked at
};

struct FolderEntry {
    const char* name; // NUL-terminated bytes, valid during the visit only
    FolderEntryKind kind; // of the entry itself: a link is not followed
    int folderDescriptor; // the listed folder, for calls relative to it
};

// Whether a symbolic link among the entries leads to a folder (links
// followed to the end).
inline bool linksToFolder(const FolderEntry& entry)
{
    struct stat info {
    };
    return ::fstatat(entry.folderDescriptor, entry.name, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

// Calls `visit(entry)` for each entry of `folder` (its bytes) whose name does
// not begin with "." (hidden entries, and "." and ".." with them), in the
// order the file system lists them, while `visit` returns true. False when
// the folder cannot be opened as one. The entries are read with getdents64
// into a buffer on the stack: opendir would add a stat, two fcntl calls and
// a 32 KiB allocation for every folder a walk lists.
template <typename Visit> bool forEachVisibleEntry(const QByteArray& folder, Visit&& visit)
{
    const int descriptor = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    alignas(struct dirent64) char buffer[16384];
    bool going = true;
    while (going) {
        const ssize_t filled = ::getdents64(descriptor, buffer, sizeof buffer);
        if (filled <= 0)
            break;
        for (ssize_t at = 0; at < filled && going;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += entry->d_reclen;
            if (entry->d_name[0] == '.')
                continue;
            FolderEntryKind kind = FolderEntryKind::other;
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat info {
                };
                if (::fstatat(descriptor, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
                    type = S_ISDIR(info.st_mode) ? DT_DIR
                        : S_ISREG(info.st_mode)  ? DT_REG
                        : S_ISLNK(info.st_mode)  ? DT_LNK
                                                 : DT_UNKNOWN;
                }
            }
            if (type == DT_DIR)
                kind = FolderEntryKind::folder;
            else if (type == DT_REG)
                kind = FolderEntryKind::file;
            else if (type == DT_LNK)
                kind = FolderEntryKind::symbolicLink;
            going = visit(FolderEntry {entry->d_name, kind, descriptor});
        }
    }
    ::close(descriptor);
    return true;
}
