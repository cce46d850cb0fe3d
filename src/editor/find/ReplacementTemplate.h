// How a replacement template reads, shared by the editor's find and replace
// and the project-wide replace so that both expand a template alike: "$n" is
// capture group n, taking as many digits as the expression's group count has
// (a group past the count gives nothing), "${name}" a named group, a
// backslash takes the next character literally, any other "$" is itself.
#pragma once

#include <QStringView>

// Walks `replacementTemplate`, handing each literal character to
// `onLiteral(QChar)` and each group reference to `onGroup(int number)`;
// `groupNumber(QStringView name)` gives a named group's number, or a number
// below 1 when there is no such group.
template <typename GroupNumber, typename OnLiteral, typename OnGroup>
void readReplacementTemplate(QStringView replacementTemplate, int captureCount, GroupNumber&& groupNumber,
    OnLiteral&& onLiteral, OnGroup&& onGroup)
{
    const int groups = captureCount > 0 ? captureCount : 0;
    int maxDigits = 1;
    for (int count = groups; count >= 10; count /= 10)
        ++maxDigits;
    const qsizetype n = replacementTemplate.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = replacementTemplate[i];
        if (c == u'\\') {
            if (i + 1 < n)
                onLiteral(replacementTemplate[++i]);
            continue;
        }
        if (c != u'$' || i + 1 >= n) {
            onLiteral(c);
            continue;
        }
        const QChar next = replacementTemplate[i + 1];
        if (next.unicode() >= u'0' && next.unicode() <= u'9') {
            int group = 0;
            int digits = 0;
            qsizetype j = i + 1;
            while (j < n && digits < maxDigits && replacementTemplate[j].unicode() >= u'0'
                && replacementTemplate[j].unicode() <= u'9') {
                group = group * 10 + (replacementTemplate[j].unicode() - u'0');
                ++digits;
                ++j;
            }
            if (group <= groups)
                onGroup(group);
            i = j - 1;
            continue;
        }
        if (next == u'{') {
            const qsizetype close = replacementTemplate.indexOf(u'}', i + 2);
            if (close > i + 2) {
                const int group = groupNumber(replacementTemplate.mid(i + 2, close - i - 2));
                if (group > 0) {
                    onGroup(group);
                    i = close;
                    continue;
                }
            }
        }
        onLiteral(c);
    }
}
