// Finding where a long comment or string ends, piece by piece; see
// LongTokenEnd.h. Each walk reads as the scanners' own recognisers do
// (blockCommentEnd, nestedBlockCommentEnd, lineEnd, quotedStringEnd and the
// template literal of javaScriptStringEnd), from the unit after the opening.
#include "highlighting/LongTokenEnd.h"

#include "highlighting/LexicalHighlighter.h"
#include "highlighting/ScannerBlocks.h"

namespace
{

enum class Opening { blockComment, nestedBlockComment, slashLineComment, hashLineComment, dashLineComment };

// The comment openings each language's scanner knows.
struct LanguageComments {
    const char16_t* id;
    bool slashBlock; // "/*" ... "*/"
    bool nested; // block comments nest
    bool slashLine; // "//"
    bool hashLine; // "#"
    bool dashLine; // "--"
    // Units that open a string quoted with backslash escapes, ending before
    // an LF; and the one opening a string that runs over lines.
    const char16_t* quotes;
    char16_t quoteOverLines;
};

// clang-format off
const LanguageComments kLanguages[] = {
    {u"cpp",        true,  false, true,  false, false, u"\"'", 0},
    {u"javascript", true,  false, true,  false, false, u"\"'", u'`'},
    {u"typescript", true,  false, true,  false, false, u"\"'", u'`'},
    {u"json",       false, false, false, false, false, u"\"",  0},
    {u"cson",       true,  false, true,  true,  false, u"\"",  0},
    {u"css",        true,  false, false, false, false, u"\"'", 0},
    {u"go",         true,  false, true,  false, false, u"\"",  0},
    {u"java",       true,  false, true,  false, false, u"",    0},
    {u"csharp",     true,  false, true,  false, false, u"",    0},
    {u"kotlin",     true,  true,  true,  false, false, u"",    0},
    {u"rust",       true,  true,  true,  false, false, u"",    0},
    {u"swift",      true,  true,  true,  false, false, u"",    0},
    {u"sql",        true,  false, false, false, true,  u"",    0},
    {u"python",     false, false, false, true,  false, u"",    0},
    {u"shell",      false, false, false, true,  false, u"",    0},
    {u"perl",       false, false, false, true,  false, u"",    0},
    {u"yaml",       false, false, false, true,  false, u"",    0},
    {u"toml",       false, false, false, true,  false, u"",    0},
};
// clang-format on

const LanguageComments* languageNamed(QStringView id)
{
    for (const LanguageComments& language : kLanguages) {
        if (id == QStringView(language.id))
            return &language;
    }
    return nullptr;
}

bool isQuoteOf(const LanguageComments& language, char16_t unit)
{
    for (const char16_t* quote = language.quotes; *quote; ++quote) {
        if (*quote == unit)
            return true;
    }
    return false;
}

} // namespace

std::optional<LongTokenEnd> LongTokenEnd::opening(
    const LexicalHighlighter& pass, QStringView head, const QColor& color)
{
    const LanguageComments* language = languageNamed(pass.language().id);
    if (!language || head.isEmpty())
        return std::nullopt;
    const char16_t first = head[0].unicode();
    const char16_t second = head.size() > 1 ? head[1].unicode() : char16_t(0);
    if (color == pass.theme().comment) {
        if (language->slashBlock && first == u'/' && second == u'*')
            return LongTokenEnd(language->nested ? Kind::nestedBlockComment : Kind::blockComment, 2);
        if ((language->slashLine && first == u'/' && second == u'/')
            || (language->dashLine && first == u'-' && second == u'-'))
            return LongTokenEnd(Kind::toLineEnd, 2);
        if (language->hashLine && first == u'#')
            return LongTokenEnd(Kind::toLineEnd, 1);
    }
    if (color == pass.theme().string) {
        if (isQuoteOf(*language, first))
            return LongTokenEnd(Kind::quoted, 1, first);
        if (language->quoteOverLines && first == language->quoteOverLines)
            return LongTokenEnd(Kind::quotedOverLines, 1, first);
    }
    return std::nullopt;
}

bool LongTokenEnd::read(QStringView piece, qsizetype pieceStart)
{
    switch (kind) {
    case Kind::blockComment:
    case Kind::nestedBlockComment:
        return readComment(piece, pieceStart);
    case Kind::toLineEnd: {
        const qsizetype end = scan::findAnyOf(piece.data(), 0, piece.size(), u'\n', u'\r', u'\r');
        return end < piece.size() && found(pieceStart + end, 0);
    }
    case Kind::quoted:
    case Kind::quotedOverLines:
        return readQuoted(piece, pieceStart);
    }
    return false;
}

bool LongTokenEnd::readComment(QStringView piece, qsizetype pieceStart)
{
    const bool nests = kind == Kind::nestedBlockComment;
    const qsizetype length = piece.size();
    qsizetype i = 0;
    while (i < length) {
        const char16_t unit = piece[i].unicode();
        // The unit before pairs with this one: units are paired from the
        // left, so "*/*" closes and "/*/" opens.
        if (pending == u'*' && unit == u'/') {
            pending = 0;
            if (!nests || --depth == 0)
                return found(pieceStart + i + 1, 2);
            ++i;
            continue;
        }
        if (pending == u'/' && unit == u'*' && nests) {
            pending = 0;
            ++depth;
            ++i;
            continue;
        }
        if (unit == u'*' || (nests && unit == u'/')) {
            pending = unit;
            ++i;
            continue;
        }
        pending = 0;
        // Only "/" and "*" open or close: the units between are passed
        // eight at a time.
        i = nests ? scan::findAnyOf(piece.data(), i + 1, length, u'/', u'*', u'*')
                  : scan::findAnyOf(piece.data(), i + 1, length, u'*', u'*', u'*');
    }
    return false;
}

bool LongTokenEnd::readQuoted(QStringView piece, qsizetype pieceStart)
{
    const qsizetype length = piece.size();
    const char16_t lineBreak = kind == Kind::quoted ? u'\n' : quote;
    qsizetype i = 0;
    if (escaped && length > 0) {
        escaped = false;
        i = 1;
    }
    while (i < length) {
        i = scan::findAnyOf(piece.data(), i, length, u'\\', quote, lineBreak);
        if (i >= length)
            break;
        const char16_t unit = piece[i].unicode();
        // A backslash first, as a quote that is a backslash escapes.
        if (unit == u'\\') {
            if (i + 1 >= length) {
                escaped = true;
                return false;
            }
            i += 2;
        } else if (unit == quote) {
            return found(pieceStart + i + 1, 1);
        } else {
            return found(pieceStart + i, 0);
        }
    }
    return false;
}

void LongTokenEnd::textEnded(qsizetype textEnd)
{
    found(textEnd, 0);
}
