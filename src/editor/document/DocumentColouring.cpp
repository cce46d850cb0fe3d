// A document's colouring; see DocumentColouring.h.
#include "editor/document/DocumentColouring.h"

#include "editor/document/EditorDocument.h"
#include "editor/document/EditorUndo.h"
#include "editor/document/HighlightScheduler.h"
#include "highlighting/LexicalHighlighter.h"

DocumentColouring::DocumentColouring(EditorDocument& owner)
    : QObject(&owner)
    , document(owner)
    , m_highlighter(std::make_unique<LexicalHighlighter>(owner.theme(), owner.language()))
{
    // A text still being read is not coloured: it arrives whole, and is
    // coloured then.
    m_scheduler = new HighlightScheduler(*m_highlighter,
        {[this]() -> TextStorage* { return document.isLoading() ? nullptr : &document.m_textStorage; },
            [this] { return searchResultColouring ? searchResultColouring() : SearchResultColours(); },
            [this] { return isSearchResults(); }},
        this);
    connect(m_scheduler, &HighlightScheduler::backgroundResultApplied, this,
        [this] { colouredAt = currentState(); });
}

DocumentColouring::~DocumentColouring() = default;

const LanguageMode& DocumentColouring::language() const
{
    return m_highlighter->language();
}

const EditorTheme& DocumentColouring::theme() const
{
    return m_highlighter->theme();
}

void DocumentColouring::setTheme(const EditorTheme& theme)
{
    if (theme == m_highlighter->theme())
        return;
    ++themeChanges;
    m_highlighter->setTheme(theme);
}

void DocumentColouring::setLanguage(const LanguageMode& language)
{
    // The mode may carry new lists under the same id (preferences changed).
    m_highlighter->setLanguage(language);
}

void DocumentColouring::showSearchResults(SearchResultColouring colouring)
{
    searchResultColouring = std::move(colouring);
}

void DocumentColouring::colourEdit(const std::vector<TextRange>& editedRanges, bool affectsDistantLines)
{
    m_scheduler->highlightEditedRanges(editedRanges, affectsDistantLines);
}

bool DocumentColouring::isLongText() const
{
    // A listing of search results is always coloured whole.
    return document.textStorage().length() > kWholeTextLimit && !isSearchResults();
}

bool DocumentColouring::colourForView()
{
    if (!isLongText()) {
        colourWholeText();
        return false;
    }
    // Colours still current from the last whole-text pass need no new one.
    return !areColoursCurrent();
}

bool DocumentColouring::colourReplacedText()
{
    if (isLongText())
        return true;
    colourWholeText();
    return false;
}

bool DocumentColouring::colourUndoStep(const EditorUndoReplay& step)
{
    // A long whole text swapped in is coloured as after Replace All.
    if (step.swappedWholeText && isLongText())
        return true;
    colourEdit(step.editedRanges, step.affectsDistantLines);
    return false;
}

void DocumentColouring::colourShownThenWholeText(std::optional<TextRange> shown)
{
    if (shown)
        m_scheduler->highlightEditedLines(*shown);
    // The pass starts on the next turn of the event loop: this one has just
    // shown a new text, and its screen is painted first. Starting a worker
    // (perhaps a thread, and the pass's heap trim) would hold up that paint.
    m_scheduler->scheduleHighlightRefresh(0);
}

void DocumentColouring::colourWholeText()
{
    m_scheduler->refreshHighlighting();
}

DocumentColouring::ColouredState DocumentColouring::currentState() const
{
    return {document.textStorage().changeCount(), m_highlighter->language().id, themeChanges};
}

bool DocumentColouring::areColoursCurrent() const
{
    return colouredAt == currentState();
}
