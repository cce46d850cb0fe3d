// The pane's find and replace, go-to-line ranges, completion and
// search-results tabs: thin glue between CodeEditorView and the plain
// operations of FindOperations, Completion and SearchResults.
#include "editor/pane/CodeEditorView.h"
#include "editor/pane/CodeEditorView_p.h"

#include "editor/completion/Completion.h"
#include "editor/completion/CompletionController.h"
#include "editor/document/DocumentColouring.h"
#include "editor/find/FindOperations.h"
#include "editor/find/FindReplaceEditing.h"
#include "editor/pane/CodeEditorViewDelegate.h"
#include "editor/pane/SearchResults.h"
#include "editor/view/EditorLineNumberGutterView.h"
#include "editor/view/TollveraTextView.h"
#include "highlighting/HighlighterTables.h"
#include "highlighting/LexicalHighlighter.h"
#include "settings/PreferencesStore.h"
#include "text/TextStorage.h"
#include "text/Workers.h"

#include <QFileInfo>

namespace
{
constexpr double kGitRefreshAfterReplaceAll = 0.7;
// How far around the selection Replace reads a large text for a regular
// expression's look-arounds.
constexpr qsizetype kReplaceContext = 64 * 1024;

} // namespace

// --- Find and replace -------------------------------------------------------------

void CodeEditorView::findNext(const QString& query, bool isRegex, bool caseSensitive, FindDone done)
{
    const FindQuery findQuery {query, isRegex, caseSensitive};
    if (d->findNextRun && !d->findNextRun->isOvertaken() && d->findNextRun->query() == findQuery) {
        d->findRepeats.push_back(std::move(done));
        return;
    }
    d->findNextRun.reset();
    d->findRepeats.clear();
    const FindResult status = findreplace::compileQuery(findQuery).status;
    if (status != FindResult::found) {
        if (done)
            done(status);
        return;
    }
    startFindNext(findQuery, std::move(done));
}

void CodeEditorView::startFindNext(const FindQuery& query, FindDone done)
{
    const std::weak_ptr<EditorTab> tab = d->tabs.active();
    const std::weak_ptr<EditorDocument> document = activeTab().document();
    const TextStorage* storage = d->textView->textStorage();
    d->findNextRun = std::make_unique<FindNextRun>(
        *storage, query, d->textView->selectedRange(),
        [this, tab, document, storage] {
            const std::shared_ptr<EditorTab> shown = tab.lock();
            return shown && shown == d->tabs.active() && shown->document() == document.lock()
                && d->textView->textStorage() == storage;
        },
        [this, query, done = std::move(done)](std::optional<findreplace::FindOutcome> outcome) {
            d->findNextRun.reset();
            if (!outcome) {
                d->findRepeats.clear();
                return;
            }
            std::deque<FindDone> repeats;
            if (outcome->result == FindResult::found) {
                clearSecondaryCursors();
                d->textView->setSelectedRange(outcome->range);
                d->textView->scrollRangeToVisible(outcome->range);
                // The next repeat searches on from this match.
                if (!d->findRepeats.empty()) {
                    FindDone next = std::move(d->findRepeats.front());
                    d->findRepeats.pop_front();
                    startFindNext(query, std::move(next));
                }
            } else {
                // Nothing to go on to: every repeat has the same answer.
                repeats.swap(d->findRepeats);
            }
            if (done)
                done(outcome->result);
            for (const FindDone& repeat : repeats) {
                if (repeat)
                    repeat(outcome->result);
            }
        });
}

void CodeEditorView::replaceSelectedMatch(
    const QString& query, const QString& replacement, bool isRegex, bool caseSensitive, FindDone done)
{
    d->findNextRun.reset();
    d->findRepeats.clear();
    const FindQuery findQuery {query, isRegex, caseSensitive};
    const FindResult status = findreplace::compileQuery(findQuery).status;
    if (status != FindResult::found) {
        if (done)
            done(status);
        return;
    }
    const TextRange selection = d->textView->selectedRange();
    const TextBlocks& whole = shownText();
    if (selection.location < 0 || selection.end() > whole.size()) {
        findNext(query, isRegex, caseSensitive, std::move(done));
        return;
    }
    // A literal depends on the selected units alone; a regular expression
    // may look around them, so it sees the whole of a text replaced at once
    // and, in a larger one, the text within kReplaceContext of the selection.
    const qsizetype context = !isRegex                ? 0
        : whole.size() <= kSynchronousReplaceAllLimit ? whole.size()
                                                      : kReplaceContext;
    const qsizetype windowStart = std::max<qsizetype>(0, selection.location - context);
    const qsizetype windowEnd = std::min(whole.size(), selection.end() + context);
    QString scratch;
    const QStringView window = whole.view(windowStart, windowEnd - windowStart, scratch);
    if (const std::optional<QString> text = findreplace::replacementForSelection(
            window, {selection.location - windowStart, selection.length}, findQuery, replacement)) {
        // One edit through the edit pipeline, recorded with the match as the
        // selection before it.
        replaceText(selection, *text, std::nullopt);
    }
    findNext(query, isRegex, caseSensitive, std::move(done));
}

FindResult CodeEditorView::replaceAllMatches(
    const QString& query, const QString& replacement, bool isRegex, bool caseSensitive, int* count)
{
    // Only texts up to kSynchronousReplaceAllLimit are replaced here (larger
    // ones on a worker), so the one subject the expression needs is a
    // bounded copy when the text spans blocks.
    QString scratch;
    const TextBlocks& text = shownText();
    const findreplace::ReplaceAllOutcome outcome = findreplace::replaceAll(
        text.view(0, text.size(), scratch), {query, isRegex, caseSensitive}, replacement);
    if (count)
        *count = int(outcome.edits.size());
    if (outcome.result == FindResult::found)
        applyReplaceAllEdits(outcome.edits);
    return outcome.result;
}

void CodeEditorView::replaceAllMatchesInBackground(
    const QString& query, const QString& replacement, bool isRegex, bool caseSensitive, ReplaceAllDone done)
{
    d->replaceAllRun.reset();
    const FindQuery findQuery {query, isRegex, caseSensitive};
    const FindResult status = findreplace::compileQuery(findQuery).status;
    if (status != FindResult::found || d->textView->length() <= kSynchronousReplaceAllLimit) {
        int count = 0;
        const FindResult result = replaceAllMatches(query, replacement, isRegex, caseSensitive, &count);
        if (done)
            done(result, count);
        return;
    }
    d->replaceAllRun = std::make_unique<ReplaceAllRun>(
        d->tabs.active(), findQuery, replacement,
        [this](const EditorTab& tab) { return &tab == d->tabs.active().get(); },
        [this, done = std::move(done)](std::shared_ptr<findreplace::PreparedReplaceAll> prepared) {
            d->replaceAllRun.reset();
            if (!prepared) {
                // The tab was left or closed first: nothing replaced.
                if (done)
                    done(std::nullopt, 0);
                return;
            }
            const int count = int(prepared->edits.count());
            if (prepared->result == FindResult::found)
                applyReplaceAllEdits({}, prepared.get());
            const FindResult result = prepared->result;
            // A new text not taken, its line starts and its edits are many
            // small blocks: they go on the thread pool rather than here.
            workers::releaseOnWorker(std::move(prepared));
            if (done)
                done(result, count);
        });
}

void CodeEditorView::replaceEntireText(const QString& newText)
{
    applyReplaceAllEdits({{{0, d->textView->length()}, newText}});
}

void CodeEditorView::applyReplaceAllEdits(
    const QList<FindReplaceEdit>& edits, findreplace::PreparedReplaceAll* prepared)
{
    if ((edits.isEmpty() && !prepared) || isActiveDocumentLoading())
        return;
    const qsizetype oldLength = d->textView->length();
    qsizetype newLength = oldLength;
    if (prepared) {
        newLength += prepared->edits.lengthChange();
    } else {
        for (const FindReplaceEdit& edit : edits)
            newLength += edit.text.size() - edit.range.clamped(oldLength).length;
    }
    const TextRange selectionBefore = d->textView->selectedRange().clamped(oldLength);
    const TextRange selectionAfter = selectionBefore.clamped(newLength);
    const std::vector<qsizetype> cursorsBefore
        = normalizedCursorLocations(activeTab().secondaryCursorLocations, oldLength, selectionBefore);
    const std::vector<qsizetype> cursorsAfter
        = normalizedCursorLocations(cursorsBefore, newLength, selectionAfter);

    // Replace All records its own undo step (one change, the kept bytes
    // between its matches, a whole text swapped in), and colours as below.
    EditorDocument& document = activeDocument();
    document.beginEdit(
        {selectionBefore, cursorsBefore}, d->textView, EditorDocument::UndoRecording::byCaller);
    if (prepared)
        findreplace::applyPreparedReplaceAll(
            document, *prepared, selectionBefore, cursorsBefore, cursorsAfter);
    else
        findreplace::applyReplaceAll(document, edits, selectionBefore, cursorsBefore, cursorsAfter);
    d->textView->setSelectedRange(selectionAfter);
    activeTab().secondaryCursorLocations = cursorsAfter;
    d->textView->setSecondaryCursorLocations(cursorsAfter);
    d->textView->viewport()->update();
    document.endEdit({selectionAfter, cursorsAfter});

    if (document.colouring().colourReplacedText())
        highlightShownLinesThenWholeText();
    scheduleGitDiffRefresh(kGitRefreshAfterReplaceAll);
}

// Lines are found in the storage's line index, never by reading the text
// from its start: going to a line deep in a large file costs no more than
// going to the first.
TextRange CodeEditorView::rangeOfLine(int number) const
{
    const TextStorage& storage = activeDocument().textStorage();
    return storage.lineRange(std::clamp<qsizetype>(qsizetype(number) - 1, 0, storage.lineCount() - 1));
}

void CodeEditorView::selectLine(int number)
{
    TextRange line = rangeOfLine(number);
    const TextBlocks& text = shownText();
    while (line.length > 0
        && (text[line.end() - 1] == QLatin1Char('\n') || text[line.end() - 1] == QLatin1Char('\r')))
        --line.length;
    clearSecondaryCursors();
    d->textView->setSelectedRange(line);
    d->textView->scrollRangeToVisible(line);
}

// --- Completion ----------------------------------------------------------------------

QStringList CodeEditorView::completionCandidates(TextRange range) const
{
    const LanguageMode& language = this->language();
    WordCounts projectWords = d->delegate ? d->delegate->completionWords(language.id) : WordCounts();
    static const QSet<QString> cppBuiltins = [] {
        const QStringList& words = HighlighterTables::shared().cppBuiltinKeywords.words();
        return QSet<QString>(words.begin(), words.end());
    }();
    return completion::completionCandidates(
        shownText(), range, completion::completionSourcesFor(language, std::move(projectWords), cppBuiltins));
}

bool CodeEditorView::autocomplete()
{
    if (!d->textView->lastActionWasTyping())
        return false;
    const TextRange selection = d->textView->selectedRange();
    if (!selection.isEmpty() || !activeTab().secondaryCursorLocations.empty())
        return false;
    const TextRange partialWord = completion::partialWordRange(shownText(), selection.location);
    if (partialWord.isEmpty())
        return false;
    return completionController()->showCompletions(partialWord);
}

CompletionController* CodeEditorView::completionController()
{
    if (!d->completion)
        d->completion = new CompletionController(
            d->textView, [this](TextRange range) { return completionCandidates(range); });
    return d->completion;
}

// --- Search-results tabs --------------------------------------------------------------

void CodeEditorView::openSearchResults(const QUrl& url)
{
    openFile(url);
    if (!isSameFileURL(activeDocument().url(), url))
        return;
    activeTab().isSearchResults = true;
    markActiveDocumentAsSearchResults();
    activeDocument().setGitLineDiff(nullptr);
    if (d->lineNumberGutterView)
        d->lineNumberGutterView->setLineDiff(nullptr);
    refreshHighlighting();
}

void CodeEditorView::markActiveDocumentAsSearchResults()
{
    // Colours by the languages of the listed files (the preferences outlive
    // every document); each pass, on a worker, reads the mode table as it
    // was when the pass began.
    const PreferencesStore& store = d->preferences;
    activeDocument().colouring().showSearchResults([&store] {
        return [modes = store.languageModes](const TextBlocks& text, const EditorTheme& theme) {
            return searchresults::searchResultColors(text, theme,
                [&modes](const QString& path) { return PreferencesStore::languageModeIn(modes, path); });
        };
    });
}

bool CodeEditorView::openSearchResult(qsizetype index)
{
    if (!activeTab().isSearchResults)
        return false;
    const std::optional<searchresults::SearchResultLocation> location
        = searchresults::searchResultLocationAt(shownText(), index);
    return location && openSearchResultLocation(location->path, location->line);
}

bool CodeEditorView::openSearchResultLocation(const QString& path, int line)
{
    if (!QFileInfo::exists(path))
        return false;
    if (!d->delegate)
        return true;
    d->delegate->openFile(QUrl::fromLocalFile(path));
    if (CodeEditorView* editor = d->delegate->activeEditor())
        editor->selectLine(line);
    return true;
}
