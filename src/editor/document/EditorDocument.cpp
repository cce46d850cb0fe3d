// The document model; see the header.
#include "editor/document/EditorDocument.h"

#include "editor/document/DocumentColouring.h"
#include "editor/document/HighlightScheduler.h"
#include "editor/git/GitLineDiff.h"
#include "text/NativeFileNames.h"
#include "text/Workers.h"

#include <QDir>
#include <QScopedValueRollback>

#include <algorithm>

namespace
{

// Set once by the quit, which stores every unsaved text's journal number.
bool journalsOutliveDocuments = false;

} // namespace

void EditorDocumentChange::add(const EditorDocumentChange& later)
{
    if (later.edit && edit) {
        // Two edits in one batch: the report covers both, in the ranges as
        // each left them.
        edit->editedRanges.insert(
            edit->editedRanges.end(), later.edit->editedRanges.begin(), later.edit->editedRanges.end());
        std::sort(edit->editedRanges.begin(), edit->editedRanges.end(),
            [](const TextRange& a, const TextRange& b) { return a.location < b.location; });
        edit->affectsDistantLines = edit->affectsDistantLines || later.edit->affectsDistantLines;
        if (edit->origin != later.edit->origin)
            edit->origin = nullptr;
    } else if (later.edit) {
        edit = later.edit;
    }
    // Only a view that made every part of it follows the whole by itself.
    if (origin != later.origin)
        origin = nullptr;
    text = text || later.text;
    needsColouring = needsColouring || later.needsColouring;
    modified = modified || later.modified;
    file = file || later.file;
    language = language || later.language;
    gitMarks = gitMarks || later.gitMarks;
    loading = loading || later.loading;
}

EditorDocument::EditorDocument(const QUrl& url, const QString& text, EditorUndoHistory::Clock clock)
    : m_textStorage(text)
    , m_url(url)
    , m_undoHistory(std::move(clock))
{
    connectToStorage();
}

EditorDocument::EditorDocument(const QUrl& url, Utf8DecodedText decoded, EditorUndoHistory::Clock clock)
    : m_textStorage(decoded.text, std::move(decoded.lineStarts))
    , m_url(url)
    , m_undoHistory(std::move(clock))
    , invalidUtf8(std::move(decoded.invalidSequences))
{
    connectToStorage();
}

void EditorDocument::connectToStorage()
{
    connect(&m_textStorage, &TextStorage::textAboutToChange, this, &EditorDocument::journalTextChange);
    connect(&m_textStorage, &TextStorage::textAboutToChange, this, &EditorDocument::recordChange);
    connect(&m_textStorage, &TextStorage::textChanged, this, &EditorDocument::noteTextChange);
    m_journal->setTextBaseSource([this] { return journalTextBase(); });
}

EditorDocument::~EditorDocument()
{
    if (journalsOutliveDocuments)
        m_journal->flush();
    else
        m_journal->remove();
}

void EditorDocument::keepJournalsOnExit(bool keep)
{
    journalsOutliveDocuments = keep;
}

void EditorDocument::adoptJournal(const QString& id, quint64 sequence)
{
    m_journal->adopt(id, sequence);
    m_journal->setHeld(false);
}

void EditorDocument::restartJournal(const QString& id, quint64 sequence)
{
    if (!m_keepsJournal)
        return;
    m_journal->restartAs(id, sequence);
    m_journal->setHeld(false);
}

void EditorDocument::journalTextChange(TextRange range, const TextBlocks& replacement)
{
    if (!m_keepsJournal || m_isLoading)
        return;
    if (!m_journal->isStarted()) {
        const QByteArray path = hasUrl() ? nativeFileName(m_url.toLocalFile()) : QByteArray();
        // Text as its file holds it is named by the file; any other text is
        // written whole, once.
        if (!m_isModified && hasUrl() && m_diskFileStamp && !fileVanished)
            m_journal->startFromFile(path, *m_diskFileStamp, m_hasByteOrderMark);
        else
            m_journal->startFromText();
        m_journal->setHeld(!m_isModified);
    }
    // A save in flight may put other bytes in the file at any moment: the
    // journal recorded (or records before they land) which text they are,
    // so this change is appended like any other.
    // An edit too large to keep is not assembled: the journal takes the
    // whole text again instead.
    m_journal->recordEdit(range,
        replacement.size() > EditJournal::kLargestRecordedEdit ? QString() : replacement.toString(),
        replacement.size());
}

EditJournal::TextBase EditorDocument::journalTextBase()
{
    return {m_textStorage.text(), invalidUtf8, hasUrl() ? nativeFileName(m_url.toLocalFile()) : QByteArray(),
        m_hasByteOrderMark, hasUrl() && !fileVanished ? m_diskFileStamp : std::optional<FileStamp>()};
}

void EditorDocument::journalKept(qsizetype location, const std::vector<Utf8InvalidSequence>& sequences)
{
    if (!m_journal->isStarted())
        return;
    for (const Utf8InvalidSequence& sequence : sequences) {
        const qsizetype position = location + sequence.position;
        if (m_textStorage.at(position) == QChar(0xFFFD))
            m_journal->recordKept(position, sequence.bytes);
    }
}


namespace
{

EditorDocumentChange textReplaced()
{
    EditorDocumentChange change;
    change.text = true;
    change.needsColouring = true;
    return change;
}

} // namespace

void EditorDocument::setText(const TextBlocks& text)
{
    if (m_textStorage.text().equals(text))
        return;
    m_textStorage.setText(text);
    m_undoHistory.clear();
    tell(textReplaced());
}

void EditorDocument::setText(const QString& text)
{
    if (m_textStorage.text().equals(text))
        return;
    m_textStorage.setText(text);
    m_undoHistory.clear();
    tell(textReplaced());
}

void EditorDocument::setFileText(Utf8DecodedText decoded)
{
    m_textStorage.setText(decoded.text, std::move(decoded.lineStarts));
    invalidUtf8 = std::move(decoded.invalidSequences);
    m_undoHistory.clear();
    tell(textReplaced());
}

void EditorDocument::dropLeadingByteOrderMark()
{
    if (m_textStorage.length() == 0 || m_textStorage.at(0) != QChar(0xFEFF))
        return;
    m_textStorage.remove({0, 1});
    m_undoHistory.clear();
    tell(textReplaced());
}

void EditorDocument::restoreText(TextBlocks text, TextStorageLineIndex lines)
{
    {
        const QScopedValueRollback journalOff(m_keepsJournal, false);
        m_textStorage.exchangeText(text, lines);
    }
    m_undoHistory.clear();
    workers::releaseOnWorker(std::pair(std::move(text), std::move(lines)));
    tell(textReplaced());
}

void EditorDocument::setUrl(const QUrl& url)
{
    assign(m_url, url, &EditorDocumentChange::file);
}

QString EditorDocument::standardizedPath() const
{
    return standardizedFilePath(m_url);
}

void EditorDocument::setModified(bool modified)
{
    if (!modified)
        m_undoHistory.markSavePoint();
    else if (m_undoHistory.isAtSavePoint())
        m_undoHistory.forgetSavePoint();
    setModifiedFlag(modified);
    journalFollowSaves();
}

void EditorDocument::setModifiedFlag(bool modified)
{
    assign(m_isModified, modified, &EditorDocumentChange::modified);
}

EditorDocument::SavedState EditorDocument::takeStateForSave()
{
    return {m_textStorage.changeCount(), m_undoHistory.closeCurrentState()};
}

void EditorDocument::markSavedAt(SavedState state)
{
    if (state.changeCount == m_textStorage.changeCount())
        m_undoHistory.markSavePoint();
    else
        m_undoHistory.markSavePoint(state.undoState);
    setModifiedFlag(!m_undoHistory.isAtSavePoint());
    // The file holds the text as it was at `state`. The journal rebuilds
    // the text shown from that file (it recorded the save's bytes before
    // they landed) or from its base: it goes on as it is while the text
    // differs, and while another save may still put other bytes there.
    journalFollowSaves();
}

std::shared_ptr<EditJournal::SaveMark> EditorDocument::beginJournalledSave()
{
    if (!m_keepsJournal)
        return nullptr;
    return m_journal->beginSave(m_hasByteOrderMark);
}

void EditorDocument::endJournalledSave(const std::shared_ptr<EditJournal::SaveMark>& mark)
{
    if (mark)
        m_journal->endSave(mark);
}

// At the save point with no save in flight the file holds the text: the
// journal goes. Otherwise it is on disk, whatever the flag says: a save
// still writing may put another text in the file.
void EditorDocument::journalFollowSaves()
{
    if (!m_journal->isStarted())
        return;
    if (m_isModified || hasSaveInFlight())
        m_journal->setHeld(false);
    else
        m_journal->remove();
}

std::optional<EditorUndoReplay> EditorDocument::undo(const QObject* origin)
{
    return replayHistory(&EditorUndoHistory::undo, origin);
}

std::optional<EditorUndoReplay> EditorDocument::redo(const QObject* origin)
{
    return replayHistory(&EditorUndoHistory::redo, origin);
}

std::optional<EditorUndoReplay> EditorDocument::replayHistory(HistoryStep step, const QObject* origin)
{
    const ChangeBatch batch(*this);
    const QScopedValueRollback from(operationOrigin, origin);
    std::optional<EditorUndoReplay> replay = (m_undoHistory.*step)(
        m_textStorage, [this](qsizetype location, const std::vector<Utf8InvalidSequence>& sequences) {
            restoreInvalidUtf8(location, sequences);
            journalKept(location, sequences);
        });
    if (replay) {
        tellOf(&EditorDocumentChange::text);
        setModifiedFlag(replay->isModified);
        // Back at the save point while a save is writing another text: the
        // file may hold either text, or the other one once the write lands.
        // The journal stays, until a finished save matches.
        journalFollowSaves();
    }
    return replay;
}

std::vector<Utf8InvalidSequence> EditorDocument::invalidUtf8In(TextRange range) const
{
    std::vector<Utf8InvalidSequence> inside;
    const auto byPosition = [](const Utf8InvalidSequence& sequence, qsizetype position) {
        return sequence.position < position;
    };
    auto it = std::lower_bound(invalidUtf8.begin(), invalidUtf8.end(), range.location, byPosition);
    for (; it != invalidUtf8.end() && it->position < range.end(); ++it)
        inside.push_back({it->position - range.location, it->bytes});
    return inside;
}

void EditorDocument::restoreInvalidUtf8(qsizetype location, const std::vector<Utf8InvalidSequence>& sequences)
{
    for (const Utf8InvalidSequence& sequence : sequences) {
        const qsizetype position = location + sequence.position;
        if (m_textStorage.at(position) != QChar(0xFFFD))
            continue;
        const auto at = std::lower_bound(invalidUtf8.begin(), invalidUtf8.end(), position,
            [](const Utf8InvalidSequence& kept, qsizetype p) { return kept.position < p; });
        if (at != invalidUtf8.end() && at->position == position)
            at->bytes = sequence.bytes;
        else
            invalidUtf8.insert(at, {position, sequence.bytes});
    }
}

void EditorDocument::markFileVanished()
{
    const ChangeBatch batch(*this);
    if (!fileVanished) {
        fileVanished = true;
        editedBeforeVanishing = m_isModified;
        editedSinceVanishing = false;
        tellOf(&EditorDocumentChange::file);
    }
    m_diskFileStamp.reset();
    forgetSavePoint();
    setModified(true);
}

void EditorDocument::clearFileVanished()
{
    if (!fileVanished)
        return;
    fileVanished = false;
    tellOf(&EditorDocumentChange::file);
}

void EditorDocument::noteTextChange(TextRange range, qsizetype insertedLength)
{
    if (editDepth > 0)
        noteEditedRange(range, insertedLength);
    if (fileVanished)
        editedSinceVanishing = true;
    shiftInvalidUtf8(range, insertedLength);
}

void EditorDocument::shiftInvalidUtf8(TextRange range, qsizetype insertedLength)
{
    if (invalidUtf8.empty())
        return;
    const auto byPosition = [](const Utf8InvalidSequence& sequence, qsizetype position) {
        return sequence.position < position;
    };
    const auto first = std::lower_bound(invalidUtf8.begin(), invalidUtf8.end(), range.location, byPosition);
    const auto last = std::lower_bound(first, invalidUtf8.end(), range.end(), byPosition);
    const auto kept = invalidUtf8.erase(first, last);
    const qsizetype delta = insertedLength - range.length;
    for (auto it = kept; it != invalidUtf8.end(); ++it)
        it->position += delta;
}

// --- Editing -------------------------------------------------------------------

void EditorDocument::beginEdit(const EditorSelections& before, const QObject* origin, UndoRecording recording)
{
    if (editDepth++ > 0)
        return;
    editBefore = before;
    editOrigin = origin;
    editRecording = recording;
    editWasModified = m_isModified;
    editCountBefore = m_textStorage.editCount();
    editSnapshots.clear();
    editDone = EditorDocumentEdit();
}

void EditorDocument::recordChange(TextRange range, const TextBlocks& replacement)
{
    if (editDepth == 0 || editRecording == UndoRecording::byCaller)
        return;
    EditorUndoSnapshot snapshot;
    snapshot.replacementRange = range;
    snapshot.replacedText = m_textStorage.text().mid(range.location, range.length);
    snapshot.insertedText = replacement.toString();
    snapshot.replacedInvalidUtf8 = invalidUtf8In(range);
    editDone.affectsDistantLines = editDone.affectsDistantLines
        || HighlightScheduler::textAffectsDistantLines(snapshot.replacedText)
        || HighlightScheduler::textAffectsDistantLines(snapshot.insertedText);
    editSnapshots.push_back(std::move(snapshot));
}

void EditorDocument::noteEditedRange(TextRange range, qsizetype insertedLength)
{
    // The ranges edited before in this bracket move with this change; one it
    // touches grows to cover it.
    const qsizetype delta = insertedLength - range.length;
    TextRange added {range.location, insertedLength};
    std::vector<TextRange> ranges;
    ranges.reserve(editDone.editedRanges.size() + 1);
    for (TextRange edited : editDone.editedRanges) {
        if (edited.end() < range.location) {
            ranges.push_back(edited);
        } else if (edited.location > range.end()) {
            edited.location += delta;
            ranges.push_back(edited);
        } else {
            const qsizetype start = std::min(edited.location, added.location);
            const qsizetype end = std::max(edited.end() + delta, added.end());
            added = {start, std::max<qsizetype>(end - start, 0)};
        }
    }
    const auto at = std::lower_bound(ranges.begin(), ranges.end(), added,
        [](const TextRange& a, const TextRange& b) { return a.location < b.location; });
    ranges.insert(at, added);
    editDone.editedRanges = std::move(ranges);
}

void EditorDocument::endEdit(const EditorSelections& after)
{
    if (editDepth == 0 || --editDepth > 0)
        return;
    const ChangeBatch batch(*this);
    // An edit in which the text did not change (Delete at the end of the
    // text, say) is no change: no step, the modified flag as it was, and no
    // edit to tell of.
    if (m_textStorage.editCount() == editCountBefore) {
        editSnapshots.clear();
        editDone = EditorDocumentEdit();
        return;
    }
    const QScopedValueRollback from(operationOrigin, editOrigin);
    if (editRecording != UndoRecording::byCaller) {
        std::vector<EditorUndoSnapshot> snapshots;
        for (EditorUndoSnapshot& snapshot : editSnapshots) {
            if (snapshot.replacedText.isEmpty() && snapshot.insertedText.isEmpty())
                continue;
            snapshot.beforeSelection = editBefore.selection;
            snapshot.afterSelection = after.selection;
            snapshot.beforeIsModified = editWasModified;
            snapshot.afterIsModified = true;
            snapshots.push_back(std::move(snapshot));
        }
        editSnapshots.clear();
        // A replay reads the cursors before a step's first snapshot and after
        // its last; copies in every snapshot would grow with the square of
        // the cursor count.
        if (!snapshots.empty()) {
            snapshots.front().beforeSecondaryCursorLocations = editBefore.secondaryCursors;
            snapshots.back().afterSecondaryCursorLocations = after.secondaryCursors;
            if (editRecording == UndoRecording::stepOfItsOwn) {
                EditorUndoGroup group;
                group.snapshots = std::move(snapshots);
                group.lastEditDate = kEditorUndoDistantPast;
                m_undoHistory.pushGroup(std::move(group), true);
            } else {
                m_undoHistory.recordSnapshots(std::move(snapshots), true);
            }
        }
    }
    setModified(true);
    // Coloured before anyone hears of it: a view that lays out the edited
    // lines then lays them out once, with their new colours.
    if (editRecording != UndoRecording::byCaller)
        colouring().colourEdit(editDone.editedRanges, editDone.affectsDistantLines);
    editDone.origin = editOrigin;
    editDone.wasModified = editWasModified;
    EditorDocumentChange change;
    change.edit = std::move(editDone);
    tell(change);
}

EditorDocument::Edit::Edit(
    EditorDocument& document, const EditorSelections& before, const QObject* origin, UndoRecording recording)
    : document(&document)
    , before(before)
{
    document.beginEdit(before, origin, recording);
}

EditorDocument::Edit::~Edit()
{
    if (document)
        document->endEdit(before);
}

TextStorage& EditorDocument::Edit::text() const
{
    Q_ASSERT(document);
    return document->m_textStorage;
}

void EditorDocument::Edit::end(const EditorSelections& after)
{
    if (EditorDocument* open = std::exchange(document, nullptr))
        open->endEdit(after);
}

// --- Telling of changes ----------------------------------------------------------

void EditorDocument::tell(EditorDocumentChange change)
{
    if (change.isEmpty())
        return;
    // A change made inside an edit or an undo step is that view's.
    change.origin = operationOrigin;
    if (untold.isEmpty())
        untold = std::move(change);
    else
        untold.add(change);
    if (changeDepth > 0 || editDepth > 0)
        return;
    const EditorDocumentChange told = std::exchange(untold, EditorDocumentChange());
    emit didChange(told);
}

void EditorDocument::endChanges()
{
    if (changeDepth == 0 || --changeDepth > 0 || editDepth > 0 || untold.isEmpty())
        return;
    const EditorDocumentChange told = std::exchange(untold, EditorDocumentChange());
    emit didChange(told);
}

// --- State ------------------------------------------------------------------------

void EditorDocument::tellOf(Aspect aspect)
{
    EditorDocumentChange change;
    change.*aspect = true;
    tell(std::move(change));
}

template <typename Value> void EditorDocument::assign(Value& field, const Value& value, Aspect aspect)
{
    if (field == value)
        return;
    field = value;
    tellOf(aspect);
}

void EditorDocument::setLoading(bool loading)
{
    assign(m_isLoading, loading, &EditorDocumentChange::loading);
}

void EditorDocument::setLoadFailure(const std::optional<QString>& failure)
{
    assign(m_loadFailure, failure, &EditorDocumentChange::loading);
}

void EditorDocument::setLanguageOverrideID(const std::optional<QString>& id)
{
    assign(m_languageOverrideID, id, &EditorDocumentChange::language);
}

bool EditorDocument::setLanguage(const LanguageMode& language)
{
    const bool changed = language.id != m_language.id;
    m_language = language;
    if (m_colouring)
        m_colouring->setLanguage(language);
    if (!changed)
        return false;
    tellOf(&EditorDocumentChange::language);
    return true;
}

bool EditorDocument::setTheme(const EditorTheme& theme)
{
    if (theme == m_theme)
        return false;
    m_theme = theme;
    if (m_colouring)
        m_colouring->setTheme(theme);
    return true;
}

DocumentColouring& EditorDocument::colouring()
{
    if (!m_colouring)
        m_colouring = new DocumentColouring(*this);
    return *m_colouring;
}

bool EditorDocument::setGitLineDiff(std::shared_ptr<const GitLineDiff> diff)
{
    const bool same = diff == m_gitLineDiff || (diff && m_gitLineDiff && *diff == *m_gitLineDiff);
    if (same)
        return false;
    m_gitLineDiff = std::move(diff);
    tellOf(&EditorDocumentChange::gitMarks);
    return true;
}
