// The matcher behind project-wide find and replace. It works on a file's
// UTF-8 bytes as they are read, so that a file is never decoded to UTF-16
// just to be searched. A plain query is a substring search led by its
// rarest byte (in either case when case is ignored and folding stays within
// ASCII); anything else runs on PCRE2's 8-bit library with its JIT,
// compiled with the options the find bar's expressions have (Unicode
// properties, every Unicode line end a newline, "." never crossing one), so
// both find the same matches.
//
// A compiled matcher is immutable and shared by the threads of one search;
// each thread brings its own Scratch.
#pragma once

#include "editor/find/FindOperations.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ProjectMatcher
{
public:
    // Nothing when the query is empty or is not a valid expression.
    static std::optional<ProjectMatcher> compile(const FindQuery& query);

    // The offsets of one match and its groups; a group that took no part
    // has both ends at kUnset.
    static constexpr size_t kUnset = ~size_t(0);
    struct Match {
        const size_t* offsets = nullptr; // start, end pairs; pair 0 is the whole match
        int pairs = 0;
        size_t start(int group = 0) const { return group < pairs ? offsets[2 * group] : kUnset; }
        size_t end(int group = 0) const { return group < pairs ? offsets[2 * group + 1] : kUnset; }
    };

    // A thread's working memory for matching (PCRE2 match data and JIT
    // stack). Not shared between threads.
    class Scratch
    {
    public:
        explicit Scratch(const ProjectMatcher& matcher);
        ~Scratch();
        Scratch(const Scratch&) = delete;
        Scratch& operator=(const Scratch&) = delete;

    private:
        friend class ProjectMatcher;
        struct Engine;
        std::unique_ptr<Engine> engine;
        size_t literalOffsets[2] = {0, 0};
        size_t validFrom = 0, validTo = 0; // a line of the current subject known to be UTF-8
        bool asciiFoldsOnly = false; // the current subject has no Kelvin sign and no long s
    };

    enum class Scan {
        complete, // every match was seen
        stopped, // the visitor asked to stop
        tooComplex, // the engine gave up (match or depth limit, JIT stack)
    };

    // Calls `visit(const Match&)` for every non-empty match of `subject`, in
    // text order, without overlaps, exactly as the editor's find iterates
    // them; `visit` returns false to stop. The subject must be valid UTF-8
    // for expressions (plain queries take any bytes). Once `cancelled` is
    // set the scan stops within about `window` bytes of where it is, as if
    // `visit` had asked: given a flag, the text is searched a window at a
    // time with the flag looked at between windows (an expression's window
    // grows only while one match attempt runs past its end). The matches
    // are the same whatever the window: an expression whose matches depend
    // on where a search starts (\G, \K, verbs; findreplace::
    // searchableInPieces) is searched whole, the flag looked at between its
    // matches.
    template <typename Visit>
    Scan forEachMatch(std::string_view subject, Scratch& scratch, Visit&& visit,
        const std::atomic<bool>* cancelled = nullptr, size_t window = kCancelCheckBytes) const;
    static constexpr size_t kCancelCheckBytes = size_t(1) << 20;
    // The expression engine's windows are smaller: an expression may go
    // through text a hundred times slower than a byte search does.
    static constexpr size_t kEngineCheckBytes = size_t(64) << 10;

    // Whether the query is searched as plain bytes (no expression engine).
    bool isLiteral() const { return kind != Kind::expression; }
    // Whether a subject must be valid UTF-8 before it is searched (plain
    // queries and expressions searched line by line check only what they
    // match).
    bool needsValidText() const
    {
        return kind == Kind::expression && !lineLiteral && !lineLiteralWhenAsciiFolds && !plainWhenAsciiFolds;
    }
    int captureCount() const { return groups; }
    // The number of the named group, or -1 when there is none of that name.
    int groupNumber(QStringView name) const;

    // A replacement for every match: the template expanded for expressions
    // ("$n", "${name}", backslash escapes, as the editor expands them), the
    // replacement as typed for plain queries. Prepared once per replace.
    class Replacement
    {
    public:
        Replacement(const ProjectMatcher& matcher, const QString& replacement);
        void appendTo(std::string& out, std::string_view subject, const Match& match) const;

    private:
        struct Piece {
            std::string literal;
            int group = -1; // -1: the literal
        };
        std::vector<Piece> pieces;
    };

private:
    enum class Kind { bytes, asciiCaseless, expression };
    struct Compiled;

    ProjectMatcher() = default;
    enum class Next { found, none, tooComplex, cancelled };
    // The next match from `from`: after an empty match there, first a
    // non-empty one at the same place, else the next from the character
    // after it. Empty matches are only reported where skipsEmptyAlike is
    // false.
    Next nextMatch(std::string_view subject, size_t from, bool afterEmpty, Scratch& scratch, Match& match,
        const std::atomic<bool>* cancelled, size_t window) const;
    // The engine's first match starting at or after `start` in the subject
    // cut at `end` (only at `start` when `anchored`); with a flag, a window
    // at a time (see forEachMatch).
    Next runEngine(std::string_view subject, size_t end, size_t start, Scratch& scratch, Match& match,
        const std::atomic<bool>* cancelled, size_t window, bool anchored = false) const;

    // A plain search for `needle` (folded to lower case when caseless).
    struct Literal {
        std::string needle; // the bytes (folded to lower case when caseless)
        bool caseless = false;
        // The byte searched for first, at this index of the needle: the one
        // rarest in source text.
        int rareIndex = 0;
        // The next rarest byte's index, another byte where there is one;
        // -1 for a one-byte needle. Where the processor compares 16 bytes
        // at once, only places holding both are candidates: in text where
        // the rarest byte is common (capitals in C), most of them are not.
        int pairIndex = -1;
        static Literal of(const QString& text, bool caseless);
        size_t find(std::string_view subject, size_t from) const; // npos when absent
        // The same `window` bytes at a time, looking at `cancelled`
        // between them: kCancelled once it is set.
        static constexpr size_t kCancelled = std::string_view::npos - 1;
        size_t find(
            std::string_view subject, size_t from, const std::atomic<bool>* cancelled, size_t window) const;
    };

    Kind kind = Kind::bytes;
    int groups = 0;
    // Whether the expression's matches are the same in windows of the text
    // (see findreplace::searchableInPieces).
    bool searchesInWindows = true;
    // Whether asking the engine for non-empty matches only (one call, not one
    // per empty match) finds what stepping over each empty match finds: so
    // for expressions searchable in windows that name no CR or LF (PCRE2
    // steps over the LF of a CR LF by the same rule then).
    bool skipsEmptyAlike = true;
    // Whether a CR LF is one newline, stepped over whole after an empty match.
    bool crLfNewlines = false;
    Literal literal; // plain queries
    std::shared_ptr<const Compiled> compiled; // expressions
    // Expressions whose matches never hold a line feed and always hold this
    // text: only the lines holding it are given to the engine.
    std::optional<Literal> lineLiteral;
    // Caseless queries with K or S: in a text without the Kelvin sign and
    // the long s (their only non-ASCII case partners) the whole query, or
    // the whole required text, is searched byte for byte instead.
    std::optional<Literal> plainWhenAsciiFolds;
    std::optional<Literal> lineLiteralWhenAsciiFolds;
};

template <typename Visit>
ProjectMatcher::Scan ProjectMatcher::forEachMatch(std::string_view subject, Scratch& scratch, Visit&& visit,
    const std::atomic<bool>* cancelled, size_t window) const
{
    size_t from = 0;
    bool afterEmpty = false;
    Match match;
    while (from <= subject.size()) {
        const Next next
            = nextMatch(subject, from, afterEmpty, scratch, match, cancelled, std::max<size_t>(window, 1));
        if (next == Next::none)
            return Scan::complete;
        if (next == Next::tooComplex)
            return Scan::tooComplex;
        if (next == Next::cancelled)
            return Scan::stopped;
        from = match.end();
        // Empty matches are stepped over as the editor's search steps.
        afterEmpty = match.start() == match.end();
        if (afterEmpty) {
            if (from >= subject.size())
                return Scan::complete;
            continue;
        }
        if (!visit(std::as_const(match)))
            return Scan::stopped;
    }
    return Scan::complete;
}

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF; a byte-order mark is an ordinary character).
bool isValidUtf8(std::string_view bytes);
// The same `window` bytes at a time, looking at `cancelled` between them:
// nothing once it is set.
std::optional<bool> isValidUtf8(std::string_view bytes, const std::atomic<bool>* cancelled,
    size_t window = ProjectMatcher::kCancelCheckBytes);
