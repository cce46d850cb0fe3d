// Project-wide find; see the header.
#include "workspace/ProjectSearch.h"

#include "editor/find/FindOperations.h"
#include "text/GraphemeClusters.h"
#include "text/NativeFileNames.h"
#include "text/TempFolder.h"
#include "text/Utf8.h"
#include "text/ThreadNames.h"
#include "text/Workers.h"
#include "workspace/ProjectFileEnumeration.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <new>

#include <fcntl.h>
#include <fnmatch.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace projectsearch
{
namespace
{

// The helper threads of a search.
constexpr const char* kSearchThreadName = workers::threads::kProjectSearch;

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

// The first `count` user-perceived characters of `line`, or nothing when it
// has no more than that many (a boundary at the text's end is taken as the
// end).
std::optional<qsizetype> graphemeCut(const QString& line, int count)
{
    qsizetype cut = 0;
    for (int seen = 0; seen < count && cut < line.size(); ++seen)
        cut = graphemes::nextBoundary(line, cut);
    if (cut >= line.size())
        return std::nullopt;
    return cut;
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
    const QByteArray name = nativeFileName(fileName);
    return std::any_of(patterns.begin(), patterns.end(), [&](const QString& pattern) {
        return fnmatch(QFile::encodeName(pattern).constData(), name.constData(), 0) == 0;
    });
}

QList<QUrl> searchableProjectFiles(const QList<QUrl>& roots, const QStringList& patterns, qsizetype fileLimit,
    const std::atomic<bool>* cancelled)
{
    QList<QUrl> files = enumerateProjectFiles(roots, fileLimit, cancelled);
    if (patterns.isEmpty())
        return files;
    files.removeIf([&](const QUrl& file) {
        const QString path = file.toLocalFile();
        return !fileNameMatchesPatterns(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1), patterns);
    });
    return files;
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
    if (const std::optional<qsizetype> cut = graphemeCut(line, kContextLineLength)) {
        line.truncate(*cut);
        line.append(QChar(0x2026));
    }
    return line;
}

ProjectFileReader::ProjectFileReader(const ProjectMatcher& matcher)
    : scratch(matcher)
{
}

ProjectFileReader::Buffer ProjectFileReader::allocate(size_t bytes)
{
    // A large buffer gets its pages a read piece at a time (see read), so
    // that a stopped search never waits for a whole large file's memory.
    const int populate = bytes <= kPopulatedAtOnce ? MAP_POPULATE : 0;
    void* data
        = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | populate, -1, 0);
    if (data == MAP_FAILED)
        return Buffer(nullptr, ReadBufferRelease {0});
    return Buffer(static_cast<char*>(data), ReadBufferRelease {bytes});
}

void ReadBufferRelease::operator()(char* data) const
{
    ::munmap(data, bytes);
}

bool ProjectFileReader::reserve(size_t bytes)
{
    // A buffer grown for a large file is not kept for the next one.
    constexpr size_t kKeptCapacity = 4 * 1024 * 1024;
    if (bytes <= capacity && capacity <= std::max(bytes, kKeptCapacity))
        return true;
    // Grown at least twofold, so that a run of ever larger files does not
    // take fresh memory (and its page faults) for each of them.
    const size_t allocated = std::max<size_t>({bytes, 256 * 1024,
        capacity < kKeptCapacity && bytes <= kKeptCapacity ? std::min(capacity * 2, kKeptCapacity) : 0});
    buffer.reset();
    buffer = allocate(allocated);
    capacity = buffer ? allocated : 0;
    return bool(buffer);
}

ProjectFileReader::Read ProjectFileReader::read(const QString& path)
{
    return read(nativeFileName(path).constData());
}

ProjectFileReader::Read ProjectFileReader::read(const char* nativePath)
{
    size = 0;
    // Non-blocking, so that opening a pipe never waits for a writer; a pipe
    // or device is then passed over as not a regular file.
    const int fd = ::open(nativePath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return Read::skipped;
    const auto done = [fd](Read read) {
        ::close(fd);
        return read;
    };
    struct stat info {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return done(Read::skipped);
    if (info.st_size > kLargestSearchedFile)
        return done(Read::tooLarge);
    // The file is read as far as its size when it was opened, without a
    // further call to find its end; one that tells no size (as files of
    // /proc do) is read to its end, as long as it stays within the limit.
    if (!reserve(size_t(info.st_size) + 1))
        return done(Read::skipped);
    const size_t expected = size_t(info.st_size);
    for (;;) {
        if (expected > 0 && size >= expected)
            break;
        if (size == capacity) {
            if (qint64(capacity) > kLargestSearchedFile)
                return done(Read::tooLarge);
            // Growing keeps what was read.
            const size_t grown = std::min<size_t>(capacity * 2, size_t(kLargestSearchedFile) + 1);
            Buffer larger = allocate(grown);
            if (!larger)
                return done(Read::skipped);
            std::memcpy(larger.get(), buffer.get(), size);
            buffer = std::move(larger);
            capacity = grown;
        }
        if (cancelled && cancelled->load(std::memory_order_relaxed)) {
            size = 0;
            return done(Read::skipped);
        }
        const size_t piece = std::min(capacity - size, kReadPiece);
        // Pages in place before the read, as MAP_POPULATE puts them for
        // smaller buffers (a kernel without this leaves them to the read).
        if (capacity > kPopulatedAtOnce)
            ::madvise(buffer.get() + size, piece, MADV_POPULATE_WRITE);
        const ssize_t got = ::read(fd, buffer.get() + size, piece);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            size = 0;
            return done(Read::skipped);
        }
        if (got == 0)
            break;
        size += size_t(got);
    }
    return done(Read::ok);
}

bool ProjectFileReader::holdsText() const
{
    // Both a window at a time with a flag, so that a stopped search does not
    // go on through the rest of a large file.
    const std::string_view all = bytes();
    if (!cancelled)
        return std::memchr(all.data(), 0, all.size()) == nullptr && isValidUtf8(all);
    for (size_t at = 0; at < all.size(); at += ProjectMatcher::kCancelCheckBytes) {
        const size_t length = std::min(all.size() - at, ProjectMatcher::kCancelCheckBytes);
        if (std::memchr(all.data() + at, 0, length) != nullptr || cancelled->load(std::memory_order_relaxed))
            return false;
    }
    return isValidUtf8(all, cancelled).value_or(false);
}

void forEachFileInParallel(qsizetype count, const ProjectMatcher& matcher,
    const std::function<bool(qsizetype index, ProjectFileReader& reader)>& work,
    const std::atomic<bool>* cancelled)
{
    std::atomic<qsizetype> next {0};
    std::atomic<bool> stop {false};
    const int threads = int(std::min<qsizetype>(count, workers::coreCount()));
    workers::runOnNamedThreads(kSearchThreadName, threads, [&](int) {
        ProjectFileReader reader(matcher);
        reader.cancelled = cancelled;
        while (!stop.load(std::memory_order_relaxed)
            && !(cancelled && cancelled->load(std::memory_order_relaxed))) {
            const qsizetype index = next.fetch_add(1, std::memory_order_relaxed);
            if (index >= count)
                return;
            if (!work(index, reader))
                stop = true;
        }
    });
}

namespace
{

// The lines around matches of one file's bytes, found as the matches come
// in text order: only the starts of the lines still needed are kept, so a
// file of many lines costs no table of them.
class LineCursor
{
public:
    explicit LineCursor(std::string_view text)
        : text(text)
    {
    }

    // The 1-based number of the line holding `offset`; lines before five
    // lines above it are forgotten.
    int lineOf(size_t offset)
    {
        while (!atEnd && starts.back() <= offset) {
            if (starts.size() > size_t(kContextLines) + 1) {
                starts.pop_front();
                ++firstNumber;
            }
            scanNextBreak();
        }
        const auto after = std::upper_bound(starts.begin(), starts.end(), offset);
        const int line = firstNumber + int(after - starts.begin()) - 1;
        while (firstNumber < line - kContextLines) {
            starts.pop_front();
            ++firstNumber;
        }
        return line;
    }

    // Context lines of the line `line` (the last lineOf).
    std::vector<ProjectSearchContextLine> contextOf(int line)
    {
        std::vector<ProjectSearchContextLine> lines;
        forEachContextLine(line, [&](int number, std::string_view text) {
            lines.push_back({number, displayLineText(text)});
        });
        return lines;
    }
    // The same as `visit(number, bytes)` for each, the bytes without the
    // line's break.
    template <typename Visit> void forEachContextLine(int line, Visit visit)
    {
        while (!atEnd && lastNumber() < line + kContextLines + 1)
            scanNextBreak();
        const int last = std::min(lastNumber(), line + kContextLines);
        for (int number = std::max(firstNumber, line - kContextLines); number <= last; ++number)
            visit(number, lineBytes(number));
    }

private:
    int lastNumber() const { return firstNumber + int(starts.size()) - 1; }

    // Finds the break after the last known line start and records the start
    // of the line after it; a break that ends the text starts no line.
    void scanNextBreak()
    {
        const auto* s = reinterpret_cast<const unsigned char*>(text.data());
        const size_t n = text.size();
        size_t i = scanned;
        while (i < n) {
            // Up to the next byte that may begin another kind of break, only
            // a line feed ends a line: found at memchr's pace.
            const size_t plainEnd = std::min(nextOtherBreakByte(i), n);
            if (const void* feed = std::memchr(s + i, '\n', plainEnd - i)) {
                recordBreakEnd(size_t(static_cast<const unsigned char*>(feed) - s) + 1);
                return;
            }
            i = plainEnd;
            if (i >= n)
                break;
            const unsigned char c = s[i];
            size_t end = 0;
            if (c == '\r')
                end = i + 1 < n && s[i + 1] == '\n' ? i + 2 : i + 1;
            else if (c == 0xC2 && i + 1 < n && s[i + 1] == 0x85)
                end = i + 2; // NEL
            else if (c == 0xE2 && i + 2 < n && s[i + 1] == 0x80 && (s[i + 2] == 0xA8 || s[i + 2] == 0xA9))
                end = i + 3; // LS, PS
            if (end > 0) {
                recordBreakEnd(end);
                return;
            }
            ++i;
        }
        scanned = n;
        atEnd = true;
    }

    void recordBreakEnd(size_t end)
    {
        scanned = end;
        if (end < text.size())
            starts.push_back(end);
        else
            atEnd = true;
    }

    // The first offset at or after `from` holding CR or the lead byte of
    // NEL, LS or PS (C2, E2); each byte's next place is looked for only once
    // the scan has passed the last, so a text costs one pass per byte kind.
    size_t nextOtherBreakByte(size_t from)
    {
        constexpr unsigned char kinds[] = {'\r', 0xC2, 0xE2};
        size_t nearest = text.size();
        for (size_t k = 0; k < std::size(kinds); ++k) {
            if (!otherKnown[k] || nextOther[k] < from) {
                const void* at = std::memchr(text.data() + from, kinds[k], text.size() - from);
                nextOther[k] = at ? size_t(static_cast<const char*>(at) - text.data()) : text.size();
                otherKnown[k] = true;
            }
            nearest = std::min(nearest, nextOther[k]);
        }
        return nearest;
    }

    // A line's bytes without the line breaks at its end.
    std::string_view lineBytes(int number) const
    {
        const size_t index = size_t(number - firstNumber);
        const size_t start = starts[index];
        size_t end = index + 1 < starts.size() ? starts[index + 1] : text.size();
        const auto* s = reinterpret_cast<const unsigned char*>(text.data());
        while (end > start) {
            if (s[end - 1] == '\n' || s[end - 1] == '\r')
                end -= 1;
            else if (end - start >= 2 && s[end - 2] == 0xC2 && s[end - 1] == 0x85)
                end -= 2;
            else if (end - start >= 3 && s[end - 3] == 0xE2 && s[end - 2] == 0x80
                && (s[end - 1] == 0xA8 || s[end - 1] == 0xA9))
                end -= 3;
            else
                break;
        }
        return text.substr(start, end - start);
    }

    std::string_view text;
    std::deque<size_t> starts {0};
    int firstNumber = 1; // the number of the line starting at starts.front()
    size_t scanned = 0; // breaks before this offset are known
    bool atEnd = false;
    // Where each of CR, C2 and E2 next occurs at or after the scan (the
    // text's size when it does not); unknown until first asked.
    size_t nextOther[3] = {0, 0, 0};
    bool otherKnown[3] = {false, false, false};
};

// One project file's part of a search.
struct FileMatches {
    qsizetype count = 0; // matches found (the search stops one past what it needs)
    std::vector<ProjectSearchMatch> matches; // the first of them, with their context
    std::optional<UnsearchedReason> unsearched;
};

FileMatches searchFile(const QString& path, const ProjectMatcher& matcher, ProjectFileReader& reader,
    qsizetype needed, const std::atomic<bool>* cancelled)
{
    FileMatches file;
    switch (reader.read(path)) {
    case ProjectFileReader::Read::skipped:
        return file;
    case ProjectFileReader::Read::tooLarge:
        file.unsearched = UnsearchedReason::tooLarge;
        return file;
    case ProjectFileReader::Read::ok:
        break;
    }
    const std::string_view bytes = reader.bytes();
    // Plain queries run on any bytes; only a file with a match needs to be
    // looked at as text.
    if (matcher.needsValidText() && !reader.holdsText())
        return file;
    std::vector<size_t> starts;
    const ProjectMatcher::Scan scan
        = matcher.forEachMatch(bytes, reader.scratch, [&](const ProjectMatcher::Match& match) {
              starts.push_back(match.start());
              return qsizetype(starts.size()) <= needed
                  && !(cancelled && cancelled->load(std::memory_order_relaxed));
          },
              cancelled);
    if (!matcher.needsValidText() && !starts.empty() && !reader.holdsText())
        return file;
    if (scan == ProjectMatcher::Scan::tooComplex)
        file.unsearched = UnsearchedReason::tooComplex;
    file.count = qsizetype(starts.size());
    LineCursor lines(bytes);
    const size_t shown = std::min<size_t>(starts.size(), size_t(std::max<qsizetype>(needed, 0)));
    for (size_t i = 0; i < shown; ++i) {
        ProjectSearchMatch found;
        found.path = path;
        found.line = lines.lineOf(starts[i]);
        found.contextLines = lines.contextOf(found.line);
        file.matches.push_back(std::move(found));
    }
    return file;
}

// Sums of match counts over the files searched so far, by file index.
class CountTree
{
public:
    explicit CountTree(qsizetype size)
        : sums(size_t(size) + 1, 0)
    {
    }
    void add(qsizetype index, qsizetype value)
    {
        for (size_t i = size_t(index) + 1; i < sums.size(); i += i & (~i + 1))
            sums[i] += value;
    }
    qsizetype sumBefore(qsizetype index) const
    {
        qsizetype sum = 0;
        for (size_t i = size_t(index); i > 0; i -= i & (~i + 1))
            sum += sums[i];
        return sum;
    }

private:
    std::vector<qsizetype> sums;
};

} // namespace

QString displayLineText(std::string_view line)
{
    // Only as much of a long line is decoded as its first characters need.
    constexpr size_t kFirstPiece = 64 * 1024;
    size_t take = std::min(line.size(), kFirstPiece);
    for (;;) {
        while (take < line.size() && take > 0 && (static_cast<unsigned char>(line[take]) & 0xC0) == 0x80)
            --take;
        QString text = decodeUtf8Leniently(QByteArrayView(line.data(), qsizetype(take))).text;
        const bool whole = take == line.size();
        if (whole && text.size() <= kContextLineLength)
            return text;
        const std::optional<qsizetype> cut = graphemeCut(text, kContextLineLength);
        if (cut) {
            // Boundaries before the end of a piece do not depend on what
            // follows it, so a cut inside the piece is the line's own.
            text.truncate(*cut);
            text.append(QChar(0x2026));
            return text;
        }
        if (whole)
            return text;
        take = std::min(line.size(), take * 2);
    }
}

ProjectSearchOutcome searchProjectFiles(
    const QList<QUrl>& files, const ProjectMatcher& matcher, int limit, SearchControl* control)
{
    const std::atomic<bool>* cancelled = control ? &control->cancelled : nullptr;
    const qsizetype maximum = std::max(limit, 0);
    const qsizetype count = files.size();
    std::vector<FileMatches> results(static_cast<size_t>(count));
    std::mutex lock;
    CountTree counted(count);
    qsizetype prefixEnd = 0; // the files before it are all searched
    qsizetype prefixMatches = 0;
    std::vector<bool> finished(size_t(count), false);
    forEachFileInParallel(count, matcher, [&](qsizetype index, ProjectFileReader& reader) {
        qsizetype before = 0;
        {
            const std::lock_guard<std::mutex> guard(lock);
            // Once the files up to here hold more than the limit, the rest
            // cannot change the outcome.
            if (prefixMatches > maximum)
                return false;
            before = counted.sumBefore(index);
        }
        if (control) {
            if (control->cancelled.load(std::memory_order_relaxed))
                return false;
            const qsizetype started = ++control->filesStarted;
            if (control->onFileStarted)
                control->onFileStarted(started);
        }
        // At most the matches the limit can still take from this file, and
        // one more to know whether any were dropped.
        const qsizetype needed = maximum - before;
        FileMatches file;
        if (needed >= 0)
            file
                = searchFile(QDir::cleanPath(files[index].toLocalFile()), matcher, reader, needed, cancelled);
        const std::lock_guard<std::mutex> guard(lock);
        counted.add(index, file.count);
        results[size_t(index)] = std::move(file);
        finished[size_t(index)] = true;
        while (prefixEnd < count && finished[size_t(prefixEnd)])
            prefixMatches += results[size_t(prefixEnd++)].count;
        return prefixMatches <= maximum;
    },
        cancelled);

    ProjectSearchOutcome outcome;
    for (qsizetype index = 0; index < count && !outcome.droppedMatches; ++index) {
        const FileMatches& file = results[size_t(index)];
        if (file.unsearched)
            outcome.unsearchedFiles.push_back(
                {QDir::cleanPath(files[index].toLocalFile()), *file.unsearched});
        for (qsizetype i = 0; i < file.count; ++i) {
            if (qsizetype(outcome.matches.size()) >= maximum) {
                // The files after the limit are only looked at for one
                // further match, so the results never claim to be complete
                // when they are not.
                outcome.droppedMatches = true;
                break;
            }
            if (i == 0)
                ++outcome.fileCount;
            outcome.matches.push_back(file.matches[size_t(i)]);
        }
    }
    return outcome;
}

namespace
{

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

namespace
{

// A file of a search run that either matched or could not be searched.
struct FoundFile {
    QString path;
    QByteArray nativePath;
    qsizetype count = 0; // matches, at most one past the limit
    std::optional<UnsearchedReason> unsearched;
    // The blocks of its first matches (up to the limit) under its path as
    // it is, made from the bytes the search read, and where each ends.
    std::string blocks;
    std::vector<size_t> blockEnds;
};

// The files found so far in results order, and the point past which no file
// can change the results: the file where the matches before it and its own
// first exceed the limit.
class FoundFiles
{
public:
    FoundFiles(qsizetype limit, int threads)
        : limit(limit)
        , seen(size_t(threads))
    {
    }

    // Whether the file at `nativePath` sorts past the cut, so need not be
    // searched (known only for paths the order compares as bytes). Asked
    // for every file the walk finds: each thread compares with its own copy
    // of the cut, taken again only when the cut has moved.
    bool isPastCut(int thread, std::string_view nativePath)
    {
        const std::string* cut = cutSeenBy(thread);
        if (!cut)
            return false;
        const std::optional<int> order = paths.compareBytes(nativePath, *cut);
        return order && *order > 0;
    }

    // The same for every file in the folder at `nativePath`, asked before
    // it is listed: once the cut is known, most of the project's folders
    // need not be listed at all.
    bool isFolderPastCut(int thread, std::string_view nativePath)
    {
        const std::string* cut = cutSeenBy(thread);
        return cut && paths.everyPathUnderSortsAfter(nativePath, *cut);
    }

    // The matches known so far in the files that sort before `path`: the
    // matches of the file at `path` that can still be shown are at most the
    // limit less these.
    qsizetype matchesBefore(const QString& path)
    {
        // Asked at every matching file's first match, under the lock: a
        // path comparison costs far more than adding up the counts.
        const std::lock_guard<std::mutex> guard(lock);
        const auto end = std::lower_bound(files.begin(), files.end(), path,
            [&](const FoundFile& file, const QString& p) { return paths.compare(file.path, p) < 0; });
        qsizetype before = 0;
        for (auto file = files.begin(); file != end; ++file)
            before += file->count;
        return before;
    }

    void add(FoundFile&& file)
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (cut >= 0 && paths.compare(file.path, files[size_t(cut)].path) >= 0)
            return;
        const qsizetype count = file.count;
        const auto at = std::upper_bound(files.begin(), files.end(), file,
            [&](const FoundFile& a, const FoundFile& b) { return paths.compare(a.path, b.path) < 0; });
        const qsizetype insertedAt = at - files.begin();
        files.insert(at, std::move(file));
        throughCut += count;
        if (cut >= 0)
            cut += insertedAt <= cut ? 1 : 0;
        else if (throughCut > limit)
            cut = qsizetype(files.size()) - 1;
        else
            return;
        // The cut moves back while the files before it hold more than the
        // limit on their own; the files past it are of no use.
        while (cut > 0 && throughCut - files[size_t(cut)].count > limit) {
            throughCut -= files[size_t(cut)].count;
            --cut;
        }
        files.erase(files.begin() + cut + 1, files.end());
        const QByteArray& path = files[size_t(cut)].nativePath;
        cutPath.assign(path.constData(), size_t(path.size()));
        cutVersion.fetch_add(1, std::memory_order_release);
    }

    // The thread's copy of the cut path, taken again when the cut has
    // moved; none while there is no cut.
    const std::string* cutSeenBy(int thread)
    {
        const uint64_t version = cutVersion.load(std::memory_order_acquire);
        if (version == 0)
            return nullptr;
        SeenCut& mine = seen[size_t(thread)];
        if (mine.version != version) {
            const std::lock_guard<std::mutex> guard(lock);
            mine.path = cutPath;
            mine.version = cutVersion.load(std::memory_order_relaxed);
        }
        return &mine.path;
    }

    std::vector<FoundFile> take()
    {
        const std::lock_guard<std::mutex> guard(lock);
        return std::move(files);
    }

private:
    const qsizetype limit;
    const ProjectPathOrder paths;
    std::mutex lock;
    std::vector<FoundFile> files; // in results order
    qsizetype cut = -1; // index of the cut file, when there is one
    qsizetype throughCut = 0; // matches in the files up to the cut, or in all without one
    std::string cutPath;
    std::atomic<uint64_t> cutVersion {0}; // 0 while there is no cut
    struct alignas(64) SeenCut {
        uint64_t version = 0;
        std::string path;
    };
    std::vector<SeenCut> seen; // by thread
};

// Appends the block of the match starting at `matchStart` to a file's
// blocks: "header:LINE:", then its context lines, each ending with a line
// break; blocks are apart by an empty line.
void appendResultBlock(std::string& out, std::string_view header, LineCursor& lines, size_t matchStart)
{
    const int line = lines.lineOf(matchStart);
    if (!out.empty())
        out += '\n';
    out.append(header);
    out += ':';
    out += std::to_string(line);
    out += ":\n";
    char number[32];
    lines.forEachContextLine(line, [&](int contextNumber, std::string_view text) {
        const int length = std::snprintf(
            number, sizeof number, "%c%6d: ", contextNumber == line ? '>' : ' ', contextNumber);
        out.append(number, size_t(length));
        // A line of up to the cut's length in bytes cannot need cutting.
        if (text.size() <= size_t(kContextLineLength))
            out.append(text);
        else
            out += displayLineText(text).toStdString();
        out += '\n';
    });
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

ProjectSearchReport runProjectSearch(const SearchLocation& place, const ProjectMatcher& matcher,
    const QString& query, const QString& locationText, int limit, SearchControl* control, qsizetype fileLimit)
{
    const std::atomic<bool>* cancelled = control ? &control->cancelled : nullptr;
    const auto isCancelled = [cancelled] { return cancelled && cancelled->load(std::memory_order_relaxed); };
    ProjectSearchReport report;
    if (isCancelled()) {
        report.cancelled = true;
        return report;
    }
    const qsizetype maximum = std::max(limit, 0);
    const int threads = workers::coreCount();
    std::vector<std::unique_ptr<ProjectFileReader>> readers;
    for (int i = 0; i < threads; ++i) {
        readers.push_back(std::make_unique<ProjectFileReader>(matcher));
        readers.back()->cancelled = cancelled;
    }
    std::vector<QByteArray> patterns;
    for (const QString& pattern : place.patterns)
        patterns.push_back(QFile::encodeName(pattern));

    // Every file is searched as the walk finds it, for at most one match
    // past the limit; files sorting past the cut are passed over.
    FoundFiles found(maximum, threads);
    const bool complete = walkProjectFiles(
        place.roots, fileLimit, threads,
        [&](int thread, const QByteArray& path) {
            if (isCancelled())
                return;
            if (!patterns.empty()) {
                const char* name = path.constData() + path.lastIndexOf('/') + 1;
                if (std::none_of(patterns.begin(), patterns.end(), [&](const QByteArray& pattern) {
                        return fnmatch(pattern.constData(), name, 0) == 0;
                    }))
                    return;
            }
            if (found.isPastCut(thread, std::string_view(path.constData(), size_t(path.size()))))
                return;
            if (control) {
                const qsizetype started = ++control->filesStarted;
                if (control->onFileStarted)
                    control->onFileStarted(started);
            }
            ProjectFileReader& reader = *readers[size_t(thread)];
            FoundFile file;
            switch (reader.read(path.constData())) {
            case ProjectFileReader::Read::skipped:
                return;
            case ProjectFileReader::Read::tooLarge:
                file.unsearched = UnsearchedReason::tooLarge;
                break;
            case ProjectFileReader::Read::ok: {
                if (matcher.needsValidText() && !reader.holdsText())
                    return;
                // The blocks are made as the matches are found, as many as
                // the files found before it leave room for, so a file shown
                // is read once; one whose path is shown otherwise (not
                // UTF-8) is read again once its name is known.
                const std::string_view bytes = reader.bytes();
                const std::string_view header(path.constData(), size_t(path.size()));
                LineCursor lines(bytes);
                qsizetype room = -1; // known at the first match
                if (matcher.forEachMatch(bytes, reader.scratch,
                        [&](const ProjectMatcher::Match& match) {
                            if (++file.count > maximum)
                                return false;
                            if (room < 0) {
                                file.path = fileNameFromNative(path);
                                room = maximum - found.matchesBefore(file.path);
                            }
                            if (file.count <= room) {
                                appendResultBlock(file.blocks, header, lines, match.start());
                                file.blockEnds.push_back(file.blocks.size());
                            }
                            return !isCancelled();
                        },
                        cancelled)
                    == ProjectMatcher::Scan::tooComplex)
                    file.unsearched = UnsearchedReason::tooComplex;
                if (!matcher.needsValidText() && file.count > 0 && !reader.holdsText())
                    return;
                break;
            }
            }
            if (file.count == 0 && !file.unsearched)
                return;
            file.nativePath = path;
            if (file.path.isEmpty())
                file.path = fileNameFromNative(path);
            found.add(std::move(file));
        },
        cancelled,
        [&](int thread, const QByteArray& folder) {
            return found.isFolderPastCut(thread, std::string_view(folder.constData(), size_t(folder.size())));
        });
    if (isCancelled()) {
        report.cancelled = true;
        return report;
    }
    if (!complete) {
        // More files than the limit: the first of them in walk order are
        // for the enumeration to say. Both steps stop at the flag.
        ProjectSearchOutcome outcome
            = searchProjectFiles(searchableProjectFiles(place.roots, place.patterns, fileLimit, cancelled),
                matcher, limit, control);
        if (isCancelled()) {
            report.cancelled = true;
            return report;
        }
        nameFilesForResults(outcome);
        report.text = encodeUtf8(formatSearchResults(outcome, query, locationText));
        report.matchCount = int(outcome.matches.size());
        report.fileCount = outcome.fileCount;
        report.unsearchedCount = int(outcome.unsearchedFiles.size());
        return report;
    }

    // The files shown, in order, with the matches each shows.
    const std::vector<FoundFile> files = found.take();
    struct Shown {
        const FoundFile* file;
        qsizetype matches;
    };
    std::vector<Shown> shown;
    ProjectSearchOutcome named; // one match per shown file, for the names
    bool dropped = false;
    qsizetype matchCount = 0;
    for (const FoundFile& file : files) {
        if (dropped)
            break;
        if (file.unsearched)
            named.unsearchedFiles.push_back({file.path, *file.unsearched});
        const qsizetype taken = std::min(file.count, maximum - matchCount);
        dropped = taken < file.count;
        if (taken > 0) {
            shown.push_back({&file, taken});
            named.matches.push_back({file.path, 0, {}});
            matchCount += taken;
        }
    }
    nameFilesForResults(named);

    // The blocks made as the files were searched are cut to the matches
    // shown; a file named otherwise has its blocks made again, on all cores.
    std::vector<std::string_view> blocks(shown.size());
    std::vector<std::string> remade(shown.size());
    std::vector<qsizetype> blockCounts(shown.size(), 0);
    std::vector<size_t> toRemake;
    for (size_t i = 0; i < shown.size(); ++i) {
        const FoundFile& file = *shown[i].file;
        const qsizetype taken = shown[i].matches;
        if (named.matches[i].path == file.path && qsizetype(file.blockEnds.size()) >= taken) {
            blocks[i] = std::string_view(file.blocks).substr(0, file.blockEnds[size_t(taken) - 1]);
            blockCounts[i] = taken;
        } else {
            toRemake.push_back(i);
        }
    }
    std::atomic<size_t> next {0};
    workers::runOnNamedThreads(
        kSearchThreadName, int(std::min<size_t>(toRemake.size(), size_t(threads))), [&](int thread) {
            for (size_t k = next++; k < toRemake.size() && !isCancelled(); k = next++) {
                const size_t i = toRemake[k];
                remade[i] = resultBlocks(*shown[i].file, named.matches[i].path.toUtf8(), shown[i].matches,
                    matcher, *readers[size_t(thread)], blockCounts[i]);
                blocks[i] = remade[i];
            }
        });
    if (isCancelled()) {
        report.cancelled = true;
        return report;
    }
    // A file read again that changed since it was searched shows what it
    // holds now.
    report.matchCount = 0;
    report.fileCount = 0;
    size_t bytes = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        report.matchCount += int(blockCounts[i]);
        report.fileCount += blockCounts[i] > 0 ? 1 : 0;
        bytes += blocks[i].size() + 1;
    }
    report.unsearchedCount = int(named.unsearchedFiles.size());
    // The blocks are UTF-8 already: the text is made as the file's bytes.
    report.text = encodeUtf8(summaryText(
        report.matchCount, report.fileCount, dropped, named.unsearchedFiles, query, locationText));
    report.text.reserve(report.text.size() + qsizetype(bytes));
    for (const std::string_view fileBlocks : blocks) {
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
