// A small project whose file and folder names are not UTF-8 (a byte 0xFF, a
// lone 0xC3, Latin-1 "caf\xE9"), made and read by the names' bytes: Qt's
// file classes would reach other files. Paths are path strings as
// NativeFileNames.h keeps them.
#pragma once

#include "support/EndWithParent.h"
#include "text/NativeFileNames.h"

#include <QByteArray>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <optional>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bytenames
{

inline QString named(const QString& folder, const char* relativeBytes)
{
    return folder + u'/' + fileNameFromNative(relativeBytes);
}

// Writes `bytes` to `path`, making its folders.
inline bool write(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = nativeFileName(path);
    for (qsizetype slash = name.indexOf('/', 1); slash > 0; slash = name.indexOf('/', slash + 1))
        ::mkdir(name.left(slash).constData(), 0700);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written;
}

inline QByteArray read(const QString& path)
{
    const int fd = ::open(nativeFileName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    QByteArray bytes;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, got);
    ::close(fd);
    return bytes;
}

// Removes the folder and all in it by their bytes (QTemporaryDir cannot).
inline void removeTree(const QString& root)
{
    ::nftw(
        nativeFileName(root).constData(),
        [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// Removes its folder when it goes.
struct RemovedOnExit {
    QString folder;
    explicit RemovedOnExit(const QString& path)
        : folder(path)
    {
    }
    RemovedOnExit(const RemovedOnExit&) = delete;
    RemovedOnExit& operator=(const RemovedOnExit&) = delete;
    ~RemovedOnExit() { removeTree(folder); }
};

// Made by makeProject; removes its folder when it goes.
struct Project {
    QString root;
    QStringList listed; // the files the project keeps, each with "needle" on its last line
    QStringList ignored; // the files its .gitignore files leave out, "needle" in them too

    Project() = default;
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;
    ~Project()
    {
        if (!root.isEmpty())
            removeTree(root);
    }
};

// A git repository when git is there (a bare ".git" folder otherwise, so
// that no .gitignore above it counts):
//   .gitignore          "*.\xE9"
//   \xFF.txt, \xC3.txt, caf\xE9.txt, notes.\xE9 (ignored)
//   dir\xFF/.gitignore  "caf\xE9.txt"
//   dir\xFF/\xC3.txt, dir\xFF/caf\xE9.txt (ignored)
inline void makeProject(const QString& root, Project& project)
{
    project.root = root;
    const QString git = QStandardPaths::findExecutable(QStringLiteral("git"));
    QProcess init;
    testsupport::endWithParent(init);
    if (!git.isEmpty())
        init.start(git, {QStringLiteral("init"), QStringLiteral("-q"), root});
    if (git.isEmpty() || !init.waitForFinished(30000) || init.exitCode() != 0)
        write(root + QStringLiteral("/.git/HEAD"), "ref: refs/heads/main\n");
    write(root + QStringLiteral("/.gitignore"), "*.\xE9\n");
    write(named(root, "dir\xFF/.gitignore"), "caf\xE9.txt\n");
    const struct {
        const char* name;
        QByteArray text;
        bool ignored;
    } files[] = {
        {"\xFF.txt", "first\nneedle in ff\n", false},
        {"\xC3.txt", "first\nneedle in c3\n", false},
        {"caf\xE9.txt", "first\nneedle in cafe\n", false},
        {"notes.\xE9", "needle ignored\n", true},
        {"dir\xFF/\xC3.txt", "first\nsecond\nneedle deep\n", false},
        {"dir\xFF/caf\xE9.txt", "needle ignored\n", true},
    };
    for (const auto& file : files) {
        const QString path = named(root, file.name);
        write(path, file.text);
        (file.ignored ? project.ignored : project.listed).append(path);
    }
}

// Which of `paths` git check-ignore says are ignored; nothing without git.
inline std::optional<QSet<QString>> ignoredByGit(const QString& root, const QStringList& paths)
{
    const QString git = QStandardPaths::findExecutable(QStringLiteral("git"));
    if (git.isEmpty())
        return std::nullopt;
    QProcess check;
    testsupport::endWithParent(check);
    check.setWorkingDirectory(root);
    check.start(git,
        {QStringLiteral("check-ignore"), QStringLiteral("--no-index"), QStringLiteral("-z"),
            QStringLiteral("--stdin")});
    if (!check.waitForStarted(30000))
        return std::nullopt;
    for (const QString& path : paths)
        check.write(nativeFileName(path) + '\0');
    check.closeWriteChannel();
    if (!check.waitForFinished(30000))
        return std::nullopt;
    QSet<QString> ignored;
    for (const QByteArray& path : check.readAllStandardOutput().split('\0')) {
        if (!path.isEmpty())
            ignored.insert(fileNameFromNative(path));
    }
    return ignored;
}

} // namespace bytenames
