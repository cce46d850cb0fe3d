// The end of a comment or string that a scan in windows found cut by a
// window's end, found by reading on from its opening in pieces of any size:
// the state the scanner would carry through the token (inside a comment,
// after a backslash, the nesting depth) is carried here from one piece to
// the next, so the token's end is found without the token ever being held
// in one string.
//
// Only tokens whose end the language's scanner finds by one of the walks
// below are known: block comments (nesting or not), comments to the line's
// end, strings quoted with backslash escapes (ending at an LF or not). Each
// is told by its opening units and the colour the scanner gave it.
//
// Once the end is known, the scanner gives the same colours to the text
// with the token's inside cut out (its opening, then its closing units and
// what follows): the window after the token is scanned that way, and the
// cut-out units take the token's colour.
#pragma once

#include <QStringView>

#include <optional>

class LexicalHighlighter;
class QColor;

class LongTokenEnd
{
public:
    // The token opening with `head` (its first two units, or fewer where the
    // text ends) that the pass coloured `color`; empty when the language
    // has no such token.
    static std::optional<LongTokenEnd> opening(
        const LexicalHighlighter& pass, QStringView head, const QColor& color);

    // Units of the opening; reading starts right after them.
    qsizetype headLength() const { return head; }

    // Reads `piece`, whose first unit is at text position `pieceStart`: the
    // pieces follow the opening without a gap. True once the end is found.
    bool read(QStringView piece, qsizetype pieceStart);
    // The text ended at `textEnd` before the token closed.
    void textEnded(qsizetype textEnd);

    // Whether the units read so far leave no state that the next units
    // depend on (a backslash, a "/" or "*" that may pair, an inner comment
    // open): the state right after the opening.
    bool isAtRest() const { return pending == 0 && !escaped && depth == 1; }

    // Once found: the position after the token, and how many of its last
    // units are the closing ("*/", a quote; none where a line break or the
    // text's end ended it).
    qsizetype end() const { return tokenEnd; }
    qsizetype closing() const { return closingUnits; }

private:
    enum class Kind { blockComment, nestedBlockComment, toLineEnd, quoted, quotedOverLines };

    LongTokenEnd(Kind kind, qsizetype head, char16_t quote = 0)
        : kind(kind)
        , head(head)
        , quote(quote)
    {
    }
    bool found(qsizetype end, qsizetype closing)
    {
        tokenEnd = end;
        closingUnits = closing;
        return true;
    }
    bool readComment(QStringView piece, qsizetype pieceStart);
    bool readQuoted(QStringView piece, qsizetype pieceStart);

    Kind kind;
    qsizetype head;
    char16_t quote;
    // The unit before the piece when it may pair with the piece's first
    // ("/" or "*" in a comment); 0 when it may not.
    char16_t pending = 0;
    int depth = 1;
    // The unit before the piece was a backslash that escapes the next.
    bool escaped = false;
    qsizetype tokenEnd = -1;
    qsizetype closingUnits = 0;
};
