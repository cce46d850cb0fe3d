// The colours of one document's text: the highlighter (with the document's
// language and theme) and the scheduler that decide when and how much is
// coloured, and whether the whole-text colouring is current. There is one
// per document, however many panes show it, so every pane sees the same
// colours. It decides how a text is coloured when a view comes to show it:
// whole at once up to kWholeTextLimit units, above that the lines the view
// shows first and the rest by a whole-text pass on a worker; a pane only
// says which lines it shows.
#pragma once

#include "highlighting/ColorSpan.h"
#include "highlighting/TextRange.h"
#include "settings/EditorTheme.h"
#include "settings/LanguageMode.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class EditorDocument;
class HighlightScheduler;
class LexicalHighlighter;
class TextBlocks;
struct EditorUndoReplay;

class DocumentColouring : public QObject
{
    Q_OBJECT

public:
    // Texts up to this many UTF-16 units are coloured whole before a view
    // shows them; a longer one would hold the window up for too long.
    static constexpr qsizetype kWholeTextLimit = 1'000'000;

    explicit DocumentColouring(EditorDocument& document);
    ~DocumentColouring() override;

    const LexicalHighlighter& highlighter() const { return *m_highlighter; }
    HighlightScheduler& scheduler() { return *m_scheduler; }
    const LanguageMode& language() const;
    const EditorTheme& theme() const;

    // A listing of search results is coloured over its plain colouring,
    // always whole and on a worker, by the colours (from the text and the
    // theme) that `colouring` gives as each pass starts: it is called on
    // this thread, what it returns on the worker.
    using SearchResultColours = std::function<QList<ColorSpan>(const TextBlocks&, const EditorTheme&)>;
    using SearchResultColouring = std::function<SearchResultColours()>;
    void showSearchResults(SearchResultColouring colouring);
    bool isSearchResults() const { return bool(searchResultColouring); }

    // Colours the lines of an edit now (a whole-text pass follows when the
    // edit may change other lines).
    void colourEdit(const std::vector<TextRange>& editedRanges, bool affectsDistantLines);

    // The three moments a view comes to show a text anew. Each colours what
    // it can at once and returns true when the colours wait for the lines
    // the view shows: the view then calls colourShownThenWholeText once it
    // has moved to where it shows the text.
    // A view is about to show the text (its tab is shown): a text up to
    // kWholeTextLimit (or a listing of search results) is coloured whole; a
    // longer one waits, unless its last whole-text pass still holds.
    [[nodiscard]] bool colourForView();
    // The whole text was replaced (Replace All), or its language or theme
    // changed: coloured whole, or a longer text waits.
    [[nodiscard]] bool colourReplacedText();
    // An undo or redo step was replayed: its lines are coloured as an edit's,
    // unless it swapped in a whole text longer than kWholeTextLimit, which
    // waits.
    [[nodiscard]] bool colourUndoStep(const EditorUndoReplay& step);

    // Colours the lines of `shown` now (when anything is shown) and the
    // whole text on a worker, from the next turn of the event loop.
    void colourShownThenWholeText(std::optional<TextRange> shown);
    // The whole text, now.
    void colourWholeText();
    // Whether the last whole-text pass still holds: no edit, language or
    // theme since.
    bool areColoursCurrent() const;
    void forgetColoursCurrent() { colouredAt.reset(); }

private:
    // The document's own language and theme, which it sets here.
    friend class EditorDocument;
    void setTheme(const EditorTheme& theme);
    void setLanguage(const LanguageMode& language);

    // Too long to colour whole while a view waits.
    bool isLongText() const;

    struct ColouredState {
        quint64 changeCount = 0;
        QString languageId;
        quint64 themeChanges = 0;
        bool operator==(const ColouredState&) const = default;
    };
    ColouredState currentState() const;

    EditorDocument& document;
    std::unique_ptr<LexicalHighlighter> m_highlighter;
    HighlightScheduler* m_scheduler = nullptr;
    quint64 themeChanges = 0;
    SearchResultColouring searchResultColouring;
    std::optional<ColouredState> colouredAt;
};
