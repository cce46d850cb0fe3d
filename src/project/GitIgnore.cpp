// .gitignore rules, files and the shared cache; see GitIgnore.h.
#include "project/GitIgnore.h"

#include "text/NativeFileNames.h"
#include "text/StandardizedPaths.h"

#include <QDir>

#include <algorithm>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr int kMaximumUpwardSteps = 128;

// Spaces, tabs and the other Unicode spaces, but no line breaks.
bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimmedBlanks(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
}

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// The length of the character at `i`: a surrogate pair counts as one.
qsizetype characterLength(QStringView text, qsizetype i)
{
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return 2;
    return 1;
}

// The file's bytes, read by its name's bytes; none when it cannot be read.
std::optional<QByteArray> readWholeFile(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    ::close(fd);
    return bytes;
}

QString escapedLiteral(QStringView character)
{
    return QRegularExpression::escape(character);
}

// Appends the class starting at the "[" at `open`; returns the position after
// it, or -1 when there is no closing "]" or the class is empty.
qsizetype appendCharacterClass(QStringView glob, qsizetype open, QString& out)
{
    qsizetype i = open + 1;
    QString classText;
    if (i < glob.size() && (glob[i] == u'!' || glob[i] == u'^')) {
        classText += u'^';
        ++i;
    }
    for (; i < glob.size(); ++i) {
        const QChar c = glob[i];
        if (c == u']') {
            if (classText.isEmpty())
                return -1;
            // A class never matches the folder separator, negated or not.
            out += QStringLiteral("(?!/)[") + classText + u']';
            return i + 1;
        }
        if (c == u'\\')
            classText += QStringLiteral("\\\\");
        else
            classText += c;
    }
    return -1;
}

} // namespace

QString GitIgnoreRule::translateGlob(QStringView glob, bool matchedAfterLiteralPrefix)
{
    QString out;
    bool sawWildcard = false;
    qsizetype i = 0;
    while (i < glob.size()) {
        const QChar c = glob[i];
        const bool firstWildcard = !sawWildcard;
        if (c == u'*' || c == u'?' || c == u'[' || c == u'\\')
            sawWildcard = true;
        if (c == u'*') {
            // A run of stars crosses folders only as a whole component:
            // "**/" at the start or after a "/", or "/**" at the end. Any
            // other run is one ordinary star.
            qsizetype end = i;
            while (end < glob.size() && glob[end] == u'*')
                ++end;
            const bool run = end - i >= 2;
            const bool startsComponent
                = i == 0 || glob[i - 1] == u'/' || (matchedAfterLiteralPrefix && firstWildcard);
            if (run && startsComponent && end < glob.size() && glob[end] == u'/') {
                out += QStringLiteral("(?:[^/]+/)*");
                i = end + 1;
            } else if (run && startsComponent && end == glob.size()) {
                out += QStringLiteral(".*");
                i = end;
            } else {
                out += QStringLiteral("[^/]*");
                i = end;
            }
        } else if (c == u'?') {
            out += QStringLiteral("[^/]");
            i += 1;
        } else if (c == u'\\') {
            if (i + 1 < glob.size()) {
                const qsizetype length = characterLength(glob, i + 1);
                out += escapedLiteral(glob.sliced(i + 1, length));
                i += 1 + length;
            } else {
                out += escapedLiteral(glob.sliced(i, 1));
                i += 1;
            }
        } else if (c == u'[') {
            const qsizetype next = appendCharacterClass(glob, i, out);
            if (next < 0) {
                out += escapedLiteral(glob.sliced(i, 1));
                i += 1;
            } else {
                i = next;
            }
        } else {
            const qsizetype length = characterLength(glob, i);
            out += escapedLiteral(glob.sliced(i, length));
            i += length;
        }
    }
    return out;
}

std::optional<GitIgnoreRule> GitIgnoreRule::fromLine(QStringView line)
{
    QStringView pattern = trimmedBlanks(line);
    if (pattern.isEmpty() || pattern.startsWith(u'#'))
        return std::nullopt;

    GitIgnoreRule rule;
    if (pattern.startsWith(u'!')) {
        rule.negated = true;
        pattern = pattern.sliced(1);
    }
    if (pattern.startsWith(u"\\#") || pattern.startsWith(u"\\!"))
        pattern = pattern.sliced(1);
    if (pattern.endsWith(u'/')) {
        rule.directoryOnly = true;
        pattern.chop(1);
    }
    if (pattern.isEmpty())
        return std::nullopt;

    const bool containsSlash = pattern.contains(u'/');
    QString prefix;
    if (pattern.startsWith(u'/')) {
        pattern = pattern.sliced(1);
        prefix = QStringLiteral("^");
    } else {
        prefix = containsSlash ? QStringLiteral("^") : QStringLiteral("^(?:.*/)?");
    }

    // Names may hold line breaks: "." must match them, and "\z" is the
    // true end where "$" would also match before a final line feed.
    const auto compiled = [&](QStringView glob) {
        return QRegularExpression(prefix + translateGlob(glob, containsSlash) + QStringLiteral("\\z"),
            QRegularExpression::DotMatchesEverythingOption);
    };
    const QString patternText = pattern.toString();
    rule.matchesBytesOnly = hasNonUtf8Bytes(patternText);
    const bool isASCII
        = std::all_of(pattern.begin(), pattern.end(), [](QChar c) { return c.unicode() < 0x80; });
    // An ASCII pattern reads the same as bytes: one expression serves both.
    if (!rule.matchesBytesOnly)
        rule.regex = compiled(pattern);
    rule.byteRegex = isASCII ? rule.regex : compiled(gitIgnoreBytesText(patternText));
    // Both compile now, so that the shared rule is never compiled lazily
    // from two threads.
    if (!rule.byteRegex.isValid() || (!rule.matchesBytesOnly && !rule.regex.isValid()))
        return std::nullopt;
    return rule;
}

bool GitIgnoreRule::matches(const QString& relativePath) const
{
    const bool asBytes = usesBytesFor(hasNonUtf8Bytes(relativePath));
    return matches(asBytes ? gitIgnoreBytesText(relativePath) : relativePath, asBytes);
}

bool GitIgnoreRule::matches(const QString& relativeText, bool asBytes) const
{
    return (asBytes ? byteRegex : regex).match(relativeText).hasMatch();
}

QString gitIgnoreBytesText(const QString& path)
{
    return QString::fromLatin1(nativeFileName(path));
}

GitIgnoreFile::GitIgnoreFile(const QUrl& folderURL, const QString& text)
    : baseURL(QUrl::fromLocalFile(standardizedFilePath(folderURL)))
{
    m_basePrefix = baseURL.toLocalFile();
    if (!m_basePrefix.endsWith(u'/'))
        m_basePrefix += u'/';

    const QStringView view(text);
    qsizetype start = 0;
    for (qsizetype i = 0; i <= view.size(); ++i) {
        if (i < view.size() && !isLineBreak(view[i]))
            continue;
        if (auto rule = GitIgnoreRule::fromLine(view.sliced(start, i - start)))
            rules.push_back(std::move(*rule));
        start = i + 1;
    }
}

GitIgnoreCache& GitIgnoreCache::shared()
{
    static GitIgnoreCache cache;
    return cache;
}

std::optional<GitIgnoreCache::FileVersion> GitIgnoreCache::versionOfFile(const QString& path)
{
    struct stat info;
    if (::stat(nativeFileName(path).constData(), &info) != 0)
        return std::nullopt;
    // Only a regular file holds rules: opening a FIFO of that name would
    // block the caller (the GUI thread among them) until someone writes.
    if (!S_ISREG(info.st_mode))
        return std::nullopt;
    return FileVersion {info.st_mtim.tv_sec, info.st_mtim.tv_nsec, static_cast<qint64>(info.st_size),
        static_cast<quint64>(info.st_ino)};
}

std::shared_ptr<const GitIgnoreFile> GitIgnoreCache::loadIgnoreFile(const QUrl& folderURL)
{
    QString folder = standardizedFilePath(folderURL);
    if (folder.isEmpty())
        return nullptr;
    const QString path = folder.endsWith(u'/') ? folder + QStringLiteral(".gitignore")
                                               : folder + QStringLiteral("/.gitignore");
    const std::optional<FileVersion> version = versionOfFile(path);
    if (!version)
        return nullptr;
    {
        std::lock_guard guard(lock);
        const auto found = parsedByPath.constFind(path);
        if (found != parsedByPath.cend() && found->modified == *version)
            return found->file;
    }

    // Read and parse outside the lock; two threads may parse the same file,
    // and the later store wins.
    const std::optional<QByteArray> bytes = readWholeFile(nativeFileName(path));
    if (!bytes)
        return nullptr;
    // A leading byte-order mark is no part of the first pattern.
    QByteArrayView content(*bytes);
    if (content.startsWith("\xEF\xBB\xBF"))
        content = content.sliced(3);
    const QString text = fileNameFromNative(content);
    auto parsed = std::make_shared<const GitIgnoreFile>(QUrl::fromLocalFile(folder), text);

    std::lock_guard guard(lock);
    parsedByPath.insert(path, Entry {*version, parsed});
    ++parses;
    return parsed;
}

GitIgnoreChain GitIgnoreCache::collectIgnoreFiles(const QUrl& folderURL)
{
    GitIgnoreChain collected;
    QString folder = standardizedFilePath(folderURL);
    for (int step = 0; step < kMaximumUpwardSteps; ++step) {
        if (auto file = loadIgnoreFile(QUrl::fromLocalFile(folder)))
            collected.push_back(std::move(file));
        if (folder.isEmpty() || folder == u"/")
            break;
        struct stat gitEntry;
        if (::lstat(nativeFileName(folder + QStringLiteral("/.git")).constData(), &gitEntry) == 0)
            break;
        const qsizetype slash = folder.lastIndexOf(u'/');
        const QString parent = QDir::cleanPath(slash <= 0 ? QStringLiteral("/") : folder.left(slash));
        if (parent.size() >= folder.size())
            break;
        folder = parent;
    }
    std::reverse(collected.begin(), collected.end());
    return collected;
}

int GitIgnoreCache::parseCount() const
{
    std::lock_guard guard(lock);
    return parses;
}

bool isIgnoredByGitIgnore(const GitIgnoreChain& chain, const QString& standardizedPath, bool isDirectory)
{
    bool ignored = false;
    // Such a path is matched as bytes throughout, as git matches names.
    const bool pathHasNonUtf8Bytes = hasNonUtf8Bytes(standardizedPath);
    for (const auto& file : chain) {
        const QString& base = file->basePrefix();
        if (!standardizedPath.startsWith(base))
            continue;
        const QString relative = standardizedPath.mid(base.size());
        std::optional<QString> relativeBytes; // made for the first rule that matches bytes
        std::optional<bool> verdict;
        for (const GitIgnoreRule& rule : file->rules) {
            if (rule.directoryOnly && !isDirectory)
                continue;
            const bool asBytes = rule.usesBytesFor(pathHasNonUtf8Bytes);
            if (asBytes && !relativeBytes)
                relativeBytes = gitIgnoreBytesText(relative);
            if (rule.matches(asBytes ? *relativeBytes : relative, asBytes))
                verdict = !rule.negated;
        }
        if (verdict)
            ignored = *verdict;
    }
    return ignored;
}
