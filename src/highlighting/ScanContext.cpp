// The per-pass colouring step and the look-ahead helpers of the scanners.
#include "highlighting/ScanContext.h"

#include "highlighting/LexicalHighlighter.h"

// The context keeps references to the highlighter's theme, mode and word sets and to the sink, so
// all of them must outlive it.
ScanContext::ScanContext(const LexicalHighlighter& highlighter, QStringView text, ColorSink& sink,
    qsizetype scanBase, std::optional<TextRange> clampRange)
    : scannedText(text)
    , themeRef(highlighter.theme())
    , languageRef(highlighter.language())
    , tablesRef(HighlighterTables::shared())
    , modeKeywords(highlighter.modeKeywords())
    , modeTypes(highlighter.modeTypes())
    , sink(sink)
    , scanBase(scanBase)
    , clampRange(clampRange)
{
}

std::optional<qsizetype> ScanContext::angleGroupEnd(qsizetype position)
{
    return angleGroups.find(scannedText, position);
}

char16_t ScanContext::unitAfterAngleGroup(qsizetype position)
{
    // Only a closed group followed (after blanks) by some unit answers that unit. An unclosed "<",
    // or a group that runs to the text's end, falls through to "<".
    if (const auto groupEnd = angleGroupEnd(position)) {
        if (const auto after = scan::skipBlanks(scannedText, *groupEnd))
            return scannedText[*after].unicode();
    }
    return u'<';
}
