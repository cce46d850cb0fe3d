// File modification dates; see the header.
#include "editor/DocumentFileDate.h"

#include "editor/NativeFileNames.h"

#include <QFile>

#include <sys/stat.h>

std::optional<FileDate> fileModificationDate(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    struct stat info;
    if (::stat(nativeFileName(path).constData(), &info) != 0)
        return std::nullopt;
    const std::chrono::nanoseconds sinceEpoch
        = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return FileDate(sinceEpoch);
}

std::optional<FileDate> fileModificationDate(const QUrl& url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    return fileModificationDate(url.toLocalFile());
}

bool isLaterBeyondTolerance(FileDate current, FileDate known)
{
    return current - known > std::chrono::milliseconds(1);
}
