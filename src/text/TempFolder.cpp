// Per-user temporary folder: see TempFolder.h for why it is checked so closely.
#include "text/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tempfolder
{
namespace
{

// Makes `path` exist as a private folder of ours; true when it is safe to use.
bool ensurePrivateFolder(const QByteArray& path)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {
    };
    if (::lstat(path.constData(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    // A folder of ours left with wider rights (an older run, a umask) is narrowed.
    if ((info.st_mode & 0077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

} // namespace

std::optional<QString> privateTemporaryFolder()
{
    const QString base = QDir::tempPath();
    const QString candidates[] = {
        base + QStringLiteral("/TollveraCode"),
        base + QStringLiteral("/TollveraCode-") + QString::number(::getuid()),
    };
    for (const QString& candidate : candidates) {
        if (ensurePrivateFolder(QFile::encodeName(candidate)))
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> writeExclusiveFile(const QString& name, const QByteArray& bytes)
{
    const std::optional<QString> folder = privateTemporaryFolder();
    if (!folder || name.isEmpty() || name.contains(QLatin1Char('/')))
        return std::nullopt;
    const QString path = *folder + QLatin1Char('/') + name;
    const QByteArray encoded = QFile::encodeName(path);
    const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::nullopt;
    qsizetype written = 0;
    bool ok = true;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        written += n;
    }
    if (::close(fd) != 0)
        ok = false;
    if (!ok) {
        ::unlink(encoded.constData());
        return std::nullopt;
    }
    return path;
}

std::optional<QString> writeNumberedFile(
    const QString& prefix, const QString& suffix, const QByteArray& bytes, int& counter)
{
    // Names taken by an earlier run are skipped; a folder that refuses every
    // name gives up after a bounded number of tries.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int number = counter + 1;
        const QString name = prefix + QString::number(number) + suffix;
        if (std::optional<QString> path = writeExclusiveFile(name, bytes)) {
            counter = number;
            return path;
        }
        const std::optional<QString> folder = privateTemporaryFolder();
        if (!folder || !QFileInfo::exists(*folder + QLatin1Char('/') + name))
            return std::nullopt; // not a name clash: a real failure
        counter = number;
    }
    return std::nullopt;
}

} // namespace tempfolder
