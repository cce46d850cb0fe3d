// Project-wide find; see the header.
#include "workspace/ProjectSearch.h"

#include "editor/FindOperations.h"
#include "editor/TempFolder.h"
#include "editor/Utf8.h"
#include "settings/SettingsFileIO.h"
#include "workspace/ProjectFileEnumeration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <algorithm>

#include <fnmatch.h>
#include <pwd.h>
#include <unistd.h>

namespace projectsearch
{
namespace
{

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

std::optional<QString> homeFolderOfUser(const QString& user)
{
    const QByteArray name = user.toLocal8Bit();
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    QByteArray buffer(size > 0 ? size : 16384, Qt::Uninitialized);
    passwd entry {};
    passwd* found = nullptr;
    if (getpwnam_r(name.constData(), &entry, buffer.data(), size_t(buffer.size()), &found) != 0 || !found
        || !found->pw_dir)
        return std::nullopt;
    return QFile::decodeName(found->pw_dir);
}

// The matched line of a match starting at `offset`: the last line start at
// or before it.
int lineNumberOf(qsizetype offset, const std::vector<qsizetype>& lineStarts)
{
    const auto after = std::upper_bound(lineStarts.begin(), lineStarts.end(), offset);
    return int(after - lineStarts.begin());
}

QString padded(int number)
{
    return QString::number(number).rightJustified(6, QLatin1Char(' '));
}

} // namespace

QString expandingTilde(const QString& path)
{
    if (!path.startsWith(QLatin1Char('~')))
        return path;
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
    for (const QString& rawPiece : locationText.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString piece = trimmingBlanks(rawPiece);
        if (piece.isEmpty())
            continue;
        if (piece.startsWith(QLatin1Char('/')) || piece.startsWith(QLatin1Char('~')))
            location.roots.append(QUrl::fromLocalFile(expandingTilde(piece)));
        else
            location.patterns.append(piece);
    }
    if (location.roots.isEmpty())
        location.roots = treeRoots;
    return location;
}

bool fileNameMatchesPatterns(const QString& fileName, const QStringList& patterns)
{
    if (patterns.isEmpty())
        return true;
    const QByteArray name = QFile::encodeName(fileName);
    return std::any_of(patterns.begin(), patterns.end(), [&](const QString& pattern) {
        return fnmatch(QFile::encodeName(pattern).constData(), name.constData(), 0) == 0;
    });
}

QList<QUrl> searchableProjectFiles(const QList<QUrl>& roots, const QStringList& patterns)
{
    QList<QUrl> files = enumerateProjectFiles(roots, kProjectFileLimit);
    if (patterns.isEmpty())
        return files;
    files.removeIf([&](const QUrl& file) { return !fileNameMatchesPatterns(file.fileName(), patterns); });
    return files;
}

std::optional<QString> readProjectTextFile(const QString& path)
{
    // A pipe or device would block the read or never end.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    TextFileRead read = readUtf8File(path, /*keepByteOrderMark=*/true);
    if (!read.ok())
        return std::nullopt;
    // A NUL marks a binary file even when its bytes happen to be valid
    // UTF-8: it is neither searched nor ever rewritten.
    if (read.text.contains(QChar(0)))
        return std::nullopt;
    return std::move(read.text);
}

std::vector<qsizetype> lineStartOffsets(QStringView text)
{
    std::vector<qsizetype> starts {0};
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (!findreplace::isLineBreak(text[i]))
            continue;
        if (text[i] == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
            ++i;
        if (i + 1 < n)
            starts.push_back(i + 1);
    }
    return starts;
}

QString contextLineText(int number, const std::vector<qsizetype>& lineStarts, QStringView text)
{
    if (number < 1 || size_t(number) > lineStarts.size())
        return {};
    const qsizetype start = std::min(lineStarts[size_t(number) - 1], text.size());
    qsizetype end = size_t(number) < lineStarts.size() ? lineStarts[size_t(number)] : text.size();
    // Any line break ends the line (the editor counts NEL, LS and PS too); kept,
    // it would split the line in the results tab.
    while (end > start && findreplace::isLineBreak(text[end - 1]))
        --end;
    QString line = text.mid(start, end - start).toString();
    if (line.size() <= kContextLineLength)
        return line;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line);
    int count = 0;
    qsizetype cut = 0;
    while (count < kContextLineLength) {
        const qsizetype next = graphemes.toNextBoundary();
        if (next < 0)
            return line; // no more than the limit after all
        cut = next;
        ++count;
    }
    if (cut >= line.size())
        return line;
    line.truncate(cut);
    line.append(QChar(0x2026));
    return line;
}

ProjectSearchOutcome searchProjectFiles(
    const QList<QUrl>& files, const QRegularExpression& expression, int limit)
{
    ProjectSearchOutcome outcome;
    for (const QUrl& file : files) {
        const QString path = QDir::cleanPath(file.toLocalFile());
        const std::optional<QString> text = readProjectTextFile(path);
        if (!text)
            continue;
        std::vector<qsizetype> lineStarts;
        bool counted = false;
        QRegularExpressionMatchIterator it = expression.globalMatch(*text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            if (match.capturedLength(0) == 0)
                continue;
            if (outcome.matches.size() >= size_t(std::max(limit, 0))) {
                outcome.droppedMatches = true;
                break;
            }
            if (!counted) {
                counted = true;
                ++outcome.fileCount;
                lineStarts = lineStartOffsets(*text);
            }
            ProjectSearchMatch found;
            found.path = path;
            found.line = lineNumberOf(match.capturedStart(0), lineStarts);
            const int last = std::min<int>(int(lineStarts.size()), found.line + kContextLines);
            for (int number = std::max(1, found.line - kContextLines); number <= last; ++number)
                found.contextLines.push_back({number, contextLineText(number, lineStarts, *text)});
            outcome.matches.push_back(std::move(found));
        }
        // Once the limit is reached the files after it are only looked at
        // for one further match, so that the results never claim to be
        // complete when they are not.
        if (outcome.droppedMatches)
            break;
    }
    return outcome;
}

QString formatSearchResults(
    const ProjectSearchOutcome& outcome, const QString& query, const QString& locationText)
{
    const QString matchCount = QString::number(outcome.matches.size());
    QStringList lines;
    lines.append(QStringLiteral("=== %1 matches in %2 files for \"%3\"")
                     .arg(matchCount, QString::number(outcome.fileCount), query));
    lines.append(QStringLiteral("=== Location: ") + locationText);
    if (outcome.droppedMatches)
        lines.append(QStringLiteral("=== Stopped after the first %1 matches").arg(matchCount));
    lines.append(QString());
    for (const ProjectSearchMatch& match : outcome.matches) {
        lines.append(match.path + QLatin1Char(':') + QString::number(match.line) + QLatin1Char(':'));
        for (const ProjectSearchContextLine& context : match.contextLines) {
            const QChar marker = context.number == match.line ? QLatin1Char('>') : QLatin1Char(' ');
            lines.append(marker + padded(context.number) + QStringLiteral(": ") + context.text);
        }
        lines.append(QString());
    }
    // The last line is empty (after the summary or the last block), so the
    // text ends with exactly one LF.
    return lines.join(QLatin1Char('\n'));
}

std::optional<QString> writeSearchResultsFile(const QString& text)
{
    static int searchResultsFileCounter = 0;
    return tempfolder::writeNumberedFile(
        QStringLiteral("find-results-"), QStringLiteral(".txt"), encodeUtf8(text), searchResultsFileCounter);
}

} // namespace projectsearch
