// The highlighter's entry points: a pass over a text or a window of it, the
// colour runs of a background pass, and the dispatch to the scanners.
#include "highlighting/LexicalHighlighter.h"

#include "highlighting/ColorRunCollector.h"
#include "highlighting/LinkDetection.h"
#include "highlighting/ModeColoring.h"
#include "highlighting/PassCancellation.h"
#include "highlighting/ScanContext.h"
#include "highlighting/scanners/ScannerRegistry.h"

namespace
{

// The language id that turns scanning off: this mode only colours its links, and colorScanned,
// colorSpans and colorRuns all compare against it.
const QLatin1String kPlainTextId("text");

} // namespace

LexicalHighlighter::LexicalHighlighter(EditorTheme theme, LanguageMode language)
    : currentTheme(std::move(theme))
{
    // Going through setLanguage builds the keyword and type sets the same way a later switch of
    // mode does, so they always match currentLanguage.
    setLanguage(std::move(language));
}

void LexicalHighlighter::setLanguage(LanguageMode language)
{
    currentLanguage = std::move(language);
    // Rebuilt on each change of mode; scanners read these sets through modeKeywords and modeTypes
    // rather than the mode's own lists.
    keywordSet = WordSet::fromContainer(currentLanguage.keywords);
    typeSet = WordSet::fromContainer(currentLanguage.types);
}

void LexicalHighlighter::highlight(const QString& text, ColorSink& sink, std::optional<TextRange> clampRange,
    std::optional<TextRange> scanRange) const
{
    const qsizetype length = text.size();
    // An empty text returns before the reset, so the sink gets no call at all.
    if (length < 1)
        return;
    const TextRange whole {0, length};

    QStringView scannedText = text;
    qsizetype scanBase = 0;
    if (scanRange) {
        // The window is clipped to the text, and a window that covers all of it keeps the full
        // view. For a text of 100 units, {90, 20} becomes {90, 10}, so units 90 to 99 are scanned
        // with scanBase 90, while {0, 200} clips to {0, 100} and leaves scanBase at 0.
        const TextRange window = scanRange->intersected(whole);
        if (window.length < length) {
            scannedText = QStringView(text).mid(window.location, window.length);
            scanBase = window.location;
        }
    }

    TextRange resetRange = whole;
    if (clampRange) {
        // The return comes before any write, so a clamp outside the text leaves the sink
        // untouched, not even reset.
        resetRange = clampRange->intersected(whole);
        if (resetRange.isEmpty())
            return;
    }
    // The clamp goes on unclipped: the scanners and colorLinks intersect every range they write
    // with it themselves.
    colorScanned(scannedText, scanBase, sink, resetRange, clampRange);
}

void LexicalHighlighter::highlightWindow(
    QStringView window, qsizetype windowStart, ColorSink& sink, TextRange clampRange) const
{
    // Here the reset covers only the part of the clamp that lies inside the window, not the whole
    // text.
    const TextRange resetRange = clampRange.intersected({windowStart, window.size()});
    if (resetRange.isEmpty())
        return;
    colorScanned(window, windowStart, sink, resetRange, clampRange);
}

void LexicalHighlighter::colorScanned(QStringView scannedText, qsizetype scanBase, ColorSink& sink,
    TextRange resetRange, std::optional<TextRange> clampRange) const
{
    // The reset comes before the scan, so units that an earlier pass coloured but no token covers
    // now fall back to the foreground. Reversing the order would wipe out the scan's colours.
    sink.setForegroundColor(resetRange, currentTheme.foreground);
    if (currentLanguage.id != kPlainTextId) {
        runLanguageScanner(scannedText, sink, scanBase, clampRange);
        return;
    }
    // Only the plain-text path clears underlines, because only it sets them.
    sink.setLinkUnderline(resetRange, false);
    colorLinks(scannedText, sink, scanBase, clampRange);
}

void LexicalHighlighter::colorLinks(
    QStringView scannedText, ColorSink& sink, qsizetype scanBase, std::optional<TextRange> clampRange) const
{
    for (TextRange link : linkRanges(scannedText)) {
        // Link positions are relative to the scanned view, so they are shifted into text
        // positions: a link at 3 in a window starting at 90 lands at 93.
        link.location += scanBase;
        if (clampRange) {
            link = link.intersected(*clampRange);
            if (link.isEmpty())
                continue;
        }
        sink.setForegroundColor(link, currentTheme.link);
        sink.setLinkUnderline(link, true);
    }
}

QList<ColorSpan> LexicalHighlighter::colorSpans(const QString& text) const
{
    if (text.isEmpty())
        return {};
    // Plain text needs no collector: the spans are just the links, already in text order.
    if (currentLanguage.id == kPlainTextId) {
        QList<ColorSpan> spans;
        for (const TextRange& link : linkRanges(text))
            spans.append({link, currentTheme.link});
        return spans;
    }
    SpanCollector collector(text.size());
    runLanguageScanner(text, collector);
    return collector.takeSpans();
}

ColorRuns LexicalHighlighter::colorRuns(const QString& text, const std::atomic<bool>* cancel) const
{
    // The collector gets the flag as well, so the check reaches every sink write as well as the
    // scanners' long walks.
    ColorRunCollector collector(text.size(), cancel);
    // The scanners' long walks check the same flag.
    const PassCancellation cancellation(cancel);
    try {
        if (currentLanguage.id == kPlainTextId) {
            for (const TextRange& link : linkRanges(text))
                collector.setForegroundColor(link, currentTheme.link);
        } else if (!text.isEmpty()) {
            runLanguageScanner(text, collector);
        }
    } catch (ColorPassCancelled& stopped) {
        // The runs gathered before the stop are moved into the exception before it is rethrown, so
        // they travel with it while the collector itself goes away as the stack unwinds.
        stopped.collected = collector.takeCollected();
        throw;
    }
    return collector.takeRuns();
}

void LexicalHighlighter::runLanguageScanner(
    QStringView scannedText, ColorSink& sink, qsizetype scanBase, std::optional<TextRange> clampRange) const
{
    ScanContext context(*this, scannedText, sink, scanBase, clampRange);
    // A zero-length context, such as an empty window, skips both the scanner and the mode
    // colouring.
    if (context.length() == 0)
        return;
    // An id with no scanner of its own gets no empty scanner; it falls back to colouring from the
    // mode's lists.
    if (const ScannerFunction scanner = scannerForLanguage(currentLanguage.id))
        scanner(context);
    else
        colorByMode(context);
}
