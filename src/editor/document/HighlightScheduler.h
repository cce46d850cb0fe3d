// When and how much of a document's text is re-coloured. An edit colours
// its own lines at once (scanning a window around them, changing only them);
// an edit that may change the colouring of other lines (a quote, a comment
// mark, ...) also queues a whole-text pass that runs on the shared pool
// after a pause in typing, on a snapshot of the text, and whose result is
// applied only when the storage it scanned still has the same text and
// language. An edit meanwhile cancels the pass, which runs again after a
// pause. A listing of search results is always coloured whole by such a
// pass, at once: its quoted lines take their own files' colours, which costs
// too much to work out on the GUI thread.
#pragma once

#include "highlighting/ColorSpan.h"
#include "highlighting/TextRange.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QStringView>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

struct EditorTheme;
class LexicalHighlighter;
class TextBlocks;
class TextStorage;
struct TextStorageRecolouring;

class HighlightScheduler : public QObject
{
    Q_OBJECT

public:
    // The colours a listing of search results puts over its own language's
    // colouring, from its text and the theme. Called on a worker.
    using SearchResultColours = std::function<QList<ColorSpan>(const TextBlocks&, const EditorTheme&)>;

    // What the scheduler needs of the document it colours.
    struct Host {
        std::function<TextStorage*()> storage;
        // The colours of a listing of search results (nothing for any other
        // document), made as each pass starts: making them may copy tables.
        std::function<SearchResultColours()> searchResultColours;
        // Whether the document lists search results, asked on every edit.
        std::function<bool()> isSearchResults;
    };

    HighlightScheduler(LexicalHighlighter& highlighter, Host host, QObject* parent = nullptr);

    // Units scanned before and after the edited lines by an immediate pass.
    static constexpr qsizetype kScanBefore = 16384;
    static constexpr qsizetype kScanAfter = 2048;
    // An edit longer than twice this is coloured at once only this far into
    // each of its ends; the whole-text pass colours the rest.
    static constexpr qsizetype kLongEditEnds = 8192;
    // Edit sites closer than this are coloured as one range.
    static constexpr qsizetype kMergeDistance = 2048;
    // More merged ranges than this colour the whole text instead.
    static constexpr int kMaxEditedRanges = 16;

    // The pause before a whole-text pass, in seconds (tests shorten it).
    double refreshDelay = 0.35;

    // True when the text holds a character that can change the colouring of
    // lines other than its own.
    static bool textAffectsDistantLines(QStringView text);

    void highlightEditedLines(TextRange range);
    void highlightEditedRanges(std::vector<TextRange> ranges, bool affectsDistantLines);
    // (Re)starts the countdown to the whole-text pass.
    void scheduleHighlightRefresh(double delaySeconds);
    bool isRefreshScheduled() const { return refreshTimer.isActive(); }
    void startBackgroundHighlightPass();
    // Takes over a background result made by `pass` over `scanned`, unless
    // the pane shows another text now, or the language, the text or its
    // colours changed since the pass began.
    void applyBackgroundHighlightResult(const LexicalHighlighter& pass,
        const std::shared_ptr<TextStorageRecolouring>& result, const TextStorage* scanned);
    // The synchronous whole-text pass; cancels a scheduled one. A listing of
    // search results starts its background pass instead.
    void refreshHighlighting();

    // Writes `spans` (in order, not overlapping) over the storage's colours,
    // everything else in `defaultColor`, touching only stretches that differ.
    static void applyForegroundColorSpans(
        const QList<ColorSpan>& spans, const QColor& defaultColor, TextStorage& storage);

    int backgroundPassesInFlight() const { return inFlight; }

signals:
    // A background result was applied to the text.
    void backgroundResultApplied();
    // A background result was dropped because the text or language changed.
    void backgroundResultDropped();

private:
    // Returns true when part of the range was left to the whole-text pass.
    bool highlightLines(TextStorage& storage, TextRange range);
    bool isSearchResults() const;
    void startSearchResultsPass(TextStorage& storage, SearchResultColours colours);

    LexicalHighlighter& highlighter;
    Host host;
    QTimer refreshTimer;
    int inFlight = 0;
};
