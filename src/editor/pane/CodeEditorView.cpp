// The editor pane; see CodeEditorView.h.
#include "editor/pane/CodeEditorView.h"
#include "editor/pane/CodeEditorView_p.h"

#include "editor/document/DocumentColouring.h"
#include "editor/document/DocumentFile.h"
#include "editor/document/HighlightScheduler.h"
#include "editor/find/WordOccurrences.h"
#include "editor/git/GitLineDiff.h"
#include "editor/pane/CodeEditorViewDelegate.h"
#include "editor/pane/EditorTabStrip.h"
#include "editor/pane/PaneDialogs.h"
#include "editor/pane/PaneTextViewHost.h"
#include "editor/view/EditorKeyDispatcher.h"
#include "editor/view/EditorLineNumberGutterView.h"
#include "editor/view/ThemedScrollBar.h"
#include "editor/view/TollveraTextView.h"
#include "highlighting/LexicalHighlighter.h"
#include "settings/FontSizes.h"
#include "settings/PreferencesStore.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace
{

// Delay, in seconds, between an edit or undo step and the git-marks refresh it schedules. Adding
// or showing a tab asks with 0 instead.
constexpr double kGitRefreshAfterEdit = 0.7;
constexpr int kTabBarHeight = 30;

// Fits a range from a tab, a caller or an undo step to a text of `length` units, which may have
// shrunk since the range was taken.
TextRange clampedRange(TextRange range, qsizetype length)
{
    return range.clamped(length);
}

} // namespace

// --- Construction --------------------------------------------------------------

CodeEditorViewPrivate::CodeEditorViewPrivate(CodeEditorView* pane, PreferencesStore& store, bool fieldEditor)
    : textView(new TollveraTextView(pane))
    , isFieldEditor(fieldEditor)
    , dialogs(standardPaneDialogs())
    , preferences(store)
    , occurrences(*pane, *textView)
    , gitMarks(*pane, *textView, tabs, fieldEditor)
    , tabOperations(*pane, *textView, tabs, store)
    , session(*pane, tabs, store)
    , saving(*pane, tabs)
{
}

// setupViews reads activeTab and activeDocument, so the untitled tab is appended first; the
// documents-changed handler is set before it, so followShownDocuments can follow each document the
// list gains.
CodeEditorView::CodeEditorView(PreferencesStore& store, bool fieldEditor, QWidget* parent)
    : QWidget(parent)
    , d(std::make_unique<CodeEditorViewPrivate>(this, store, fieldEditor))
{
    d->tabs.setDocumentsChangedHandler([this] { followShownDocuments(); });
    d->tabs.append(makeUntitledEditorTab());
    setupViews(store);
}

// Taken from the active document's colouring, so the result changes whenever another tab becomes
// active.
const LanguageMode& CodeEditorView::language() const
{
    return activeDocument().colouring().language();
}

HighlightScheduler& CodeEditorView::highlightScheduler() const
{
    return activeDocument().colouring().scheduler();
}

// Reports whether the shown colours are stale: true when the theme changed or the tab's recorded
// language differs from the document's. The tab's language is then overwritten, so an immediate
// second call reports no language change.
bool CodeEditorView::applyColouringToActiveDocument()
{
    EditorDocument& document = activeDocument();
    const bool themeChanged = document.setTheme(d->preferences.theme);
    const bool languageChanged = activeTab().language.id != document.language().id;
    activeTab().language = document.language();
    return themeChanged || languageChanged;
}

CodeEditorView::~CodeEditorView()
{
    // The text view goes with its children; it must stop calling back first.
    d->textView->setHost(nullptr);
    // The state goes before the child widgets do: their last events must not
    // reach the pane.
    d->textView->viewport()->removeEventFilter(this);
}

// --- Parts and state -----------------------------------------------------------

TollveraTextView* CodeEditorView::textView() const
{
    return d->textView;
}

EditorKeyDispatcher* CodeEditorView::commandDispatcher() const
{
    return d->commandDispatcher.get();
}

bool CodeEditorView::isFieldEditor() const
{
    return d->isFieldEditor;
}

CodeEditorViewDelegate* CodeEditorView::delegate() const
{
    return d->delegate;
}

void CodeEditorView::setDelegate(CodeEditorViewDelegate* delegate)
{
    d->delegate = delegate;
}

void CodeEditorView::setDialogs(std::shared_ptr<PaneDialogs> dialogs)
{
    d->dialogs = std::move(dialogs);
}

EditorTabStrip* CodeEditorView::tabStrip() const
{
    return d->tabStrip;
}

EditorLineNumberGutterView* CodeEditorView::lineNumberGutterView() const
{
    return d->lineNumberGutterView;
}

const EditorTabList& CodeEditorView::tabs() const
{
    return d->tabs;
}

int CodeEditorView::activeTabIndex() const
{
    return d->tabs.activeIndex();
}

QString CodeEditorView::statusText() const
{
    return d->statusText;
}

std::optional<QString> CodeEditorView::backgroundSwatchName() const
{
    return d->backgroundSwatchName;
}

const QMimeData* CodeEditorView::clipboardForReplayedPaste() const
{
    return d->clipboardForReplayedPaste;
}

std::optional<TextRange> CodeEditorView::colorPanelReplacementRange() const
{
    return d->colorPanelReplacementRange;
}

EditorTab& CodeEditorView::activeTab() const
{
    return *d->tabs.active();
}

EditorDocument& CodeEditorView::activeDocument() const
{
    return *activeTab().document();
}

bool CodeEditorView::isActiveDocumentLoading() const
{
    return activeDocument().isLoading();
}

bool CodeEditorView::isReplacingAll() const
{
    return d->replaceAllRun != nullptr;
}

bool CodeEditorView::isFinding() const
{
    return d->findNextRun != nullptr;
}

// A null dispatcher is passed on to the text view as it is, and no keymap is loaded for it.
void CodeEditorView::setCommandDispatcher(std::shared_ptr<EditorKeyDispatcher> dispatcher)
{
    d->commandDispatcher = std::move(dispatcher);
    d->textView->setCommandDispatcher(d->commandDispatcher);
    if (d->commandDispatcher)
        d->commandDispatcher->loadKeymap(d->preferences);
}

// A stored size of 0 or less falls back to 13 points.
QFont CodeEditorView::editorFontFor(const PreferencesStore& store) const
{
    const qreal size = store.editorFontSize > 0 ? store.editorFontSize : 13;
    return monospacedFontNamed(store.editorFontName, size);
}

// Tab stops are held within 1 to 32 columns (a stored 0 gives 1, 100 gives 32). The pane's own
// window colour is also set to the theme background, so any area the children leave uncovered
// matches the text.
void CodeEditorView::applyThemeToViews(const PreferencesStore& store)
{
    const EditorTheme& theme = store.theme;
    d->baseEditorFont = editorFontFor(store);
    d->textView->setEditorFont(d->baseEditorFont);
    d->textView->setTextColor(theme.foreground);
    d->textView->setBackgroundColor(theme.background);
    d->textView->setCursorColor(theme.cursor);
    d->textView->setSelectionColor(theme.selection);
    d->textView->setMarkerIndicatorColor(theme.accent);
    d->textView->setTabStopColumns(int(std::clamp<qint64>(store.tabWidth, 1, 32)));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme.background);
    setPalette(palette);
    setAutoFillBackground(true);
    setThemedScrollBarColors(d->textView->verticalScrollBar(), theme.background, theme.foreground);
}

// The text view is set up the same way for a field and for a full pane. A field then stops,
// without a gutter, a tab bar or a preferences pass.
void CodeEditorView::setupViews(PreferencesStore& store)
{
    d->textView->setHost(std::make_unique<PaneTextViewHost>(*this));
    d->textView->setCommandDispatcher(d->commandDispatcher);
    applyThemeToViews(store);
    // Column width is held within 1 to 100000.
    d->textView->setColumnWidth(int(std::clamp<qint64>(store.columnWidth, 1, 100000)));

    if (d->isFieldEditor) {
        d->textView->setFieldLayout(true);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(d->textView);
        // The field's text lives in its untitled tab's document, so undo
        // works on the very storage the field shows. It is nobody's file:
        // no journal keeps it.
        activeDocument().setKeepsJournal(false);
        // The storage is attached before colouring, so refreshHighlighting colours the document
        // the view now shows.
        attachActiveDocumentStorage();
        refreshHighlighting();
        return;
    }

    d->textView->updateContainerSize();
    d->lineNumberGutterView = new EditorLineNumberGutterView(this);
    d->lineNumberGutterView->setTextView(d->textView);
    d->tabBar = new QWidget(this);
    d->tabBar->setFixedHeight(kTabBarHeight);
    d->tabBar->setAutoFillBackground(true);
    d->tabStrip = new EditorTabStrip(d->tabBar);
    auto* tabLayout = new QHBoxLayout(d->tabBar);
    tabLayout->setContentsMargins(0, 0, 0, 0);
    tabLayout->addWidget(d->tabStrip);
    connectTabStrip();

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(d->lineNumberGutterView);
    body->addWidget(d->textView, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(d->tabBar);
    layout->addLayout(body, 1);

    // The gutter repaints on every scroll of the text view, since the line numbers it draws follow
    // the text's offset.
    connect(d->textView, &TollveraTextView::scrolled, d->lineNumberGutterView, qOverload<>(&QWidget::update));
    d->textView->viewport()->setAcceptDrops(true);

    // Runs only after the gutter, tab bar and strip exist, because it sets their fonts, widths and
    // colours.
    applyPreferences(store);
    attachActiveDocumentStorage();
    rebuildTabStrip();
    refreshHighlighting();
}

// Also runs when preferences change. Each tab's document gets the language the current preferences
// choose for it, and the tab records it, before the theme and colouring are applied to the active
// document.
void CodeEditorView::applyPreferences(PreferencesStore& store)
{
    if (d->commandDispatcher)
        d->commandDispatcher->loadKeymap(store);
    for (const auto& tab : d->tabs) {
        tab->document()->setLanguage(languageModeForDocument(*tab->document(), store));
        tab->language = tab->document()->language();
    }
    applyThemeToViews(store);
    applyColouringToActiveDocument();
    // A field has no gutter, tab bar or strip, and everything past this block touches them, so the
    // field stops here.
    if (d->isFieldEditor) {
        d->textView->setFieldLayout(true);
        refreshHighlighting();
        updateGeometry();
        return;
    }
    const EditorTheme& theme = store.theme;
    d->textView->setColumnWidth(int(std::clamp<qint64>(store.columnWidth, 1, 100000)));
    d->textView->updateContainerSize();
    d->lineNumberGutterView->font = EditorLineNumberGutterView::gutterFont(store.editorGutterFontSize);
    d->lineNumberGutterView->setFixedWidth(int(EditorLineNumberGutterView::lineNumberGutterWidth(store)));
    d->lineNumberGutterView->textColor = theme.gutter;
    d->lineNumberGutterView->backgroundColor = theme.panelBackground;
    d->lineNumberGutterView->addedColor = theme.gitAdded;
    d->lineNumberGutterView->modifiedColor = theme.gitModified;
    d->lineNumberGutterView->removedColor = theme.gitRemoved;
    // The gutter's font, width and colours may have changed, so its cached line layout is
    // discarded.
    d->lineNumberGutterView->markLineCacheDirty();
    QPalette barPalette = d->tabBar->palette();
    barPalette.setColor(QPalette::Window, theme.panelBackground);
    d->tabBar->setPalette(barPalette);
    d->tabStrip->setColors(theme.gutter, theme.panelBackground);
    rebuildTabStrip();
    applyBackgroundSwatch();
    applyBaseTextAttributes();
    refreshHighlighting();
    syncMarkerToTextView();
    updateStatusText();
    updateGeometry();
}

// Sums the scroll bar width (0 for a field), the gutter and the text column, then rounds up. A
// text view without a column width counts 640, so a 15-wide scroll bar and a 40-wide gutter give
// 695.
qreal CodeEditorView::preferredWidth() const
{
    const int scroller = d->isFieldEditor ? 0 : d->textView->verticalScrollBar()->sizeHint().width();
    const qreal text = d->textView->columnWidthInPoints().value_or(640);
    return std::ceil(scroller + EditorLineNumberGutterView::lineNumberGutterWidth(d->preferences) + text);
}

// The gutter is repainted after each resize; a field has none to repaint.
void CodeEditorView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (d->lineNumberGutterView)
        d->lineNumberGutterView->update();
}

void CodeEditorView::attachActiveDocumentStorage()
{
    // A document still being read is not shown: the view takes its whole
    // text at once when it arrives rather than as an edit of what it shows.
    EditorDocument& document = activeDocument();
    d->textView->setTextStorage(document.isLoading() ? nullptr : &document.textStorage());
    d->textView->setEditedDocument(&document);
    // Lines cached for the previous storage no longer match the text now shown.
    if (d->lineNumberGutterView)
        d->lineNumberGutterView->markLineCacheDirty();
}

void CodeEditorView::applyBaseTextAttributes()
{
    // The font belongs to the text view and uncoloured text takes the view's
    // text colour, so the storage itself carries nothing to re-apply.
    d->textView->viewport()->update();
}

// Clamps each range to the shown text and drops those left empty. When none remain, the caret
// collapses to the start of the current selection rather than selecting nothing new.
void CodeEditorView::selectRanges(const QList<TextRange>& ranges)
{
    const qsizetype length = d->textView->length();
    QList<TextRange> kept;
    for (const TextRange& range : ranges) {
        const TextRange clamped = clampedRange(range, length);
        if (clamped.length > 0)
            kept.append(clamped);
    }
    if (kept.isEmpty())
        d->textView->setSelectedRange({d->textView->selectedRange().location, 0});
    else
        d->textView->setSelectedRanges(kept);
}

// The URL and the language it implies change between one beginChanges and endChanges of the
// document, and the tab, highlighting, strip and status follow afterwards.
void CodeEditorView::setActiveDocumentURL(const QUrl& url)
{
    activeDocument().beginChanges();
    activeDocument().setUrl(url);
    activeDocument().setLanguage(languageModeForDocument(activeDocument(), d->preferences));
    activeDocument().endChanges();
    applyColouringToActiveDocument();
    refreshHighlighting();
    rebuildTabStrip();
    updateStatusText();
}

// Clamps a marker past the end to the text's length, e.g. 500 in a 300-unit text becomes 300.
void CodeEditorView::setMarker(std::optional<qsizetype> location)
{
    if (location)
        activeTab().marker = std::clamp<qsizetype>(*location, 0, d->textView->length());
    else
        activeTab().marker.reset();
    syncMarkerToTextView();
    updateStatusText();
}

// The tab's stored marker is rewritten in clamped form, so after the text shrinks the marker sits
// at the new end rather than out of range.
void CodeEditorView::syncMarkerToTextView()
{
    if (activeTab().marker) {
        const qsizetype clamped = std::clamp<qsizetype>(*activeTab().marker, 0, d->textView->length());
        activeTab().marker = clamped;
        d->textView->setMarkerLocation(clamped);
    } else {
        d->textView->setMarkerLocation(std::nullopt);
    }
}

// Gives "No File" for the pristine untitled tab and ignores any message there. Otherwise it gives
// the language name, then " | marker" when a marker is set, then " - " and the message, e.g. "C++
// | marker - modified". The delegate is told every time.
void CodeEditorView::updateStatusText(const std::optional<QString>& message, EditorStatusKind kind)
{
    if (isPristineUntitledTab(activeTab())) {
        d->statusText = QStringLiteral("No File");
    } else {
        d->statusText = language().name;
        if (activeTab().marker)
            d->statusText += QStringLiteral(" | marker");
        if (message)
            d->statusText += QStringLiteral(" - ") + *message;
    }
    if (d->delegate)
        d->delegate->editorStatusDidChange(this, d->statusText, kind);
}

// --- Opening and tab state -------------------------------------------------------

bool CodeEditorView::openFile(const QUrl& url)
{
    // A tab already showing the file wins: it becomes active after the current tab's selection and
    // scroll are captured. Selecting the active tab again only refreshes the status.
    for (int index = 0; index < int(d->tabs.size()); ++index) {
        if (!isSameFileURL(d->tabs[size_t(index)]->document()->url(), url))
            continue;
        if (index == d->tabs.activeIndex()) {
            updateStatusText();
        } else {
            captureActiveTabState();
            d->tabs.setActiveIndex(index);
            applyActiveTabState();
        }
        return true;
    }
    // A document that another pane already has open is shared in a new tab rather than read from
    // disk again.
    if (d->delegate) {
        if (std::shared_ptr<EditorDocument> open = d->delegate->findOpenDocument(url)) {
            addTab(makeEditorTab(open, languageModeForDocument(*open, d->preferences)));
            return true;
        }
    }
    // A failed read leaves the tabs unchanged and reports the error message to the delegate as a
    // notice.
    DocumentOpenResult result = openDocument(url);
    if (!result.document) {
        if (d->delegate)
            d->delegate->editorStatusDidChange(this, result.errorMessage, EditorStatusKind::notice);
        return false;
    }
    addTab(makeEditorTab(result.document, languageModeForDocument(*result.document, d->preferences)));
    return true;
}

void CodeEditorView::openDroppedFile(const QUrl& url)
{
    // Listeners hear of the drop before the open is tried, so they hear of it even when the open
    // fails.
    emit fileDropped(url);
    openFile(url);
}

void CodeEditorView::addTab(std::shared_ptr<EditorTab> tab)
{
    // Captures the current tab's state before the list changes. A lone pristine untitled tab is
    // then replaced by the new tab instead of staying beside it.
    captureActiveTabState();
    if (hasOnlyPristineUntitledTab()) {
        d->tabs.replace(d->tabs.activeIndex(), std::move(tab));
    } else {
        d->tabs.append(std::move(tab));
        d->tabs.setActiveIndex(int(d->tabs.size()) - 1);
    }
    applyActiveTabState();
    updateStatusText();
    // A new tab asks for git marks at once, not after the edit delay.
    scheduleGitDiffRefresh(0);
}

void CodeEditorView::selectTab(int index)
{
    // An out-of-range index only rebuilds the strip, which brings a strip that is out of step with
    // the list back in line. In every case the delegate hears that this pane is active.
    if (index < 0 || index >= int(d->tabs.size())) {
        rebuildTabStrip();
    } else if (index != d->tabs.activeIndex()) {
        captureActiveTabState();
        d->tabs.setActiveIndex(index);
        applyActiveTabState();
    } else {
        updateStatusText();
    }
    if (d->delegate)
        d->delegate->editorDidBecomeActive(this);
    // Focus moves into the text view only while the window is visible.
    if (window()->isVisible())
        d->textView->setFocus(Qt::OtherFocusReason);
}

bool CodeEditorView::hasOnlyPristineUntitledTab() const
{
    return d->tabs.size() == 1 && isPristineUntitledTab(*d->tabs.front());
}

const TextBlocks& CodeEditorView::shownText() const
{
    return d->textView->textStorage()->text();
}

void CodeEditorView::captureActiveTabState()
{
    EditorTab& tab = activeTab();
    // The view shows a stand-in until the text arrives: the tab keeps its
    // own selection and scroll position.
    if (tab.document()->isLoading())
        return;
    // When the view shows storage other than the tab's document, the shown text is written into
    // the document first, so it is not lost when the tab changes.
    if (d->textView->textStorage() != &tab.document()->textStorage())
        tab.document()->setText(shownText());
    const qsizetype length = d->textView->length();
    tab.selectedRange = clampedRange(d->textView->selectedRange(), length);
    // Secondary cursors are normalized against the current length and selection, e.g. any that now
    // lie past a shortened end.
    tab.secondaryCursorLocations
        = normalizedCursorLocations(tab.secondaryCursorLocations, length, tab.selectedRange);
    tab.scrollOrigin = QPointF(0, d->textView->scrollY());
    // Occurrences the selection no longer shows are not kept with the tab.
    d->occurrences.findSelectedWordOccurrences();
}

void CodeEditorView::applyActiveTabState()
{
    EditorTab& tab = activeTab();
    // Remembered so that sharedDocumentDidChange can tell when this tab's text arrives, and then
    // apply the tab again.
    d->activeTabAppliedWhileLoading = tab.document()->isLoading();
    attachActiveDocumentStorage();
    // A changed theme or language makes the colours the document holds stale, so they are
    // discarded before the new colouring.
    if (applyColouringToActiveDocument())
        tab.document()->colouring().forgetColoursCurrent();
    applyBaseTextAttributes();
    const bool colourShownLines = tab.document()->colouring().colourForView();

    const TextBlocks& text = tab.document()->textStorage().text();
    // Occurrences survive only where the text still holds the word.
    tab.selectedWordOccurrences = words::revalidatedWordOccurrences(tab.selectedWordOccurrences, text);
    // Surviving occurrences become the selection; otherwise the tab's own selection is restored,
    // clamped to the text as it is now.
    if (tab.selectedWordOccurrences) {
        const std::vector<TextRange>& occurrences = tab.selectedWordOccurrences->ranges;
        selectRanges({occurrences.begin(), occurrences.end()});
    } else {
        tab.selectedWordOccurrences.reset();
        d->textView->setSelectedRange(clampedRange(tab.selectedRange, text.size()));
    }
    tab.secondaryCursorLocations
        = normalizedCursorLocations(tab.secondaryCursorLocations, text.size(), d->textView->selectedRange());
    d->textView->setSecondaryCursorLocations(tab.secondaryCursorLocations);
    restoreScrollPosition(tab.scrollOrigin);
    // Colours only after the scroll position is restored, so the lines coloured first are the ones
    // now in view.
    if (colourShownLines)
        highlightShownLinesThenWholeText();
    d->textView->setLastActionWasTyping(false);
    if (d->lineNumberGutterView) {
        d->lineNumberGutterView->markLineCacheDirty();
        // The gutter takes the marks the document already holds, and a fresh request follows
        // straight after.
        d->lineNumberGutterView->setLineDiff(tab.document()->gitLineDiff());
    }
    scheduleGitDiffRefresh(0);
    syncMarkerToTextView();
    rebuildTabStrip();
    applyBackgroundSwatch();
    updateStatusText();
}

// Clamps the saved offset to 0 through content height minus viewport height. For example, content
// 5000 and viewport 800 turn a saved 6000 into 4200, and a negative offset into 0.
void CodeEditorView::restoreScrollPosition(QPointF origin)
{
    // Only what comes into view is laid out (when it is painted); the lines
    // above keep their estimated heights, as when scrolling there, so a
    // position deep in a long file costs no more than one near its top.
    const qreal y = std::max<qreal>(origin.y(), 0);
    const qreal maxY = std::max<qreal>(d->textView->contentHeight() - d->textView->viewport()->height(), 0);
    d->textView->setScrollY(std::min(y, maxY));
}

void CodeEditorView::highlightShownLinesThenWholeText()
{
    // Colours from the start of the first fragment shown to the end of the last shown line, cut at
    // 4096 units past the last fragment's start. A last fragment at 10000 in a line ending at
    // 50000 gives an end of 14096.
    const std::vector<TollveraTextView::Fragment> shown = d->textView->visibleFragments();
    if (!shown.empty()) {
        const qsizetype start = shown.front().start;
        // To the end of the last line shown, or of its last row shown when
        // it is a long line (a row holds far fewer units than this).
        constexpr qsizetype kLastRowUnits = 4096;
        const qsizetype end = std::min(d->textView->textStorage()->lineRange(shown.back().line).end(),
            shown.back().start + kLastRowUnits);
        activeDocument().colouring().colourShownThenWholeText(
            TextRange {start, std::max<qsizetype>(end - start, 0)});
        return;
    }
    // With nothing shown, no range is given and the colouring has no lines to do first.
    activeDocument().colouring().colourShownThenWholeText(std::nullopt);
}

// --- Following edits -------------------------------------------------------------

void CodeEditorView::documentEdited(const EditorDocumentEdit& edit)
{
    // Only edits made through this pane's text view count here; the same document edited in
    // another pane arrives through sharedDocumentDidChange.
    if (edit.origin != d->textView)
        return;
    // The first edit since the text view lost focus marks this pane active for the delegate once,
    // not on every keystroke.
    if (!d->editedSinceFocus) {
        d->editedSinceFocus = true;
        if (d->delegate)
            d->delegate->editorDidBecomeActive(this);
    }
    scheduleGitDiffRefresh(kGitRefreshAfterEdit);
    // wasModified is passed on so the strip is rebuilt only when this edit is what made the
    // document modified.
    syncAfterEdit(edit.wasModified);
}

void CodeEditorView::syncAfterEdit(bool wasModified)
{
    EditorTab& tab = activeTab();
    const qsizetype length = d->textView->length();
    // An edit ends any word-occurrence selection; the tab keeps the clamped selection and cursors
    // as the view now has them.
    tab.selectedRange = clampedRange(d->textView->selectedRange(), length);
    tab.selectedWordOccurrences.reset();
    tab.secondaryCursorLocations
        = normalizedCursorLocations(tab.secondaryCursorLocations, length, tab.selectedRange);
    d->textView->setSecondaryCursorLocations(tab.secondaryCursorLocations);
    updateStatusText(QStringLiteral("modified"));
    if (d->lineNumberGutterView)
        d->lineNumberGutterView->markLineCacheDirty();
    syncMarkerToTextView();
    if (!wasModified)
        rebuildTabStrip();
}

void CodeEditorView::textDidEndEditing()
{
    d->editedSinceFocus = false;
    // Decide once the focus has settled: a move inside this pane is no loss.
    QTimer::singleShot(0, this, &CodeEditorView::autosaveAfterFocusLoss);
}

void CodeEditorView::autosaveAfterFocusLoss()
{
    if (hasFocusWithin() || !d->delegate)
        return;
    // Focus that moves on while the application stays active (to the find
    // bar, the go-to-line field, the tree, a terminal, a prompt) leaves the
    // user at work on the file: only leaving the application saves it.
    if (QGuiApplication::applicationState() == Qt::ApplicationActive)
        return;
    // Autosave runs only when the preference asks for it; the saving helper does the rest.
    if (d->preferences.autoSaveOnFocusLoss)
        d->saving.autosaveActiveDocument();
}

bool CodeEditorView::hasFocusWithin() const
{
    // The window's own focus, not the application's: a dialog shown over
    // the window takes the keys but leaves the window's focus where it was.
    const QWidget* focus = window()->focusWidget();
    return focus && (focus == this || isAncestorOf(focus));
}

void CodeEditorView::textViewDidBecomeFirstResponder()
{
    if (d->delegate)
        d->delegate->editorDidBecomeActive(this);
}

// --- Undo ------------------------------------------------------------------------

void CodeEditorView::undo()
{
    replayUndo(false);
}

void CodeEditorView::redo()
{
    replayUndo(true);
}

void CodeEditorView::replayUndo(bool forward)
{
    const std::shared_ptr<EditorDocument> document = activeTab().document();
    // Nothing is replayed while the text is loading, or when the document has no step in that
    // direction.
    if (document->isLoading())
        return;
    const std::optional<EditorUndoReplay> replay
        = forward ? document->redo(d->textView) : document->undo(d->textView);
    if (!replay)
        return;
    // The undo step tells whether its colours need the shown lines coloured first. The selection
    // and cursors come from the replay, and the selection is scrolled into view.
    const bool colourShownLines = document->colouring().colourUndoStep(*replay);
    d->textView->setSelectedRange(replay->selection);
    activeTab().secondaryCursorLocations = replay->secondaryCursorLocations;
    d->textView->setSecondaryCursorLocations(replay->secondaryCursorLocations);
    d->textView->scrollRangeToVisible(replay->selection);
    if (colourShownLines)
        highlightShownLinesThenWholeText();
    activeTab().selectedRange = replay->selection;
    if (d->lineNumberGutterView)
        d->lineNumberGutterView->markLineCacheDirty();
    rebuildTabStrip();
    // The status reads "modified" only when the document is still modified after the step, so
    // undoing back to the saved text clears it.
    updateStatusText(
        document->isModified() ? std::optional<QString>(QStringLiteral("modified")) : std::nullopt);
    scheduleGitDiffRefresh(kGitRefreshAfterEdit);
}

// --- Colouring ---------------------------------------------------------------------

void CodeEditorView::refreshHighlighting()
{
    // As after Replace All: a long text from the lines shown, and whole on a
    // worker, never whole while the window waits.
    if (activeDocument().colouring().colourReplacedText())
        highlightShownLinesThenWholeText();
}

// The delay, in seconds, goes to the git-marks helper, which owns the timing and the request.
void CodeEditorView::scheduleGitDiffRefresh(double delaySeconds)
{
    d->gitMarks.scheduleRefresh(delaySeconds);
}

// --- Change notification ---------------------------------------------------------

void CodeEditorView::followShownDocuments()
{
    // Connections to documents that no tab shows any more are cut. A document shown in several
    // tabs keeps one connection, so each of its changes arrives once.
    std::vector<CodeEditorViewPrivate::FollowedDocument> kept;
    for (CodeEditorViewPrivate::FollowedDocument& followed : d->followedDocuments) {
        if (followed.document && d->tabs.indexOfDocument(followed.document))
            kept.push_back(std::move(followed));
        else
            disconnect(followed.connection);
    }
    for (const auto& tab : d->tabs) {
        EditorDocument* document = tab->document().get();
        const bool isFollowed = std::any_of(kept.begin(), kept.end(),
            [document](const auto& followed) { return followed.document == document; });
        if (isFollowed)
            continue;
        // Each connection is stored with its document, so the next pass can find it and cut it.
        kept.push_back({document,
            connect(document, &EditorDocument::didChange, this,
                [this, document](
                    const EditorDocumentChange& change) { documentDidChange(document, change); })});
    }
    d->followedDocuments = std::move(kept);
}

void CodeEditorView::documentDidChange(EditorDocument* document, const EditorDocumentChange& change)
{
    // The same change can take both paths: an edit made through this view is followed as an edit,
    // and a change that did not come from this view is treated as coming from outside.
    if (change.edit && change.edit->origin == d->textView)
        documentEdited(*change.edit);
    if (change.origin != d->textView)
        sharedDocumentDidChange(document, change);
}

void CodeEditorView::sharedDocumentDidChange(EditorDocument* document, const EditorDocumentChange& change)
{
    // A field editor's text is its own: nobody else shows it.
    if (d->isFieldEditor || !document)
        return;
    // Nothing happens for a document that no tab of this pane shows.
    const bool shown = std::any_of(d->tabs.begin(), d->tabs.end(),
        [document](const auto& tab) { return tab->document().get() == document; });
    if (!shown)
        return;
    rebuildTabStrip();
    // Every tab showing the document takes up its new language, not only the active tab.
    bool languageChanged = false;
    for (const auto& tab : d->tabs) {
        if (tab->document().get() != document)
            continue;
        if (document->language().id != tab->language.id) {
            tab->language = document->language();
            languageChanged = true;
        }
    }
    // A document in a background tab only gets a try at the input that was kept waiting for its
    // text.
    if (activeTab().document().get() != document) {
        applyInputWaitingForText(document);
        return;
    }
    // The active tab was shown while its text was loading, and now the text has arrived.
    if (d->activeTabAppliedWhileLoading && !document->isLoading()) {
        // The text of the shown tab has arrived: show it as a tab is shown,
        // then carry out what was typed meanwhile.
        applyActiveTabState();
        applyInputWaitingForText(document);
        return;
    }
    // A new language recolours through the full colouring path; a replaced or loaded text without
    // a language change is coloured as after Replace All.
    if (languageChanged) {
        applyColouringToActiveDocument();
        refreshHighlighting();
        updateStatusText();
    } else if (change.needsColouring || change.loading) {
        // A text replaced whole is coloured as after Replace All: a long one
        // from the lines shown, never whole while the window waits.
        applyBaseTextAttributes();
        if (activeDocument().colouring().colourReplacedText())
            highlightShownLinesThenWholeText();
    }
    // The text may have changed length from outside, so the cursors are normalized again before
    // the view gets them.
    activeTab().secondaryCursorLocations = normalizedCursorLocations(
        activeTab().secondaryCursorLocations, d->textView->length(), d->textView->selectedRange());
    d->textView->setSecondaryCursorLocations(activeTab().secondaryCursorLocations);
    if (d->lineNumberGutterView) {
        d->lineNumberGutterView->markLineCacheDirty();
        d->lineNumberGutterView->setLineDiff(document->gitLineDiff());
    }
    d->textView->viewport()->update();
    syncMarkerToTextView();
    updateStatusText();
}

// --- Operations the text view routes here ------------------------------------------

void CodeEditorView::newLine()
{
    // A dispatcher command named "newLine" takes precedence; a plain line feed is inserted only
    // when no such command runs.
    if (d->commandDispatcher && d->commandDispatcher->executeCommand(QStringLiteral("newLine")))
        return;
    d->textView->insertText(QStringLiteral("\n"));
}

void CodeEditorView::copy()
{
    // A dispatcher command named "copy" takes precedence over the text view's standard copy.
    if (d->commandDispatcher && d->commandDispatcher->executeCommand(QStringLiteral("copy")))
        return;
    d->textView->standardCopy();
}

void CodeEditorView::cut()
{
    // A dispatcher command named "cut" takes precedence over the text view's standard cut.
    if (d->commandDispatcher && d->commandDispatcher->executeCommand(QStringLiteral("cut")))
        return;
    d->textView->standardCut();
}

void CodeEditorView::paste()
{
    // The text is still being read: the paste waits for it, with the
    // clipboard as it is now.
    if (keepPasteUntilTextArrives())
        return;
    if (d->commandDispatcher && d->commandDispatcher->executeCommand(QStringLiteral("paste")))
        return;
    d->textView->standardPaste();
}

void CodeEditorView::replaceText(
    TextRange range, const QString& text, std::optional<TextRange> selectAfterwards)
{
    // Secondary cursors are cleared even when the document is loading and nothing is replaced.
    clearSecondaryCursors();
    EditorDocument& document = activeDocument();
    if (document.isLoading())
        return;
    // One edit from the selection before to the one asked for after.
    document.beginEdit({clampedRange(d->textView->selectedRange(), d->textView->length()), {}}, d->textView);
    const TextRange clamped = clampedRange(range, d->textView->length());
    // The helper inserts the text when it handles every cursor; otherwise the clamped range is
    // replaced directly.
    if (!insertTextAtAllCursors(text, clamped, false))
        d->textView->replaceCharacters(clamped, text);
    if (selectAfterwards)
        d->textView->setSelectedRange(clampedRange(*selectAfterwards, d->textView->length()));
    // The edit closes with the selection and cursors as they are afterwards, which is what redo
    // restores.
    document.endEdit({d->textView->selectedRange(), activeTab().secondaryCursorLocations});
}

// --- Forwarded commands ------------------------------------------------------------

void CodeEditorView::refreshTree()
{
    // Without a delegate, each of these forwarded commands does nothing.
    if (d->delegate)
        d->delegate->refreshTree();
}

void CodeEditorView::newTerminalTab()
{
    if (d->delegate)
        d->delegate->newTerminalTab();
}

void CodeEditorView::closeWindow()
{
    if (d->delegate)
        d->delegate->closeWindow();
}

void CodeEditorView::closeAllFiles()
{
    if (d->delegate)
        d->delegate->closeAllFiles();
}
