// Finding and trimming web addresses; see the header.
#include "highlighting/LinkDetection.h"

#include "highlighting/RegexSubject.h"

#include <QChar>

namespace
{

// These units are dropped one at a time from the end of a match, and "(" is not among them.
bool isTrailingLinkPunctuation(char16_t unit)
{
    switch (unit) {
    case u'.':
    case u',':
    case u';':
    case u':':
    case u'!':
    case u'?':
    case u')':
    case u']':
    case u'}':
    case u'\'':
    case u'"':
        return true;
    default:
        return false;
    }
}

// The candidate's length after trimming its end; 0 when nothing is left.
qsizetype trimmedLinkLength(QStringView candidate)
{
    // The bracket counts are kept as units are dropped, so a link that ends
    // in a long run of ")" is still trimmed in one pass.
    const qsizetype opening = candidate.count(u'(');
    // Only the closing count changes: each dropped ")" lowers it, so the balance test for the next
    // ")" sees what is left.
    qsizetype closing = candidate.count(u')');
    qsizetype length = candidate.size();
    while (length > 0) {
        const char16_t last = candidate[length - 1].unicode();
        // Trimming stops at a surrogate, so a character outside the BMP is never split or cut.
        if (QChar::isSurrogate(last))
            break;
        if (last == u')') {
            if (opening >= closing)
                break;
            --closing;
        } else if (!isTrailingLinkPunctuation(last)) {
            break;
        }
        --length;
    }
    return length;
}

} // namespace

const QRegularExpression* linkRegex()
{
    // The lambda runs once per thread on its first call; later calls reuse that thread's compiled
    // copy.
    thread_local const QRegularExpression expression = [] {
        QRegularExpression compiled(QStringLiteral("https?://[^\\s<>\"'`]+"),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
        compiled.optimize();
        return compiled;
    }();
    return expression.isValid() ? &expression : nullptr;
}

QList<TextRange> linkRanges(QStringView text)
{
    QList<TextRange> ranges;
    const QRegularExpression* expression = linkRegex();
    if (!expression || text.isEmpty())
        return ranges;
    const RegexSubject subject(text);
    auto matches = expression->globalMatch(subject.view());
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const qsizetype start = match.capturedStart();
        // Matches with no start or no length are skipped instead of being handed to trimming.
        if (start < 0 || match.capturedLength() < 1)
            continue;
        const qsizetype length = trimmedLinkLength(text.mid(start, match.capturedLength()));
        if (length >= 9)
            ranges.append({start, length});
    }
    return ranges;
}

std::optional<QUrl> linkURLInString(qsizetype index, QStringView text)
{
    for (const TextRange& range : linkRanges(text)) {
        if (!range.contains(index))
            continue;
        // The first range that holds the index decides: an invalid URL there gives nothing, and no
        // later range is tried.
        const QUrl url(text.mid(range.location, range.length).toString(), QUrl::TolerantMode);
        if (!url.isValid())
            return std::nullopt;
        return url;
    }
    return std::nullopt;
}
