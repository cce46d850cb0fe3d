// Linear-time equivalents of the mode-driven string and comment expressions;
// see the header.
#include "highlighting/ModeMatchers.h"

#include "settings/LineBreaks.h"

#include <vector>

namespace
{

// An escape "\." may start at `i`: a backslash and a unit that is no line break.
bool escapeAt(QStringView text, qsizetype i)
{
    return text[i] == u'\\' && i + 1 < text.size() && !isUnicodeNewline(text[i + 1]);
}

// `` `(?:\\.|[^`])*` ``: the class takes every unit but the backtick, line
// breaks included, so from any position the match succeeds exactly when a
// backtick lies ahead. The greedy escape is taken only when that still holds
// after it; otherwise the backslash stands alone.
void forEachBacktickString(QStringView text, const MatchFound& found)
{
    const qsizetype length = text.size();
    const qsizetype lastTick = text.lastIndexOf(u'`');
    qsizetype position = 0;
    while (true) {
        const qsizetype open = text.indexOf(u'`', position);
        if (open < 0 || open >= lastTick)
            return; // no backtick after the opener: no match from here on
        qsizetype i = open + 1;
        while (i < length) {
            if (escapeAt(text, i) && i + 2 <= lastTick)
                i += 2;
            else if (text[i] != u'`')
                ++i;
            else
                break;
        }
        found(open, i + 1);
        position = i + 1;
    }
}

// An empty delimiter: "(?:\\.|[^\n])*" from every position; the non-empty
// matches are the runs between line feeds.
void forEachLineRun(QStringView text, const MatchFound& found)
{
    const qsizetype length = text.size();
    qsizetype start = 0;
    while (start < length) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = length;
        if (end > start)
            found(start, end);
        start = end + 1;
    }
}

// D(?:\\.|[^D\n])*D for a non-empty D other than the backtick. Neither
// alternative crosses a line feed, so the outcome of the match from each
// position of a line (where it ends, or that it fails) is worked out once per
// line, from the line's end backwards, in the order the engine tries the
// alternatives: the escape, then one unit of the class, then the closing D.
class DelimitedStringMatcher
{
public:
    DelimitedStringMatcher(QStringView text, const QString& delimiter)
        : text(text)
        , delimiter(delimiter)
    {
    }

    void forEach(const MatchFound& found)
    {
        qsizetype position = 0;
        while (true) {
            const qsizetype open = text.indexOf(delimiter, position);
            if (open < 0)
                return;
            const qsizetype end = matchEndFrom(open + delimiter.size());
            if (end >= 0) {
                found(open, end);
                position = end;
            } else {
                position = open + 1;
            }
        }
    }

private:
    static constexpr qsizetype kFail = -1;

    bool inClass(char16_t unit) const { return unit != u'\n' && !delimiter.contains(QChar(unit)); }

    // Where the interior starting at `start` ends (after the closing
    // delimiter), or kFail.
    qsizetype matchEndFrom(qsizetype start)
    {
        if (start < regionStart || start > regionEnd)
            solveRegion(start);
        return results[size_t(start - regionStart)];
    }

    void solveRegion(qsizetype start)
    {
        regionStart = start;
        regionEnd = text.indexOf(u'\n', start);
        if (regionEnd < 0)
            regionEnd = text.size();
        results.assign(size_t(regionEnd - regionStart + 1), kFail);
        auto result = [&](qsizetype i) { return results[size_t(i - regionStart)]; };
        for (qsizetype i = regionEnd; i >= regionStart; --i) {
            qsizetype end = kFail;
            if (i < text.size()) {
                if (escapeAt(text, i))
                    end = result(i + 2);
                if (end == kFail && inClass(text[i].unicode()))
                    end = result(i + 1);
            }
            if (end == kFail && text.mid(i).startsWith(delimiter))
                end = i + delimiter.size();
            results[size_t(i - regionStart)] = end;
        }
    }

    QStringView text;
    const QString& delimiter;
    std::vector<qsizetype> results; // per position of the current region
    qsizetype regionStart = 0;
    qsizetype regionEnd = -1;
};

} // namespace

void forEachModeString(QStringView text, const QString& delimiter, const MatchFound& found)
{
    if (delimiter.isEmpty())
        forEachLineRun(text, found);
    else if (delimiter == QLatin1String("`"))
        forEachBacktickString(text, found);
    else
        DelimitedStringMatcher(text, delimiter).forEach(found);
}

void forEachBlockComment(QStringView text, const QString& open, const QString& close, const MatchFound& found)
{
    qsizetype position = 0;
    while (position <= text.size()) {
        const qsizetype start = text.indexOf(open, position);
        if (start < 0)
            return;
        // The first close after the opener; when there is none, no later
        // opener has one either.
        const qsizetype closeAt = text.indexOf(close, start + open.size());
        if (closeAt < 0)
            return;
        const qsizetype end = closeAt + close.size();
        if (end > start)
            found(start, end);
        position = end > start ? end : start + 1;
    }
}
