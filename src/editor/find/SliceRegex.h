// A find query's expression compiled straight with PCRE2's 16-bit library,
// for searches of one slice of a long text: unlike QRegularExpression it can
// stop looking once a match could only start past the slice, so the slices
// of a text together cost what one search does. Compiled and matched as
// QRegularExpression does (UTF, the query's options, the same JIT stack and
// the same steps past an empty match), so both give the same matches.
#pragma once

#include "highlighting/TextRange.h"

#include <QRegularExpression>
#include <QStringView>

#include <memory>
#include <optional>

class SliceRegex
{
public:
    // Nothing when PCRE2 refuses the pattern (the caller has already checked
    // it with QRegularExpression).
    static std::optional<SliceRegex> compile(
        const QString& pattern, QRegularExpression::PatternOptions options);

    struct Hit {
        std::optional<TextRange> match;
        bool failed = false; // the engine gave up (match limit, stack)
    };
    // The first non-empty match starting in [start, end), matched in the
    // whole of `subject` (which holds no lone surrogate). Stops looking at
    // `end`.
    Hit firstNonEmptyMatch(QStringView subject, qsizetype start, qsizetype end) const;

    // The whole text's iteration (from 0, stepping past empty matches as
    // QRegularExpression does) up to where it first tries a start at or past
    // `caret`. Only for queries whose matches do not depend on where a search
    // starts (findreplace::searchableInPieces).
    struct Lead {
        std::optional<TextRange> firstNonEmpty; // the iteration's first
        std::optional<TextRange> atCaret; // its first starting at or past `caret`, when met
        qsizetype resume = 0; // where it goes on: a search from here gives its later matches
        bool failed = false;
    };
    Lead leadUpTo(QStringView subject, qsizetype caret) const;

private:
    struct Code;
    std::shared_ptr<const Code> code;
};
