// Which files a project-wide find covers; see the header.
#include "workspace/ProjectSearchFiles.h"

#include "text/NativeFileNames.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <optional>

#include <fnmatch.h>
#include <pwd.h>
#include <unistd.h>

namespace projectsearch
{
namespace
{

// Only space and tab count as blanks, so any other whitespace stays part of a Location piece.
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString trimmingBlanks(const QString& piece)
{
    qsizetype start = 0;
    qsizetype end = piece.size();
    while (start < end && isBlank(piece[start]))
        ++start;
    while (end > start && isBlank(piece[end - 1]))
        --end;
    return piece.mid(start, end - start);
}

// Looks the user up with the reentrant getpwnam_r into a caller-owned buffer; gives nullopt when
// the call fails, finds no such user, or the entry has no home folder.
std::optional<QString> homeFolderOfUser(const QString& user)
{
    const QByteArray name = user.toLocal8Bit();
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no suggested size, so a 16384-byte buffer is used then.
    QByteArray buffer(size > 0 ? size : 16384, Qt::Uninitialized);
    passwd entry {};
    passwd* found = nullptr;
    if (getpwnam_r(name.constData(), &entry, buffer.data(), size_t(buffer.size()), &found) != 0 || !found
        || !found->pw_dir)
        return std::nullopt;
    return QFile::decodeName(found->pw_dir);
}

} // namespace

QString expandingTilde(const QString& path)
{
    if (!path.startsWith(QLatin1Char('~')))
        return path;
    // The user name runs from after "~" to the first slash, or to the end without one: "~u/src"
    // looks up user "u" and keeps "/src", while "~" or "~/src" gives an empty user and the current
    // home.
    qsizetype slash = path.indexOf(QLatin1Char('/'));
    if (slash < 0)
        slash = path.size();
    const QString user = path.mid(1, slash - 1);
    const std::optional<QString> home
        = user.isEmpty() ? std::optional(QDir::homePath()) : homeFolderOfUser(user);
    if (!home)
        return path;
    return *home + path.mid(slash);
}

SearchLocation parseSearchLocation(const QString& locationText, const QList<QUrl>& treeRoots)
{
    SearchLocation location;
    // SkipEmptyParts drops only empty pieces, so a piece of blanks alone is skipped after
    // trimming: "*.h, ,~/src" gives pattern "*.h" and root home + "/src".
    for (const QString& rawPiece : locationText.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString piece = trimmingBlanks(rawPiece);
        if (piece.isEmpty())
            continue;
        if (piece.startsWith(QLatin1Char('/')) || piece.startsWith(QLatin1Char('~')))
            location.roots.append(QUrl::fromLocalFile(expandingTilde(piece)));
        else
            location.patterns.append(piece);
    }
    // Patterns alone keep the tree roots and only narrow which files are read.
    if (location.roots.isEmpty())
        location.roots = treeRoots;
    return location;
}

bool fileNameMatchesPatterns(const QString& fileName, const QStringList& patterns)
{
    if (patterns.isEmpty())
        return true;
    const QByteArray name = nativeFileName(fileName);
    return std::any_of(patterns.begin(), patterns.end(), [&](const QString& pattern) {
        return fnmatch(QFile::encodeName(pattern).constData(), name.constData(), 0) == 0;
    });
}

QList<QUrl> searchableProjectFiles(const QList<QUrl>& roots, const QStringList& patterns, qsizetype fileLimit,
    const std::atomic<bool>* cancelled)
{
    // Patterns filter after enumeration, so non-matching files still pass through
    // enumerateProjectFiles and its fileLimit.
    QList<QUrl> files = enumerateProjectFiles(roots, fileLimit, cancelled);
    if (patterns.isEmpty())
        return files;
    files.removeIf([&](const QUrl& file) {
        const QString path = file.toLocalFile();
        // The name is what follows the last slash; with none, lastIndexOf gives -1 and the whole
        // path is the name.
        return !fileNameMatchesPatterns(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1), patterns);
    });
    return files;
}

NativeNamePatterns::NativeNamePatterns(const QStringList& names)
{
    for (const QString& pattern : names)
        patterns.push_back(QFile::encodeName(pattern));
}

bool NativeNamePatterns::admits(const QByteArray& nativePath) const
{
    if (patterns.empty())
        return true;
    // As above: with no slash the offset is 0 and the whole path is matched.
    const char* name = nativePath.constData() + nativePath.lastIndexOf('/') + 1;
    return std::any_of(patterns.begin(), patterns.end(),
        [&](const QByteArray& pattern) { return fnmatch(pattern.constData(), name, 0) == 0; });
}

} // namespace projectsearch
