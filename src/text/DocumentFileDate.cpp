// File stamps; see the header.
#include "text/DocumentFileDate.h"

#include "text/NativeFileNames.h"

#include <sys/stat.h>

namespace
{

// Adds whole seconds and nanoseconds into one nanosecond count, for both the modification time and
// the status-change time.
FileStamp stampOf(const struct stat& info)
{
    const std::chrono::nanoseconds sinceEpoch
        = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    const std::chrono::nanoseconds changed
        = std::chrono::seconds(info.st_ctim.tv_sec) + std::chrono::nanoseconds(info.st_ctim.tv_nsec);
    return FileStamp {FileDate(sinceEpoch), qint64(info.st_size), quint64(info.st_dev), quint64(info.st_ino),
        FileDate(changed)};
}

} // namespace

std::optional<FileStamp> fileStamp(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    struct stat info;
    // Uses the file name's native bytes, so a name that is not UTF-8 can still be stamped; any
    // stat failure gives no stamp.
    if (::stat(nativeFileName(path).constData(), &info) != 0)
        return std::nullopt;
    return stampOf(info);
}

std::optional<FileStamp> fileStampOfDescriptor(int descriptor)
{
    struct stat info;
    if (descriptor < 0 || ::fstat(descriptor, &info) != 0)
        return std::nullopt;
    return stampOf(info);
}

std::optional<FileStamp> fileStamp(const QUrl& url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    return fileStamp(url.toLocalFile());
}

bool differsBeyondTolerance(FileDate current, FileDate known)
{
    // Subtracts the smaller date from the larger so the difference is never negative. For example,
    // dates 0.5 ms apart give false, and dates 2 ms apart give true; exactly 1 ms is not more than
    // the tolerance.
    const auto difference = current > known ? current - known : known - current;
    return difference > std::chrono::milliseconds(1);
}

bool isChangedOnDisk(const FileStamp& current, const FileStamp& known)
{
    return differsBeyondTolerance(current.modificationDate, known.modificationDate)
        || current.size != known.size || current.device != known.device || current.inode != known.inode;
}

bool hasSameStatusChange(const FileStamp& current, const FileStamp& known)
{
    // An epoch `known` means the time is not known, so this is false even when `current` is also
    // the epoch.
    return known.statusChangeDate != FileDate() && current.statusChangeDate == known.statusChangeDate;
}
