// One scanner pass: the scanned text, the highlighter's theme, mode and
// tables, and the colouring step that maps scanned positions into the text
// and keeps every change inside the clamp range. Scanners are free functions
// of a ScanContext (see scanners/Scanners.h); they keep their own token state
// in locals and share what lies here.
#pragma once

#include "highlighting/AngleGroupCache.h"
#include "highlighting/ColorSink.h"
#include "highlighting/HighlighterTables.h"
#include "highlighting/ScannerBlocks.h"
#include "highlighting/TextRange.h"
#include "settings/EditorTheme.h"
#include "settings/LanguageMode.h"

#include <QStringView>

#include <algorithm>

#include <optional>

class LexicalHighlighter;

class ScanContext
{
public:
    // `scanBase` is added to every scanned position to give the position in
    // the sink's text; when `clampRange` is set, nothing outside it changes.
    ScanContext(const LexicalHighlighter& highlighter, QStringView text, ColorSink& sink,
        qsizetype scanBase = 0, std::optional<TextRange> clampRange = std::nullopt);
    ScanContext(const ScanContext&) = delete;
    ScanContext& operator=(const ScanContext&) = delete;

    QStringView text() const { return scannedText; }
    qsizetype length() const { return scannedText.size(); }
    // The unit at `position`, 0 outside the text.
    char16_t unitAt(qsizetype position) const { return scan::unitAt(scannedText, position); }

    const EditorTheme& theme() const { return themeRef; }
    const LanguageMode& language() const { return languageRef; }
    const HighlighterTables& tables() const { return tablesRef; }

    // The mode's `keywords`, tested with the word as written and lower-cased.
    bool isModeKeyword(QStringView word, QStringView lower) const
    {
        // LowercaseWord hands back the word itself when nothing was lowered.
        return modeKeywords.contains(lower) || (lower.data() != word.data() && modeKeywords.contains(word));
    }
    bool isModeKeyword(QStringView lower) const { return modeKeywords.contains(lower); }
    // The mode's `types` (stored lower-cased), tested with the lower-cased word.
    bool isModeType(QStringView lower) const { return modeTypes.contains(lower); }
    // The two sets themselves, for a scanner that merges its lookups.
    const WordSet& modeKeywordSet() const { return modeKeywords; }
    const WordSet& modeTypeSet() const { return modeTypes; }

    // The colouring step of every scanner: colours [start, end) of the
    // scanned text. An empty or reversed token changes nothing.
    // Inline: it runs once per token of every scanner.
    void colorToken(qsizetype start, qsizetype end, const QColor& color)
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
    // colorToken, returning the token's end: where scanning goes on.
    qsizetype token(qsizetype start, qsizetype end, const QColor& color)
    {
        colorToken(start, end, color);
        return end;
    }

    // scan::angleGroupEnd, remembering what earlier walks of this pass found.
    std::optional<qsizetype> angleGroupEnd(qsizetype position);
    // The first non-blank unit at or after `position`, 0 when the text ends
    // first. A "<" there stands for its whole group when the group closes:
    // the answer is then the first non-blank unit after the ">" (or "<" when
    // nothing follows); an unclosed "<" answers "<".
    char16_t nextSignificantCharacter(qsizetype position)
    {
        const qsizetype length = scannedText.size();
        qsizetype i = std::max<qsizetype>(position, 0);
        // Most words are followed by their next unit or one blank.
        if (i < length && scan::isBlankUnit(scannedText[i].unicode()))
            i = scan::blankRunEnd(scannedText, i);
        if (i >= length)
            return 0;
        const char16_t unit = scannedText[i].unicode();
        return unit == u'<' ? unitAfterAngleGroup(i) : unit;
    }

    // The call test: `next` (nextSignificantCharacter after the word) is "("
    // and the lower-cased word is neither in cppFunctionLikeKeywords nor a
    // mode keyword.
    bool isCall(QStringView lower, char16_t next) const
    {
        return next == u'(' && !tablesRef.cppFunctionLikeKeywords.contains(lower)
            && !modeKeywords.contains(lower);
    }

private:
    // nextSignificantCharacter at a "<" at `position`.
    char16_t unitAfterAngleGroup(qsizetype position);

    QStringView scannedText;
    const EditorTheme& themeRef;
    const LanguageMode& languageRef;
    const HighlighterTables& tablesRef;
    const WordSet& modeKeywords;
    const WordSet& modeTypes;
    ColorSink& sink;
    qsizetype scanBase;
    std::optional<TextRange> clampRange;
    AngleGroupCache angleGroups;
};

// The loop every scanner runs: `rules(position)` tries the scanner's token
// rules at `position` (colouring what it recognises) and returns where
// scanning goes on. The loop always moves at least one unit forward, even
// when a rule returns an end that is not after the position. Stretches
// that no rule colours (text between tags, units a scanner passes over one
// at a time) write nothing, so the loop checks the pass's cancel flag as it
// goes.
template <typename Rules> void runScanLoop(const ScanContext& context, Rules&& rules)
{
    const qsizetype length = context.length();
    qsizetype position = 0;
    while (position < length) {
        // The check between stretches costs the tokens nothing.
        const qsizetype stretchEnd = std::min(length, position + scan::kPassCheckUnits);
        while (position < stretchEnd) {
            const qsizetype next = rules(position);
            position = next > position ? next : position + 1;
        }
        PassCancellation::check(position);
    }
}
