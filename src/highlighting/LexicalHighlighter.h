// The lexical highlighter: colours a text with the colours of an EditorTheme
// according to a LanguageMode. Each language has a hand-written scanner that
// walks the text once by UTF-16 unit (scanners/); a mode without a scanner of
// its own is coloured from its lists (ModeColoring.h), and plain text ("text")
// only shows its links.
//
// A highlighter works on an immutable QString and writes through a ColorSink,
// never into a widget. Its operations are const and keep their per-pass state
// on the stack, so one instance may serve several passes at once, on any
// thread; only setTheme and setLanguage need the caller's exclusion.
#pragma once

#include "highlighting/ColorRuns.h"
#include "highlighting/ColorSink.h"
#include "highlighting/ColorSpan.h"
#include "highlighting/TextRange.h"
#include "highlighting/WordSet.h"
#include "settings/EditorTheme.h"
#include "settings/LanguageMode.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <atomic>
#include <optional>

class LexicalHighlighter
{
public:
    LexicalHighlighter(EditorTheme theme, LanguageMode language);

    const EditorTheme& theme() const { return currentTheme; }
    void setTheme(EditorTheme theme) { currentTheme = std::move(theme); }
    // The mode the highlighter colours with; its `id` selects the scanner.
    const LanguageMode& language() const { return currentLanguage; }
    void setLanguage(LanguageMode language);

    // Colours `text` into `sink`. With a scan range, only that window of the
    // text is scanned (clipped to the text; scanning starts at its first
    // unit). With a clamp range, only units inside it change: they are first
    // reset to the theme's foreground, then recoloured from the scan. Without
    // a clamp range the whole text is reset. A clamp range that misses the
    // text changes nothing. In plain text the reset range also loses its link
    // underlines before links are coloured and underlined again.
    void highlight(const QString& text, ColorSink& sink, std::optional<TextRange> clampRange = std::nullopt,
        std::optional<TextRange> scanRange = std::nullopt) const;
    // The same with only the scan window at hand: `window` holds the units
    // from `windowStart` on, and `clampRange` lies within it.
    void highlightWindow(
        QStringView window, qsizetype windowStart, ColorSink& sink, TextRange clampRange) const;

    // The colour runs a whole-text pass gives `text`, in text order, without
    // the reset: stretches no token covers are absent. Plain text gives its
    // links in the link colour.
    QList<ColorSpan> colorSpans(const QString& text) const;
    // The same colouring as runs covering the whole text (stretches no token
    // covers have colour 0): the compact form for the background pass.
    // Once `cancel` is set, the scan stops by throwing ColorPassCancelled.
    ColorRuns colorRuns(const QString& text, const std::atomic<bool>* cancel = nullptr) const;

    // Runs the scanner for language().id (the mode-driven colouring when the
    // id has none) over `scannedText`, writing through the colouring step.
    void runLanguageScanner(QStringView scannedText, ColorSink& sink, qsizetype scanBase = 0,
        std::optional<TextRange> clampRange = std::nullopt) const;

    // The mode's keyword and type sets in a form scanners look words up in.
    const WordSet& modeKeywords() const { return keywordSet; }
    const WordSet& modeTypes() const { return typeSet; }

private:
    // Resets `resetRange` and colours the tokens of `scannedText` (which
    // starts at `scanBase`), writing only inside `clampRange` when given.
    void colorScanned(QStringView scannedText, qsizetype scanBase, ColorSink& sink, TextRange resetRange,
        std::optional<TextRange> clampRange) const;
    void colorLinks(QStringView scannedText, ColorSink& sink, qsizetype scanBase,
        std::optional<TextRange> clampRange) const;

    EditorTheme currentTheme;
    LanguageMode currentLanguage;
    WordSet keywordSet;
    WordSet typeSet;
};
