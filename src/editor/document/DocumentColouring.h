// The colours of one document's text: the language and theme it is coloured
// with, the highlighter and the scheduler that decide when and how much is
// coloured, and whether the whole-text colouring is current. There is one
// per document, however many panes show it, so every pane sees the same
// colours; a pane only asks for what it shows to be coloured first.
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

class DocumentColouring : public QObject
{
    Q_OBJECT

public:
    explicit DocumentColouring(EditorDocument& document);
    ~DocumentColouring() override;

    const LexicalHighlighter& highlighter() const { return *m_highlighter; }
    HighlightScheduler& scheduler() { return *m_scheduler; }
    const LanguageMode& language() const;
    const EditorTheme& theme() const;

    // Each returns whether it changed, which makes the colours stale.
    bool setTheme(const EditorTheme& theme);
    bool setLanguage(const LanguageMode& language);

    // A listing of search results is coloured by `colours` (from the text
    // and the theme) over its plain colouring, and always whole.
    using SearchResultColours = std::function<QList<ColorSpan>(const TextBlocks&, const EditorTheme&)>;
    void showSearchResults(SearchResultColours colours);
    bool isSearchResults() const { return bool(searchResultColours); }

    // Colours the lines of an edit now (a whole-text pass follows when the
    // edit may change other lines).
    void colourEdit(const std::vector<TextRange>& editedRanges, bool affectsDistantLines);
    // Colours the lines of `shown` now (when anything is shown) and the
    // whole text on a worker.
    void colourShownThenWholeText(std::optional<TextRange> shown);
    // The whole text, now.
    void colourWholeText();
    // Whether the last whole-text pass still holds: no edit, language or
    // theme since.
    bool areColoursCurrent() const;
    void forgetColoursCurrent() { colouredAt.reset(); }

private:
    struct ColouredState {
        quint64 changeCount = 0;
        QString languageId;
        quint64 themeChanges = 0;
        bool operator==(const ColouredState&) const = default;
    };
    ColouredState currentState() const;
    void colourSearchResults();

    EditorDocument& document;
    std::unique_ptr<LexicalHighlighter> m_highlighter;
    HighlightScheduler* m_scheduler = nullptr;
    quint64 themeChanges = 0;
    SearchResultColours searchResultColours;
    std::optional<ColouredState> colouredAt;
};
