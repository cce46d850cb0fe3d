// Lone-surrogate repair for regular-expression subjects; see the header.
#include "highlighting/RegexSubject.h"

#include <QChar>

namespace
{

// The index of the first unpaired surrogate, or -1.
qsizetype firstLoneSurrogate(QStringView text, qsizetype from)
{
    const qsizetype length = text.size();
    for (qsizetype i = from; i < length; ++i) {
        const char16_t unit = text[i].unicode();
        if (!QChar::isSurrogate(unit))
            continue;
        // A high surrogate directly followed by a low one is a valid pair and both are passed
        // over, so only a lone high or a lone low surrogate is returned.
        if (QChar::isHighSurrogate(unit) && i + 1 < length && QChar::isLowSurrogate(text[i + 1].unicode())) {
            ++i;
            continue;
        }
        return i;
    }
    return -1;
}

} // namespace

RegexSubject::RegexSubject(QStringView text)
    : original(text)
{
    // When no lone unit is found, `repaired` stays a null string and view() hands back the
    // original, so text that needs no repair is never copied.
    qsizetype lone = firstLoneSurrogate(text, 0);
    if (lone < 0)
        return;
    repaired = text.toString();
    // Each search resumes right after the unit just replaced. For example, "a", U+D800, "b" finds
    // 1, the copy becomes "a", U+FFFD, "b", and the search from 2 finds nothing.
    while (lone >= 0) {
        repaired[lone] = QChar::ReplacementCharacter;
        lone = firstLoneSurrogate(repaired, lone + 1);
    }
}
