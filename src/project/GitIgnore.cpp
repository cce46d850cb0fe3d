// .gitignore rules, files and the shared cache; see GitIgnore.h.
#include "project/GitIgnore.h"

#include "settings/LineBreaks.h"
#include "settings/Utf8Validation.h"
#include "text/NativeFileNames.h"
#include "text/StandardizedPaths.h"

#include <QDir>

#include <algorithm>
#include <array>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Bounds the walk up in collectIgnoreFiles: at most 128 folders, the starting one included, are
// looked at for a .gitignore.
constexpr int kMaximumUpwardSteps = 128;

// Spaces, tabs and the other Unicode spaces, but no line breaks.
bool isBlank(QChar c)
{
    // Unicode line breaks are not in the space-separator category, so they are never counted as
    // blanks here.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Strips blanks from both ends: "  *.o\t" gives "*.o"; text of only blanks gives an empty view.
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

// The file's bytes, read by its name's bytes; none when it cannot be read.
std::optional<QByteArray> readWholeFile(const QByteArray& path)
{
    // O_NONBLOCK keeps the open itself from waiting; a read error other than EINTR discards
    // whatever was already read.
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
        // A zero-length read is the end of the file; an empty file gives an empty array, not an
        // empty optional.
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    ::close(fd);
    return bytes;
}

// Whether the bytes are well-formed UTF-8, as path strings tell them apart
// from raw bytes (NativeFileNames.h).
bool isWellFormedUtf8(std::string_view bytes)
{
    // ASCII bytes step by one; any other lead byte takes the sequence length from
    // wellFormedUtf8SequenceLength, where zero means ill-formed. Empty input counts as
    // well-formed.
    const QByteArrayView view(bytes.data(), qsizetype(bytes.size()));
    for (qsizetype i = 0; i < view.size();) {
        if (static_cast<unsigned char>(view[i]) < 0x80) {
            ++i;
            continue;
        }
        const qsizetype length = wellFormedUtf8SequenceLength(view, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

bool isAscii(std::string_view bytes)
{
    return std::all_of(
        bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The code points of well-formed UTF-8.
std::u32string decodedUtf8(std::string_view bytes)
{
    std::u32string out;
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char c = s[i];
        // The lead byte alone gives the length, so the input must already be well-formed. Example:
        // 0xC3 0xA9 has length 2, point 0xC3 & 0x1F = 0x03, then (0x03 << 6) | (0xA9 & 0x3F) =
        // 0xE9. A sequence cut off by the end keeps only the bits read.
        const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t point = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
        for (int k = 1; k < length && i + size_t(k) < bytes.size(); ++k)
            point = (point << 6) | (s[i + size_t(k)] & 0x3F);
        out.push_back(point);
        i += size_t(length);
    }
    return out;
}

std::string encodedUtf8(std::u32string_view points)
{
    // Code points become UTF-8 by way of a QString.
    const QString text = QString::fromUcs4(points.data(), points.size());
    return text.toStdString();
}

QString textOf(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

} // namespace

// Turns the glob into tokens, then picks a shape: a literal, suffix or prefix test where the
// tokens allow one, otherwise the automaton. `modelled` is cleared when a class or the state count
// is beyond what runAutomaton handles, leaving the match to the regular expression.
GitIgnoreGlob::GitIgnoreGlob(
    std::u32string_view glob, bool ofBytes, bool matchedAfterLiteralPrefix, bool anyDepth)
    : anyDepth(anyDepth)
{
    // The same reading of the glob as its regular-expression translation.
    bool sawWildcard = false;
    size_t i = 0;
    const size_t n = glob.size();
    while (i < n) {
        const char32_t c = glob[i];
        // Taken before this character can set sawWildcard, so it is true only for the glob's first
        // wildcard.
        const bool firstWildcard = !sawWildcard;
        if (c == U'*' || c == U'?' || c == U'[' || c == U'\\')
            sawWildcard = true;
        if (c == U'*') {
            // A run of stars crosses folders only as a whole component:
            // "**/" at the start or after a "/", or "/**" at the end. Any
            // other run is one ordinary star.
            size_t end = i;
            while (end < n && glob[end] == U'*')
                ++end;
            const bool run = end - i >= 2;
            const bool startsComponent
                = i == 0 || glob[i - 1] == U'/' || (matchedAfterLiteralPrefix && firstWildcard);
            if (run && startsComponent && end < n && glob[end] == U'/') {
                tokens.push_back({Token::Kind::components});
                i = end + 1;
            } else if (run && startsComponent && end == n) {
                tokens.push_back({Token::Kind::anything});
                i = end;
            } else {
                tokens.push_back({Token::Kind::star});
                i = end;
            }
        } else if (c == U'?') {
            tokens.push_back({Token::Kind::anyCharacter});
            i += 1;
        } else if (c == U'\\') {
            // A backslash makes the next character literal; a backslash at the very end stands for
            // itself.
            tokens.push_back({Token::Kind::character, i + 1 < n ? glob[i + 1] : U'\\'});
            i += i + 1 < n ? 2 : 1;
        } else if (c == U'[') {
            // The class runs to the next "]"; without one, or when it is
            // empty ("[]"), the "[" is itself.
            size_t j = i + 1;
            CharacterClass set;
            if (j < n && (glob[j] == U'!' || glob[j] == U'^')) {
                set.negated = true;
                ++j;
            }
            while (j < n && glob[j] != U']')
                set.text.push_back(glob[j++]);
            // Only a non-negated empty class falls back to a literal "["; "[!]" stays a class with
            // no text, which modelClass leaves unmodelled.
            if (j >= n || (!set.negated && set.text.empty())) {
                tokens.push_back({Token::Kind::character, U'['});
                i += 1;
                continue;
            }
            modelClass(set);
            modelled = modelled && set.modelled;
            // The token records where its class will sit in `classes`, which is pushed just after.
            tokens.push_back({Token::Kind::characterClass, 0, int(classes.size())});
            classes.push_back(std::move(set));
            i = j + 1;
        } else {
            tokens.push_back({Token::Kind::character, c});
            i += 1;
        }
    }

    // Each components token needs one extra state inside a folder name, counted here.
    size_t middles = 0;
    for (const Token& token : tokens) {
        unitSized = unitSized || token.kind == Token::Kind::anyCharacter
            || token.kind == Token::Kind::characterClass;
        middles += token.kind == Token::Kind::components ? 1 : 0;
    }
    // The automaton's states fit in one word.
    if (tokens.size() + 1 + middles > 64)
        modelled = false;

    // A name, or a name's suffix or prefix, none of them holding "/".
    const auto literalFrom = [&](size_t from, size_t to) -> bool {
        std::u32string points;
        for (size_t k = from; k < to; ++k) {
            if (tokens[k].kind != Token::Kind::character || tokens[k].character == U'/')
                return false;
            points.push_back(tokens[k].character);
        }
        literal.clear();
        if (ofBytes) {
            for (const char32_t byte : points)
                literal.push_back(char(byte));
        } else {
            literal = encodedUtf8(points);
        }
        return true;
    };
    // Examples: "foo.o" gives a literal, "*.o" a suffix ".o", "build*" a prefix "build".
    // literalFrom changes `literal` only when it succeeds.
    const size_t count = tokens.size();
    if (count > 0 && literalFrom(0, count))
        shape = Shape::literal;
    else if (count > 1 && tokens.front().kind == Token::Kind::star && literalFrom(1, count))
        shape = Shape::suffix;
    else if (count > 1 && tokens.back().kind == Token::Kind::star && literalFrom(0, count - 1))
        shape = Shape::prefix;
    else
        literal.clear();
}

// Example: "a-z0" gives the ranges (a,z) and (0,0); "-a" and "a-" give single characters. "z-a",
// "a-c-e" and "[:alpha:]" mark the class unmodelled, and so does an empty class.
void GitIgnoreGlob::modelClass(CharacterClass& set)
{
    // The class as the expression engine reads it: single characters and
    // ranges "a-z", a "-" first or last standing for itself. POSIX classes,
    // a "-" right after a range and ranges out of order are left to it.
    const std::u32string& text = set.text;
    set.modelled = !text.empty();
    for (size_t k = 0; k < text.size() && set.modelled;) {
        const char32_t a = text[k];
        if (a == U'[' && k + 1 < text.size()
            && (text[k + 1] == U':' || text[k + 1] == U'.' || text[k + 1] == U'=')) {
            set.modelled = false;
        } else if (k + 2 < text.size() && text[k + 1] == U'-') {
            const char32_t b = text[k + 2];
            if (b < a || b == U'[' || (k + 3 < text.size() && text[k + 3] == U'-'))
                set.modelled = false;
            set.ranges.emplace_back(a, b);
            k += 3;
        } else {
            set.ranges.emplace_back(a, a);
            k += 1;
        }
    }
}

// The glob as a QRegularExpression pattern without anchors; fromLine adds the prefix and the "\z"
// end.
QString GitIgnoreGlob::expressionText() const
{
    QString out;
    for (const Token& token : tokens) {
        switch (token.kind) {
        case Token::Kind::character:
            out += QRegularExpression::escape(textOf(token.character));
            break;
        case Token::Kind::anyCharacter:
            out += QStringLiteral("[^/]");
            break;
        case Token::Kind::characterClass: {
            const CharacterClass& set = classes[size_t(token.classIndex)];
            // A class never matches the folder separator, negated or not.
            out += QStringLiteral("(?!/)[");
            if (set.negated)
                out += u'^';
            for (const char32_t c : set.text)
                out += c == U'\\' ? QStringLiteral("\\\\") : textOf(c);
            out += u']';
            break;
        }
        case Token::Kind::star:
            out += QStringLiteral("[^/]*");
            break;
        case Token::Kind::components:
            out += QStringLiteral("(?:[^/]+/)*");
            break;
        case Token::Kind::anything:
            out += QStringLiteral(".*");
            break;
        }
    }
    return out;
}

bool GitIgnoreGlob::classHolds(const CharacterClass& set, char32_t c) const
{
    bool held = false;
    // The character is held when any range contains it; negation flips the answer.
    for (const auto& [low, high] : set.ranges) {
        if (c >= low && c <= high) {
            held = true;
            break;
        }
    }
    return held != set.negated;
}

// Runs the tokens as a nondeterministic automaton over a 64-bit set of active states. `Characters`
// is either a byte pointer or a u32string, indexed by position.
template <typename Characters> bool GitIgnoreGlob::runAutomaton(const Characters& path, size_t length) const
{
    // State i stands before token i, state `accept` after the last; each
    // "**/" has one more state inside a folder name, after all of those.
    const size_t accept = tokens.size();
    uint64_t middleOf[64] = {}; // a middle state's token, as a bit
    std::array<uint8_t, 64> middleState {}; // a "**/" token's middle state
    size_t next = accept + 1;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind == Token::Kind::components) {
            middleState[i] = uint8_t(next);
            middleOf[next] = uint64_t(1) << i;
            ++next;
        }
    }
    const auto bit = [](size_t state) { return uint64_t(1) << state; };
    // Star, anything and components can match nothing, so an active state also activates the state
    // after it; going up in order lets such steps chain in a single pass.
    const auto closure = [&](uint64_t states) {
        for (size_t i = 0; i < accept; ++i) {
            const Token::Kind kind = tokens[i].kind;
            if ((states & bit(i))
                && (kind == Token::Kind::star || kind == Token::Kind::anything
                    || kind == Token::Kind::components))
                states |= bit(i + 1);
        }
        return states;
    };
    uint64_t active = closure(bit(0));
    for (size_t at = 0; at < length; ++at) {
        const char32_t c = path[at];
        const bool slash = c == U'/';
        uint64_t moved = 0;
        for (uint64_t left = active; left;) {
            // Visits the active states lowest first, clearing each bit as it goes.
            const size_t state = size_t(__builtin_ctzll(left));
            left &= left - 1;
            // Accept has no moves: a further character drops it, so a match has to end with the
            // path.
            if (state == accept)
                continue;
            if (state > accept) { // inside a "**/" folder name
                // A character that is not a slash stays inside the folder name; a slash returns to
                // the components token's own state, from which the closure reaches the token after
                // it again.
                moved |= slash ? middleOf[state] : bit(state);
                continue;
            }
            const Token& token = tokens[state];
            switch (token.kind) {
            case Token::Kind::character:
                moved |= c == token.character ? bit(state + 1) : 0;
                break;
            case Token::Kind::anyCharacter:
                moved |= slash ? 0 : bit(state + 1);
                break;
            case Token::Kind::characterClass:
                moved |= !slash && classHolds(classes[size_t(token.classIndex)], c) ? bit(state + 1) : 0;
                break;
            case Token::Kind::star:
                moved |= slash ? 0 : bit(state);
                break;
            case Token::Kind::anything:
                moved |= bit(state);
                break;
            case Token::Kind::components:
                // A folder name must start with a character that is not a slash, matching "[^/]+"
                // in the expression.
                moved |= slash ? 0 : bit(middleState[state]);
                break;
            }
        }
        // A pattern without a slash may match after any "/": the start state comes back after each
        // slash. Example: "foo" over "a/foo" restarts at "f".
        if (anyDepth && slash)
            moved |= bit(0);
        active = closure(moved);
        // Nothing active and no restart to come: the rest of the path cannot match.
        if (!active && !anyDepth)
            return false;
    }
    return (active & bit(accept)) != 0;
}

bool GitIgnoreGlob::matches(std::string_view path, bool asBytes) const
{
    switch (shape) {
    case Shape::literal:
        if (!anyDepth)
            return path == literal;
        // Example: the literal "foo" with anyDepth matches "foo" and "a/foo" but not "afoo".
        return path.size() >= literal.size() && path.ends_with(literal)
            && (path.size() == literal.size() || path[path.size() - literal.size() - 1] == '/');
    case Shape::suffix:
    case Shape::prefix: {
        // Suffix and prefix look only at the last path component; without anyDepth a path holding
        // "/" never matches.
        const size_t slash = path.rfind('/');
        if (!anyDepth && slash != std::string_view::npos)
            return false;
        const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
        return shape == Shape::suffix ? name.ends_with(literal) : name.starts_with(literal);
    }
    case Shape::automaton:
        break;
    }
    // A path of ASCII is its own characters; other UTF-8 is decoded.
    if (asBytes || isAscii(path))
        return runAutomaton(reinterpret_cast<const unsigned char*>(path.data()), path.size());
    const std::u32string points = decodedUtf8(path);
    return runAutomaton(points, points.size());
}

// The text reading of a glob, never at any depth; only its expression is kept.
QString GitIgnoreRule::translateGlob(QStringView glob, bool matchedAfterLiteralPrefix)
{
    const QList<uint> points = glob.toUcs4();
    const std::u32string text(points.begin(), points.end());
    return GitIgnoreGlob(text, false, matchedAfterLiteralPrefix, false).expressionText();
}

// A line gives no rule when it is blank, a comment, or nothing but "!" or "/"; nor when its
// expression is needed but does not compile.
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
    // "\#" and "\!" drop the backslash, so a pattern can start with a literal "#" or "!".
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
    bool anyDepth = false;
    if (pattern.startsWith(u'/')) {
        pattern = pattern.sliced(1);
        prefix = QStringLiteral("^");
    } else {
        anyDepth = !containsSlash;
        prefix = containsSlash ? QStringLiteral("^") : QStringLiteral("^(?:.*/)?");
    }

    const QString patternText = pattern.toString();
    // A pattern that holds raw bytes has no text reading: it gets no text glob and no text
    // expression.
    rule.matchesBytesOnly = hasNonUtf8Bytes(patternText);
    const QByteArray bytes = nativeFileName(patternText);
    const bool isASCII = isAscii(std::string_view(bytes.constData(), size_t(bytes.size())));
    // Names may hold line breaks: "." must match them, and "\z" is the
    // true end where "$" would also match before a final line feed.
    const auto expression = [&](const GitIgnoreGlob& glob) {
        return QRegularExpression(prefix + glob.expressionText() + QStringLiteral("\\z"),
            QRegularExpression::DotMatchesEverythingOption);
    };
    // The pattern over bytes, as git matches names: each byte one character.
    auto byteGlob = std::make_shared<const GitIgnoreGlob>(
        std::u32string(reinterpret_cast<const unsigned char*>(bytes.constData()),
            reinterpret_cast<const unsigned char*>(bytes.constData()) + bytes.size()),
        true, containsSlash, anyDepth);
    // An ASCII pattern reads the same as bytes: one glob serves both.
    if (isASCII) {
        rule.textGlob = byteGlob;
    } else if (!rule.matchesBytesOnly) {
        const QList<uint> points = pattern.toUcs4();
        rule.textGlob = std::make_shared<const GitIgnoreGlob>(
            std::u32string(points.begin(), points.end()), false, containsSlash, anyDepth);
    }
    rule.byteGlob = std::move(byteGlob);
    if (rule.textGlob)
        rule.regex = expression(*rule.textGlob);
    // The byte expression runs over Latin-1 text in matchesBytes, one character per byte, matching
    // this one-point-per-byte glob.
    rule.byteRegex = isASCII ? rule.regex : expression(*rule.byteGlob);
    // Where a glob is left to its expression, the expression compiles now,
    // so that the shared rule is never compiled lazily from two threads; one
    // that does not compile gives no rule. Every glob the byte matcher
    // models translates to an expression that compiles.
    if (!rule.byteGlob->isModelled() && !rule.byteRegex.isValid())
        return std::nullopt;
    if (rule.textGlob && !rule.textGlob->isModelled() && !rule.regex.isValid())
        return std::nullopt;
    return rule;
}

bool GitIgnoreRule::matches(const QString& relativePath) const
{
    const QByteArray bytes = nativeFileName(relativePath);
    return matchesBytes(
        std::string_view(bytes.constData(), size_t(bytes.size())), !hasNonUtf8Bytes(relativePath));
}

bool GitIgnoreRule::matchesBytes(std::string_view relativePath, bool pathIsUtf8) const
{
    // `asBytes` picks the byte or the text matcher and, when the glob is left to its expression,
    // how the path becomes text.
    const bool asBytes = usesBytesFor(!pathIsUtf8);
    const GitIgnoreGlob& glob = asBytes ? *byteGlob : *textGlob;
    if (glob.isModelled())
        return glob.matches(relativePath, asBytes);
    // As bytes, Latin-1 gives one QChar per byte; otherwise the path is read as UTF-8.
    const QString text = asBytes ? QString::fromLatin1(relativePath.data(), qsizetype(relativePath.size()))
                                 : QString::fromUtf8(relativePath.data(), qsizetype(relativePath.size()));
    return (asBytes ? byteRegex : regex).match(text).hasMatch();
}

QString gitIgnoreBytesText(const QString& path)
{
    // Each byte of the native name becomes one Latin-1 character.
    return QString::fromLatin1(nativeFileName(path));
}

GitIgnoreFile::GitIgnoreFile(const QUrl& folderURL, const QString& text)
    : baseURL(QUrl::fromLocalFile(standardizedFilePath(folderURL)))
{
    // The base prefix always ends in "/"; its byte form is what isIgnoredByGitIgnore compares
    // paths against.
    m_basePrefix = baseURL.toLocalFile();
    if (!m_basePrefix.endsWith(u'/'))
        m_basePrefix += u'/';
    m_basePrefixBytes = nativeFileName(m_basePrefix).toStdString();

    const QStringView view(text);
    qsizetype start = 0;
    // Running to i == size parses a last line that has no line break; "\r\n" leaves an empty line
    // between, which fromLine drops.
    for (qsizetype i = 0; i <= view.size(); ++i) {
        if (i < view.size() && !isUnicodeNewline(view[i]))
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

// The modification time in nanoseconds, the size and the inode: a change to any of them makes the
// cache parse the file again. stat follows links.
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
        // A cached parse is reused only while the file's version is unchanged.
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
    // Only the UTF-8 byte-order mark is stripped.
    if (content.startsWith("\xEF\xBB\xBF"))
        content = content.sliced(3);
    // The bytes become text the same way file names do, so patterns and names agree on bytes that
    // are not UTF-8.
    const QString text = fileNameFromNative(content);
    auto parsed = std::make_shared<const GitIgnoreFile>(QUrl::fromLocalFile(folder), text);

    std::lock_guard guard(lock);
    // insert replaces any older entry for the path.
    parsedByPath.insert(path, Entry {*version, parsed});
    ++parses;
    return parsed;
}

// Walks from the folder toward the root, loading each .gitignore. It stops at "/", at an empty
// path, after 128 steps, or at a folder holding ".git" of any kind, whose own .gitignore has
// already been loaded.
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
        // Example: "/a/b" gives "/a", and "/a" gives "/"; the size check stops the walk when a
        // parent is no shorter.
        const QString parent = QDir::cleanPath(slash <= 0 ? QStringLiteral("/") : folder.left(slash));
        if (parent.size() >= folder.size())
            break;
        folder = parent;
    }
    // Outermost first, so that in isIgnoredByGitIgnore a deeper file's verdict overrides.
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
    const QByteArray bytes = nativeFileName(standardizedPath);
    return isIgnoredByGitIgnore(
        chain, std::string_view(bytes.constData(), size_t(bytes.size())), isDirectory);
}

// Within one file the last matching rule decides, a negated one un-ignoring. A file that covers
// the path but has no matching rule leaves the verdict of earlier files standing; a file whose
// base does not prefix the path is skipped.
bool isIgnoredByGitIgnore(const GitIgnoreChain& chain, std::string_view standardizedPath, bool isDirectory)
{
    bool ignored = false;
    // A path that is not UTF-8 is matched as bytes throughout, as git
    // matches names.
    std::optional<bool> pathIsUtf8; // found for the first rule tried
    for (const auto& file : chain) {
        const std::string& base = file->basePrefixBytes();
        if (!standardizedPath.starts_with(base))
            continue;
        const std::string_view relative = standardizedPath.substr(base.size());
        std::optional<bool> verdict;
        for (const GitIgnoreRule& rule : file->rules) {
            if (rule.directoryOnly && !isDirectory)
                continue;
            // Checked once, over the whole path, and only when some rule is actually tried.
            if (!pathIsUtf8)
                pathIsUtf8 = isWellFormedUtf8(standardizedPath);
            if (rule.matchesBytes(relative, *pathIsUtf8))
                verdict = !rule.negated;
        }
        if (verdict)
            ignored = *verdict;
    }
    return ignored;
}
