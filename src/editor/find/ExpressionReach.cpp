// How far the matches of a regular expression can reach: whether they stay
// within lines (see staysWithinLines in FindOperations.h).
#include "editor/find/FindOperations.h"
#include "settings/LineBreaks.h"

namespace findreplace
{
namespace
{

bool isAsciiLetterOrDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

bool rangeHoldsLineBreak(char32_t low, char32_t high)
{
    for (const char32_t lineBreak : {0x0Au, 0x0Du, 0x85u, 0x2028u, 0x2029u}) {
        if (low <= lineBreak && lineBreak <= high)
            return true;
    }
    return false;
}

// The code point at `i` (a surrogate pair read whole), and `i` moved past it.
char32_t codePointAt(QStringView text, qsizetype& i)
{
    const QChar c = text[i++];
    if (c.isHighSurrogate() && i < text.size() && text[i].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[i++]);
    return c.unicode();
}

// Whether the bracketed class starting at pattern[i] ("[") holds no line
// break; `i` is moved past its "]". Negated classes, POSIX names and escapes
// other than \w, \d and escaped punctuation are taken as holding one.
bool classStaysWithinLines(QStringView pattern, qsizetype& i)
{
    const qsizetype n = pattern.size();
    ++i;
    if (i < n && pattern[i] == QLatin1Char('^'))
        return false;
    constexpr char32_t kNoLiteral = 0xFFFFFFFF;
    char32_t previous = kNoLiteral; // the literal before a possible "-"
    bool first = true;
    while (i < n) {
        const QChar c = pattern[i];
        if (c == QLatin1Char(']') && !first) {
            ++i;
            return true;
        }
        first = false;
        if (c == QLatin1Char('\\')) {
            if (i + 1 >= n)
                return false;
            const QChar e = pattern[i + 1];
            if (isAsciiLetterOrDigit(e)) {
                if (e != QLatin1Char('w') && e != QLatin1Char('d'))
                    return false;
                previous = kNoLiteral;
                i += 2;
                continue;
            }
            i += 2;
            previous = e.unicode();
            continue;
        }
        if (c == QLatin1Char('[') && i + 1 < n && pattern[i + 1] == QLatin1Char(':'))
            return false;
        if (c == QLatin1Char('-') && previous != kNoLiteral && i + 1 < n
            && pattern[i + 1] != QLatin1Char(']')) {
            ++i;
            if (pattern[i] == QLatin1Char('\\') || pattern[i] == QLatin1Char('['))
                return false;
            const char32_t high = codePointAt(pattern, i);
            if (rangeHoldsLineBreak(previous, high))
                return false;
            previous = kNoLiteral;
            continue;
        }
        previous = codePointAt(pattern, i);
    }
    return false; // unterminated
}

} // namespace

bool staysWithinLines(QStringView pattern)
{
    if (pattern.isEmpty())
        return false;
    for (const QChar c : pattern) {
        if (isLineBreak(c))
            return false;
    }
    const qsizetype n = pattern.size();
    qsizetype i = 0;
    // "^" and "$" are line anchors only under a leading "(?m)" that no later
    // option group may turn off; otherwise they anchor at the text's ends.
    const bool multiline = pattern.startsWith(u"(?m)");
    if (multiline)
        i = 4;
    bool anchors = false;
    bool lineModeChanged = false;
    while (i < n) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('\\')) {
            if (i + 1 >= n)
                return false;
            const QChar e = pattern[i + 1];
            i += 2;
            if (!isAsciiLetterOrDigit(e))
                continue; // escaped punctuation: itself
            switch (e.unicode()) {
            case u'w': // word and digit characters, which UCP keeps from line breaks
            case u'd':
            case u'b': // assertions
            case u'B':
            case u'K':
            case u't': // tab, form feed, bell, escape
            case u'f':
            case u'a':
            case u'e':
            case u'k': // named references and calls to a group
            case u'g':
                continue;
            default:
                break;
            }
            // \1 to \9 refer back to a group (which stays within lines);
            // \0 and longer numbers may be octal character codes.
            if (e >= QLatin1Char('1') && e <= QLatin1Char('9') && (i >= n || !pattern[i].isDigit()))
                continue;
            return false;
        }
        if (c == QLatin1Char('[')) {
            if (!classStaysWithinLines(pattern, i))
                return false;
            continue;
        }
        if (c == QLatin1Char('(') && i + 1 < n && pattern[i + 1] == QLatin1Char('*'))
            return false; // a verb such as (*CR) or (*UTF) changes what "." means
        if (c == QLatin1Char('(') && i + 1 < n && pattern[i + 1] == QLatin1Char('?')) {
            i += 2;
            if (i < n && pattern[i] == QLatin1Char('#')) {
                while (i < n && pattern[i] != QLatin1Char(')'))
                    ++i;
                continue;
            }
            // An option setting: letters, "-" and "^" up to ")" or ":".
            qsizetype end = i;
            while (end < n
                && (pattern[end].isLetter() || pattern[end] == QLatin1Char('-')
                    || pattern[end] == QLatin1Char('^')))
                ++end;
            if (end < n && end > i
                && (pattern[end] == QLatin1Char(')') || pattern[end] == QLatin1Char(':'))) {
                const QStringView options = pattern.sliced(i, end - i);
                if (options.contains(QLatin1Char('s')))
                    return false; // "." would match line breaks
                if (options.contains(QLatin1Char('m')) || options.contains(QLatin1Char('^')))
                    lineModeChanged = true;
                i = end + 1;
            }
            continue;
        }
        if (c == QLatin1Char('^') || c == QLatin1Char('$'))
            anchors = true;
        ++i;
    }
    return !anchors || (multiline && !lineModeChanged);
}

} // namespace findreplace
