// The results text and file of a project-wide find; see the header.
#include "workspace/ProjectSearchResults.h"

#include "text/NativeFileNames.h"
#include "text/TempFolder.h"
#include "text/Utf8.h"
#include "text/Workers.h"
#include "workspace/ProjectSearchLines.h"

#include <QDir>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <map>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace projectsearch
{
namespace
{

QString padded(int number)
{
    return QString::number(number).rightJustified(6, QLatin1Char(' '));
}

// The results text's first lines: the counts, the location, the stop at the
// limit and the files left unsearched.
QString summaryText(int matchCount, int fileCount, bool droppedMatches,
    const std::vector<UnsearchedFile>& unsearchedFiles, const QString& query, const QString& locationText)
{
    const QString matches = QString::number(matchCount);
    QStringList lines;
    lines.append(QStringLiteral("=== %1 matches in %2 files for \"%3\"")
                     .arg(matches, QString::number(fileCount), query));
    lines.append(QStringLiteral("=== Location: ") + locationText);
    if (droppedMatches)
        lines.append(QStringLiteral("=== Stopped after the first %1 matches").arg(matches));
    for (const UnsearchedFile& file : unsearchedFiles) {
        const QString reason = file.reason == UnsearchedReason::tooLarge
            ? QStringLiteral("larger than %1 MB").arg(kLargestSearchedFile / (1024 * 1024))
            : QStringLiteral("the expression is too complex for this text");
        lines.append(QStringLiteral("=== Not searched (") + reason + QStringLiteral("): ") + file.path);
    }
    lines.append(QString());
    return lines.join(QLatin1Char('\n'));
}

// The results of one file shown under another name: its blocks as UTF-8.
// Reads the file again and shows its first `shown` matches; fewer when the
// file changed since it was searched.
std::string resultBlocks(const FoundFile& file, const QByteArray& header, qsizetype shown,
    const ProjectMatcher& matcher, ProjectFileReader& reader, qsizetype& blocks)
{
    std::string out;
    blocks = 0;
    if (reader.read(file.nativePath.constData()) != ProjectFileReader::Read::ok || !reader.holdsText())
        return out;
    const std::string_view bytes = reader.bytes();
    LineCursor lines(bytes);
    matcher.forEachMatch(
        bytes, reader.scratch,
        [&](const ProjectMatcher::Match& match) {
            appendResultBlock(
                out, std::string_view(header.constData(), size_t(header.size())), lines, match.start());
            return ++blocks < shown;
        },
        reader.cancelled);
    return out;
}

} // namespace

QString formatSearchResults(
    const ProjectSearchOutcome& outcome, const QString& query, const QString& locationText)
{
    QStringList lines;
    lines.append(summaryText(int(outcome.matches.size()), outcome.fileCount, outcome.droppedMatches,
        outcome.unsearchedFiles, query, locationText));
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

namespace
{

constexpr auto kLinkFolderPrefix = "/names-";

// Makes the folders between `folder` and the name at the end of `path`
// (UTF-8, no byte escapes), as mkdir -p does.
bool makeFoldersBetween(const QString& folder, const QString& path)
{
    const QByteArray bytes = nativeFileName(path);
    const qsizetype start = nativeFileName(folder).size();
    for (qsizetype slash = bytes.indexOf('/', start + 1); slash > 0; slash = bytes.indexOf('/', slash + 1)) {
        if (::mkdir(bytes.left(slash).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// A link inside `folder` to the file at `path`, named by the path as it is
// shown. Another file shown the same way gets the next free "/2", "/3"...
// in front of it (its link, or a folder on its way, is taken).
std::optional<QString> linkTo(const QString& path, const QString& folder)
{
    const QString shown = displayFileName(path);
    const QByteArray target = nativeFileName(path);
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const QString link = folder + (attempt == 1 ? QString() : u'/' + QString::number(attempt)) + shown;
        if (makeFoldersBetween(folder, link)
            && ::symlink(target.constData(), nativeFileName(link).constData()) == 0)
            return link;
        if (errno != EEXIST && errno != ENOTDIR)
            return std::nullopt;
    }
    return std::nullopt;
}

// A new folder for one search's links in the private temporary folder.
std::optional<QString> newLinkFolder()
{
    const std::optional<QString> base = tempfolder::privateTemporaryFolder();
    if (!base)
        return std::nullopt;
    QByteArray folder = nativeFileName(*base + QLatin1String(kLinkFolderPrefix)) + "XXXXXX";
    if (!::mkdtemp(folder.data()))
        return std::nullopt;
    return fileNameFromNative(folder);
}

} // namespace

void nameFilesForResults(ProjectSearchOutcome& outcome)
{
    for (UnsearchedFile& file : outcome.unsearchedFiles)
        file.path = displayFileName(file.path);
    std::optional<std::optional<QString>> folder; // made for the first such file
    std::map<QString, QString> named; // a file's matches share one link
    for (ProjectSearchMatch& match : outcome.matches) {
        if (!hasNonUtf8Bytes(match.path))
            continue;
        auto known = named.find(match.path);
        if (known == named.end()) {
            if (!folder)
                folder = newLinkFolder();
            const std::optional<QString> link = *folder ? linkTo(match.path, **folder) : std::nullopt;
            known = named.emplace(match.path, link ? *link : displayFileName(match.path)).first;
        }
        match.path = known->second;
    }
}

std::optional<QString> searchResultLinkTarget(const QString& path)
{
    const std::optional<QString> base = tempfolder::privateTemporaryFolder();
    if (!base || !path.startsWith(*base + QLatin1String(kLinkFolderPrefix)))
        return std::nullopt;
    const QByteArray link = nativeFileName(QDir::cleanPath(path));
    struct stat info;
    if (::lstat(link.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
        return std::nullopt;
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlink(link.constData(), target.data(), size_t(target.size()));
    if (length <= 0 || length >= target.size())
        return std::nullopt;
    target.truncate(length);
    // Only what this program links: an absolute path that is not UTF-8.
    const QString file = fileNameFromNative(target);
    if (!file.startsWith(QLatin1Char('/')) || !hasNonUtf8Bytes(file))
        return std::nullopt;
    return file;
}

std::string_view ShownBlocks::of(const ShownFiles& shown, size_t index) const
{
    if (isRemade[index])
        return remade[index];
    const FoundFile& file = shown.files[shown.shown[index].file];
    return counts[index] > 0
        ? std::string_view(file.blocks).substr(0, file.blockEnds[size_t(counts[index]) - 1])
        : std::string_view();
}

ShownBlocks blocksOfShownFiles(const ShownFiles& shown, const ProjectMatcher& matcher,
    const std::vector<std::unique_ptr<ProjectFileReader>>& readers, const std::atomic<bool>* cancelled)
{
    const size_t count = shown.shown.size();
    ShownBlocks blocks {
        std::vector<std::string>(count), std::vector<bool>(count, false), std::vector<qsizetype>(count, 0)};
    std::vector<size_t> toRemake;
    for (size_t i = 0; i < count; ++i) {
        const FoundFile& file = shown.files[shown.shown[i].file];
        const qsizetype taken = shown.shown[i].matches;
        if (shown.named.matches[i].path == file.path && qsizetype(file.blockEnds.size()) >= taken) {
            blocks.counts[i] = taken;
        } else {
            toRemake.push_back(i);
            blocks.isRemade[i] = true;
        }
    }
    std::atomic<size_t> next {0};
    workers::runOnNamedThreads(
        kSearchThreadName, int(std::min<size_t>(toRemake.size(), readers.size())), [&](int thread) {
            for (size_t k = next++; k < toRemake.size() && !(cancelled && cancelled->load()); k = next++) {
                const size_t i = toRemake[k];
                blocks.remade[i]
                    = resultBlocks(shown.files[shown.shown[i].file], shown.named.matches[i].path.toUtf8(),
                        shown.shown[i].matches, matcher, *readers[size_t(thread)], blocks.counts[i]);
            }
        });
    return blocks;
}

ProjectSearchReport reportOfShownFiles(
    const ShownFiles& shown, const ShownBlocks& blocks, const QString& query, const QString& locationText)
{
    ProjectSearchReport report;
    size_t bytes = 0;
    for (size_t i = 0; i < shown.shown.size(); ++i) {
        report.matchCount += int(blocks.counts[i]);
        report.fileCount += blocks.counts[i] > 0 ? 1 : 0;
        bytes += blocks.of(shown, i).size() + 1;
    }
    report.unsearchedCount = int(shown.named.unsearchedFiles.size());
    // The blocks are UTF-8 already: the text is made as the file's bytes.
    report.text = encodeUtf8(summaryText(report.matchCount, report.fileCount, shown.dropped,
        shown.named.unsearchedFiles, query, locationText));
    report.text.reserve(report.text.size() + qsizetype(bytes));
    for (size_t i = 0; i < shown.shown.size(); ++i) {
        const std::string_view fileBlocks = blocks.of(shown, i);
        if (fileBlocks.empty())
            continue;
        report.text.append('\n');
        report.text.append(fileBlocks.data(), qsizetype(fileBlocks.size()));
    }
    return report;
}

std::optional<QString> writeSearchResultsFile(const QString& text)
{
    return writeSearchResultsFileUtf8(encodeUtf8(text));
}

std::optional<QString> writeSearchResultsFileUtf8(const QByteArray& bytes)
{
    // Searches write their files from their own threads; numbers are taken
    // one writer at a time, so names never collide.
    static std::mutex counterLock;
    static int searchResultsFileCounter = 0;
    const std::lock_guard<std::mutex> guard(counterLock);
    return tempfolder::writeNumberedFile(
        QStringLiteral("find-results-"), QStringLiteral(".txt"), bytes, searchResultsFileCounter);
}
} // namespace projectsearch
