// Names and clean-up of a save's temporaries; see the header.
#include "text/SaveTemporaries.h"

#include <QCryptographicHash>

#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr int kRandomSuffixLength = 6; // mkostemp's X's

// The folder part of a native path, with its final slash; empty for a bare
// name (the current folder).
QByteArray folderWithSlash(const QByteArray& target)
{
    return target.left(target.lastIndexOf('/') + 1);
}

QByteArray nameHash(const QByteArray& target)
{
    const QByteArray name = target.mid(target.lastIndexOf('/') + 1);
    return QCryptographicHash::hash(name, QCryptographicHash::Sha1).toHex().left(16);
}

// ".tollvera-save-<hash>-": the name of a temporary for `target` up to its
// random suffix.
QByteArray temporaryNamePrefix(const QByteArray& target)
{
    return ".tollvera-save-" + nameHash(target) + '-';
}

bool isRandomSuffix(const char* suffix)
{
    int length = 0;
    for (; suffix[length] != '\0'; ++length) {
        const char c = suffix[length];
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit)
            return false;
    }
    return length == kRandomSuffixLength;
}

// Unlinks `path` when it is a regular file that nobody holds locked, and
// still the file that was locked when it is unlinked.
bool removeIfUnlocked(const QByteArray& path)
{
    const int descriptor = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    bool removed = false;
    struct stat locked;
    struct stat named;
    if (::fstat(descriptor, &locked) == 0 && S_ISREG(locked.st_mode)
        && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.constData(), &named) == 0
        && named.st_dev == locked.st_dev && named.st_ino == locked.st_ino)
        removed = ::unlink(path.constData()) == 0;
    ::close(descriptor);
    return removed;
}

} // namespace

QByteArray saveTemporaryTemplate(const QByteArray& target)
{
    return folderWithSlash(target) + temporaryNamePrefix(target) + QByteArray(kRandomSuffixLength, 'X');
}

QByteArray inPlaceBackupTemplate(const QByteArray& target)
{
    return folderWithSlash(target) + ".tollvera-kept-" + nameHash(target) + '-'
        + QByteArray(kRandomSuffixLength, 'X');
}

int removeLeftoverSaveTemporaries(const QByteArray& target)
{
    const QByteArray folder = folderWithSlash(target);
    // The descriptor is opened here rather than by opendir, which the thread
    // sanitizer does not intercept: it would see only the closedir, and take
    // it for a race with another thread's earlier use of the same number.
    const int descriptor = ::open(folder.isEmpty() ? "." : folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = descriptor < 0 ? nullptr : ::fdopendir(descriptor);
    if (!listing) {
        if (descriptor >= 0)
            ::close(descriptor);
        return 0;
    }
    const QByteArray prefix = temporaryNamePrefix(target);
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, prefix.constData(), size_t(prefix.size())) != 0
            || !isRandomSuffix(name + prefix.size()))
            continue;
        if (removeIfUnlocked(folder + name))
            ++removed;
    }
    ::closedir(listing);
    return removed;
}
