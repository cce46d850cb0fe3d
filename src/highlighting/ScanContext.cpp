// The per-pass colouring step and the look-ahead helpers of the scanners.
#include "highlighting/ScanContext.h"

#include "highlighting/LexicalHighlighter.h"

ScanContext::ScanContext(const LexicalHighlighter& highlighter, QStringView text, ColorSink& sink,
    qsizetype scanBase, std::optional<TextRange> clampRange)
    : scannedText(text)
    , themeRef(highlighter.theme())
    , languageRef(highlighter.language())
    , modeKeywords(highlighter.modeKeywords())
    , modeTypes(highlighter.modeTypes())
    , sink(sink)
    , scanBase(scanBase)
    , clampRange(clampRange)
{
}

void ScanContext::colorToken(qsizetype start, qsizetype end, const QColor& color)
{
    if (end <= start)
        return;
    TextRange range {start + scanBase, end - start};
    if (clampRange) {
        range = range.intersected(*clampRange);
        if (range.isEmpty())
            return;
    }
    sink.setForegroundColor(range, color);
}

std::optional<qsizetype> ScanContext::angleGroupEnd(qsizetype position)
{
    return angleGroups.find(scannedText, position);
}

char16_t ScanContext::nextSignificantCharacter(qsizetype position)
{
    const auto start = scan::skipBlanks(scannedText, position);
    if (!start)
        return 0;
    const char16_t unit = scannedText[*start].unicode();
    if (unit != u'<')
        return unit;
    if (const auto groupEnd = angleGroupEnd(*start)) {
        if (const auto after = scan::skipBlanks(scannedText, *groupEnd))
            return scannedText[*after].unicode();
    }
    return u'<';
}

bool ScanContext::isCall(QStringView lower, char16_t next) const
{
    return next == u'(' && !tables().cppFunctionLikeKeywords.contains(lower) && !modeKeywords.contains(lower);
}
