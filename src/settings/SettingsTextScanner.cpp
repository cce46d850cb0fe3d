// Tokenizing settings text by the CSON reader's lexical rules.
#include "settings/SettingsTextScanner.h"

namespace
{

// Only these six ASCII characters are skipped as white space; any other character, including
// non-ASCII spaces, falls through to the token branches below and ends up as a token (an Other
// token unless it starts a string, number or word).
bool isReaderWhiteSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\v' || u == u'\f' || u == u'\r';
}

bool isAsciiLetter(char16_t u)
{
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}
bool isDigit(char16_t u)
{
    return u >= u'0' && u <= u'9';
}
// A bare word begins with a letter, "_" or "$" but may go on with digits, "-", ".", "/" and "_",
// so "a-b/c.d" scans as one Word token.
bool isWordStart(char16_t u)
{
    return isAsciiLetter(u) || u == u'_' || u == u'$';
}
bool isWordChar(char16_t u)
{
    return isAsciiLetter(u) || isDigit(u) || u == u'$' || u == u'-' || u == u'.' || u == u'/' || u == u'_';
}
// The run is loose: "1e-5" and "1-2" each scan as one Number token, because the scanner only needs
// to step over numbers, not read their values.
bool isNumberChar(char16_t u)
{
    return isDigit(u) || u == u'+' || u == u'-' || u == u'.' || u == u'e' || u == u'E';
}

} // namespace

SettingsTextScanner::SettingsTextScanner(const QString& text)
{
    const qsizetype length = text.size();
    qsizetype i = 0;
    int depth = 0;
    // Reads past the end as NUL, so lookahead at i + 1 needs no bounds check.
    auto at = [&](qsizetype index) -> char16_t { return index < length ? text[index].unicode() : u'\0'; };
    while (i < length) {
        const char16_t c = text[i].unicode();
        if (isReaderWhiteSpace(text[i])) {
            ++i;
            continue;
        }
        // Stops at the line feed without consuming it; the next pass skips it as white space.
        if (c == u'#' || (c == u'/' && at(i + 1) == u'/')) {
            while (i < length && text[i] != u'\n')
                ++i;
            continue;
        }
        // An unclosed block comment swallows the rest of the text, so nothing after it is
        // tokenized.
        if (c == u'/' && at(i + 1) == u'*') {
            const qsizetype close = text.indexOf(QLatin1String("*/"), i + 2);
            i = close < 0 ? length : close + 2;
            continue;
        }
        SettingsToken token;
        token.start = i;
        // Depth is taken before this token changes it; the close branch below overwrites it with
        // the depth after the decrement, so both braces of a pair share one depth: in "{ a: { } }"
        // the outer braces get 0, and "a", the inner braces and the colon get 1.
        token.depth = depth;
        if (c == u'"') {
            qsizetype j = i + 1;
            // A backslash skips the character after it, so an escaped quote does not end the
            // string; a backslash as the last character pushes j one past the end, which the clamp
            // below undoes.
            while (j < length && text[j] != u'"')
                j += text[j] == u'\\' ? 2 : 1;
            j = std::min(j, length);
            token.kind = SettingsToken::Kind::String;
            token.value = text.mid(i + 1, j - i - 1);
            // An unterminated string runs to the end of the text; the value keeps escapes as
            // written, so a quoted key is compared in its raw form.
            i = j < length ? j + 1 : length;
        } else if (c == u'-' || isDigit(c)) {
            qsizetype j = i + 1;
            while (j < length && isNumberChar(text[j].unicode()))
                ++j;
            token.kind = SettingsToken::Kind::Number;
            i = j;
        } else if (isWordStart(c)) {
            qsizetype j = i + 1;
            while (j < length && isWordChar(text[j].unicode()))
                ++j;
            token.kind = SettingsToken::Kind::Word;
            token.value = text.mid(i, j - i);
            i = j;
        } else {
            switch (c) {
            case u'{':
                token.kind = SettingsToken::Kind::OpenBrace;
                ++depth;
                break;
            case u'[':
                token.kind = SettingsToken::Kind::OpenBracket;
                ++depth;
                break;
            case u'}':
            case u']':
                token.kind = c == u'}' ? SettingsToken::Kind::CloseBrace : SettingsToken::Kind::CloseBracket;
                // Braces and brackets share one counter, clamped at 0 so stray closers never drive
                // it negative.
                depth = std::max(depth - 1, 0);
                token.depth = depth;
                break;
            case u':':
                token.kind = SettingsToken::Kind::Colon;
                break;
            case u',':
                token.kind = SettingsToken::Kind::Comma;
                break;
            default:
                token.kind = SettingsToken::Kind::Other;
                break;
            }
            // Every other character is a token of exactly one character.
            ++i;
        }
        token.end = i;
        m_tokens.append(token);
    }
}

// Tokens are stored in ascending start order, so the linear scan stops as soon as it passes
// `position`.
std::optional<qsizetype> SettingsTextScanner::tokenAt(qsizetype position) const
{
    for (qsizetype t = 0; t < m_tokens.size(); ++t) {
        if (m_tokens[t].start == position)
            return t;
        if (m_tokens[t].start > position)
            break;
    }
    return std::nullopt;
}

// Only braces are counted; brackets are ignored, so in "{ [ }" the "}" still matches the "{".
std::optional<qsizetype> SettingsTextScanner::matchingCloseBrace(qsizetype tokenIndex) const
{
    if (tokenIndex < 0 || tokenIndex >= m_tokens.size()
        || m_tokens[tokenIndex].kind != SettingsToken::Kind::OpenBrace)
        return std::nullopt;
    int braces = 0;
    for (qsizetype t = tokenIndex; t < m_tokens.size(); ++t) {
        if (m_tokens[t].kind == SettingsToken::Kind::OpenBrace) {
            ++braces;
        } else if (m_tokens[t].kind == SettingsToken::Kind::CloseBrace) {
            if (--braces == 0)
                return t;
        }
    }
    return std::nullopt;
}

// The first match wins. Depth 1 means one opener before the key, and that opener is not required
// to be the top-level object. The section is returned even when its value is not an object, and
// closeBrace stays empty when the object is never closed.
std::optional<SettingsTextScanner::Section> SettingsTextScanner::findSection(const QString& name) const
{
    for (qsizetype t = 0; t + 1 < m_tokens.size(); ++t) {
        const SettingsToken& token = m_tokens[t];
        const bool isKey
            = token.kind == SettingsToken::Kind::Word || token.kind == SettingsToken::Kind::String;
        if (!isKey || token.depth != 1 || token.value != name)
            continue;
        if (m_tokens[t + 1].kind != SettingsToken::Kind::Colon)
            continue;
        Section section;
        section.keyToken = t;
        if (t + 2 < m_tokens.size() && m_tokens[t + 2].kind == SettingsToken::Kind::OpenBrace) {
            section.openBrace = t + 2;
            section.closeBrace = matchingCloseBrace(t + 2);
        }
        return section;
    }
    return std::nullopt;
}

std::optional<qsizetype> SettingsTextScanner::topLevelCloseBrace() const
{
    // Comments and white space produce no tokens, so they may follow the closing brace; any other
    // token after it makes the match fail the last-token test.
    if (m_tokens.isEmpty() || m_tokens.first().kind != SettingsToken::Kind::OpenBrace)
        return std::nullopt;
    const auto close = matchingCloseBrace(0);
    if (!close || *close != m_tokens.size() - 1)
        return std::nullopt;
    return close;
}
