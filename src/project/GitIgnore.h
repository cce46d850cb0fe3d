// .gitignore files as the file tree and the project walks use them: each line
// becomes a rule holding its glob compiled for matching a path's bytes (and
// the anchored regular expression the glob translates to, which decides the
// few classes the byte matcher leaves to it), a parsed file keeps its folder
// and rules, and one process-wide cache keeps parsed files by path for as
// long as the file on disk is unchanged. The cache is shared by the GUI
// thread and background walks, so it guards itself; parsed files and rules
// never change after creation, and matching them takes no lock.
#pragma once

#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One glob compiled for matching paths as they are kept on disk, as a few
// literal tests where the glob allows (a name, a name's prefix or suffix)
// and otherwise as a small automaton over the path's characters. What it
// matches is what the rule's regular expression matches; a glob whose
// character class the automaton does not model is left to the expression.
class GitIgnoreGlob
{
public:
    struct Token {
        enum class Kind : uint8_t {
            character, // one given character
            anyCharacter, // "?": one character other than "/"
            characterClass, // "[...]": one character other than "/" in (or not in) the class
            star, // "*": any run of characters other than "/"
            components, // "**/": any run of whole folder names, each with its "/"
            anything, // a trailing "/**": any run of characters
        };
        Kind kind = Kind::character;
        char32_t character = 0; // of `character`
        int classIndex = -1; // of `characterClass`
    };
    struct CharacterClass {
        bool negated = false;
        std::u32string text; // as written between the brackets, after any "!" or "^"
        std::vector<std::pair<char32_t, char32_t>> ranges; // what it holds, when modelled
        bool modelled = true;
    };

    // The tokens of a glob given as characters: code points, or bytes when
    // `ofBytes` (a glob matched as bytes). `matchedAfterLiteralPrefix`: see
    // GitIgnoreRule::translateGlob.
    GitIgnoreGlob(std::u32string_view glob, bool ofBytes, bool matchedAfterLiteralPrefix, bool anyDepth);

    // Whether the automaton models the whole glob.
    bool isModelled() const { return modelled; }
    // The regular-expression text of the glob (without anchors).
    QString expressionText() const;
    // Whether the glob matches the whole of `relativePath`, given as its
    // characters: code points when `asBytes` is false (the path is UTF-8),
    // its bytes otherwise. Safe from any number of threads.
    bool matches(std::string_view relativePath, bool asBytes) const;

private:
    template <typename Characters> bool runAutomaton(const Characters& path, size_t length) const;
    bool classHolds(const CharacterClass& set, char32_t c) const;
    static void modelClass(CharacterClass& set);

    std::vector<Token> tokens;
    std::vector<CharacterClass> classes;
    bool anyDepth = false; // may start after any "/" of the path
    bool modelled = true;
    bool unitSized = false; // holds "?" or a class: characters, not bytes, count
    // The literal tests: the glob is `literal` alone, or a star and then
    // `literal`, or `literal` and then a star.
    enum class Shape : uint8_t { automaton, literal, suffix, prefix } shape = Shape::automaton;
    std::string literal; // UTF-8, or bytes
};

class GitIgnoreRule
{
public:
    // The rule of one line; none for a blank line, a comment, an empty
    // pattern or a pattern whose translation does not compile.
    static std::optional<GitIgnoreRule> fromLine(QStringView line);

    // The regular-expression text for a glob (without anchors). A pattern
    // holding a "/" is matched as git matches it: its literal prefix (up to
    // the first wildcard) is compared first and the rest is matched on its
    // own, so a run of stars that is the first wildcard counts as starting
    // a component ("z**/foo" matches "zfoo" and "zq/foo").
    static QString translateGlob(QStringView glob, bool matchedAfterLiteralPrefix = false);

    bool negated = false; // "!pattern": a match re-includes the path
    bool directoryOnly = false; // "pattern/": applies to folders only
    QRegularExpression regex; // anchored at both ends, "." matching line breaks
    // The same pattern over names as bytes, as git matches them: the
    // pattern's and the path's bytes each stand as one Latin-1 character.
    // Used for paths holding bytes that are not UTF-8, and for every path
    // when the pattern itself holds such bytes.
    QRegularExpression byteRegex;
    bool matchesBytesOnly = false; // the pattern holds bytes that are not UTF-8
    // The glob over the path's characters (absent when matchesBytesOnly)
    // and over its bytes; one object when the pattern is ASCII.
    std::shared_ptr<const GitIgnoreGlob> textGlob;
    std::shared_ptr<const GitIgnoreGlob> byteGlob;

    // Whether the rule matches `relativePath` (no trailing "/").
    bool matches(const QString& relativePath) const;
    // The same for the path's bytes: matched as characters when the whole
    // path they belong to is UTF-8 (`pathIsUtf8`), else as bytes.
    bool matchesBytes(std::string_view relativePath, bool pathIsUtf8) const;
    bool usesBytesFor(bool pathHasNonUtf8Bytes) const { return matchesBytesOnly || pathHasNonUtf8Bytes; }
};

// A path's bytes with each byte as one Latin-1 character, the text the
// rules' byte expressions match.
QString gitIgnoreBytesText(const QString& path);

class GitIgnoreFile
{
public:
    // Parses `text` as the .gitignore of the folder `folderURL`.
    GitIgnoreFile(const QUrl& folderURL, const QString& text);

    QUrl baseURL; // the folder holding the file, standardized
    std::vector<GitIgnoreRule> rules; // in file order

    // The folder's path with one trailing "/", the prefix of every path the
    // file can decide on.
    const QString& basePrefix() const { return m_basePrefix; }
    // The same prefix as the bytes the system knows the folder by.
    const std::string& basePrefixBytes() const { return m_basePrefixBytes; }

private:
    QString m_basePrefix;
    std::string m_basePrefixBytes;
};

using GitIgnoreChain = std::vector<std::shared_ptr<const GitIgnoreFile>>;

class GitIgnoreCache
{
public:
    // The process-wide cache, created on first use.
    static GitIgnoreCache& shared();

    // The parsed .gitignore of the folder, or null when there is none, it is
    // not a regular file or it cannot be read. Bytes that are not UTF-8 are
    // kept as the path strings keep them (NativeFileNames.h), so a pattern
    // naming such a file matches it byte for byte. Parsed once per version
    // of the file.
    std::shared_ptr<const GitIgnoreFile> loadIgnoreFile(const QUrl& folderURL);

    // The parsed files that apply to the folder, outermost (the repository
    // root, the folder holding ".git") first, the folder's own file last.
    GitIgnoreChain collectIgnoreFiles(const QUrl& folderURL);

    // How many times a .gitignore was read and parsed (for tests).
    int parseCount() const;

private:
    // What identifies one version of a file: its modification time, and its
    // size and inode because file times on Linux only move with the clock
    // tick, so two quick saves can share a time.
    struct FileVersion {
        qint64 modifiedSeconds = 0;
        qint64 modifiedNanoseconds = 0;
        qint64 size = 0;
        quint64 inode = 0;
        friend bool operator==(const FileVersion&, const FileVersion&) = default;
    };
    struct Entry {
        FileVersion modified;
        std::shared_ptr<const GitIgnoreFile> file;
    };

    static std::optional<FileVersion> versionOfFile(const QString& path);

    QHash<QString, Entry> parsedByPath;
    mutable std::mutex lock;
    int parses = 0;
};

// Whether the chain of a path's parent folder ignores the item at
// `standardizedPath`: the last matching rule of the whole chain decides, a
// deeper file overriding an outer one; a file whose folder does not hold the
// path, or none of whose rules match, leaves the decision as it was.
bool isIgnoredByGitIgnore(const GitIgnoreChain& chain, const QString& standardizedPath, bool isDirectory);
// The same for the path's bytes, as a folder listing gives them; no path
// string is made.
bool isIgnoredByGitIgnore(const GitIgnoreChain& chain, std::string_view standardizedPath, bool isDirectory);
