// The text of one file or untitled buffer: its storage (shared by every tab
// and pane that shows it), file URL, modified flag, undo history, language,
// colouring, git line marks, the file's last known stamp and a language
// override. Every edit runs through the document (beginEdit ... endEdit),
// which records undo from its storage's own change signals. Its state is
// its own: it changes only through its operations, and the document tells
// of every change that shows (didChange), once per edit or batch of
// changes, to every pane that shows it. Documents are reference counted
// (std::shared_ptr) and live as long as a tab shows them.
#pragma once

#include "editor/document/EditJournal.h"
#include "editor/document/EditorUndo.h"
#include "settings/EditorTheme.h"
#include "settings/LanguageMode.h"
#include "text/DocumentFileDate.h"
#include "text/ProjectEditorSession.h"
#include "text/StandardizedPaths.h"
#include "text/TextStorage.h"
#include "text/Utf8.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

class DocumentColouring;
struct GitLineDiff;

// The selection and the extra cursors around an edit: undo and redo put
// them back.
struct EditorSelections {
    TextRange selection;
    std::vector<qsizetype> secondaryCursors;
};

// A finished edit, as the document tells whoever shows it.
struct EditorDocumentEdit {
    std::vector<TextRange> editedRanges; // in the text after the edit
    bool affectsDistantLines = false; // it may change the colours of other lines
    const QObject* origin = nullptr; // the view it was made in, if any
    bool wasModified = false; // the document read as modified before it
};

// What changed in a document, as it tells whoever shows it. One report
// covers one edit, one undo step, one operation or one batch of changes
// (see beginChanges); a report is made only when something changed.
struct EditorDocumentChange {
    // An edit ended (see beginEdit).
    std::optional<EditorDocumentEdit> edit;
    // The view that made the change and follows it by itself (an edit's or an
    // undo step's); null when no view did.
    const QObject* origin = nullptr;
    bool text = false; // the text changed outside an edit (undo, redo, reload, restore)
    bool needsColouring = false; // ... and nobody coloured it: it was replaced
    bool modified = false; // the modified flag
    bool file = false; // the file: its URL, or it vanished or came back
    bool language = false; // the language or its override
    bool gitMarks = false;
    bool loading = false; // the text arrived, or it could not be read
    bool isEmpty() const
    {
        return !edit && !text && !modified && !file && !language && !gitMarks && !loading;
    }
    // Folds `later` into this report (told after it).
    void add(const EditorDocumentChange& later);
};

class EditorDocument final : public QObject
{
    Q_OBJECT

public:
    // A document on `url` (empty for an untitled buffer) holding `text`,
    // not modified, with empty undo and redo stacks. `clock` dates undo steps.
    explicit EditorDocument(
        const QUrl& url = QUrl(), const QString& text = QString(), EditorUndoHistory::Clock clock = {});
    // A document on a file's decoded text, keeping its ill-formed sequences.
    EditorDocument(const QUrl& url, Utf8DecodedText decoded, EditorUndoHistory::Clock clock = {});
    // Its journal goes with it, unless the quit keeps journals (see
    // keepJournalsOnExit).
    ~EditorDocument() override;

    // The text, to read. The text to change is handed out only by an open
    // edit (EditorDocument::Edit), so that every change of it is an edit
    // that undo follows, or one of the document's own operations below.
    const TextStorage& textStorage() const { return m_textStorage; }

    // Replaces the whole text in one change when `text` differs (a reload,
    // a text taken from elsewhere); an equal text leaves the storage
    // untouched and tells nothing. Records no undo step and changes no
    // flag; the undo history, whose steps were made on the old text, is
    // emptied.
    void setText(const QString& text);
    void setText(const TextBlocks& text);
    // Replaces the whole text with a file's decoded text in one change,
    // keeping its ill-formed sequences; its known line starts spare a scan.
    // Empties the undo history, as setText.
    void setFileText(Utf8DecodedText decoded);
    // A restored text that starts with the file's byte-order mark: the mark
    // is taken out of the text (the document keeps it apart, see
    // hasByteOrderMark). Like a text restored, no edit: neither the journal
    // (while the text is being read) nor undo keeps it, and the undo
    // history is emptied. Nothing happens when the text starts otherwise.
    void dropLeadingByteOrderMark();
    // Takes over a text rebuilt for it at launch (its edit journal
    // replayed), with its line index, in one change that neither the
    // journal nor undo keeps: the text was the document's before. Neither
    // text is copied; the one given up is freed on a worker.
    void restoreText(TextBlocks text, TextStorageLineIndex lines);

    // The file; empty for an untitled buffer.
    const QUrl& url() const { return m_url; }
    void setUrl(const QUrl& url);
    bool hasUrl() const { return !m_url.isEmpty(); }
    // The file's path with "." and ".." segments resolved (no links followed);
    // empty without a URL.
    QString standardizedPath() const;
    // The last path component, e.g. for messages; empty without a URL.
    QString fileName() const { return m_url.fileName(); }

    // Whether the text differs from the file. Setting false makes the current
    // text the save point; setting true when the text is the save point means
    // the file no longer holds this text (it vanished, or a change left no
    // undo step), so no undo or redo will read as unmodified until the next
    // save.
    bool isModified() const { return m_isModified; }
    void setModified(bool modified);
    // The text's state as a save takes it: the storage's change count and
    // the undo history's state (its top step closed, so undo returns there).
    struct SavedState {
        quint64 changeCount = 0;
        quint64 undoState = 0;
    };
    SavedState takeStateForSave();
    // A write of the text as it was at `state` ended well: unmodified when
    // nothing was edited since, else that state becomes the save point and
    // the document stays modified until undo or redo comes back to it.
    void markSavedAt(SavedState state);
    // After the file changed outside: no state of the history is on disk.
    void forgetSavePoint() { m_undoHistory.forgetSavePoint(); }

    // The file went away from disk (deleted, trashed, renamed by another
    // program): the text is kept as modified, with no file date, and
    // autosave never writes the file back; an explicit save does.
    void markFileVanished();
    bool hasVanishedFile() const { return fileVanished; }
    // The file is on disk again, written or read by the editor.
    void clearFileVanished();
    // Whether the unsaved state holds edits of the user's own: edits made
    // before or after the file vanished, not merely the vanishing.
    bool hasUnsavedEdits() const
    {
        return m_isModified && (!fileVanished || editedBeforeVanishing || editedSinceVanishing);
    }

    EditorUndoHistory& undoHistory() { return m_undoHistory; }
    const EditorUndoHistory& undoHistory() const { return m_undoHistory; }
    const std::vector<EditorUndoGroup>& undoStack() const { return m_undoHistory.undoStack(); }
    const std::vector<EditorUndoGroup>& redoStack() const { return m_undoHistory.redoStack(); }
    // Undo or redo one step on the text and set the modified flag from the
    // save point; none when there is no step. `origin` is the view that asks
    // and follows the step by itself.
    std::optional<EditorUndoReplay> undo(const QObject* origin = nullptr);
    std::optional<EditorUndoReplay> redo(const QObject* origin = nullptr);

    // --- Editing ---
    // Every edit of the text (typing, a command, paste, drop, edits at
    // several cursors, Replace All, a field's text set by the program) runs
    // between beginEdit and endEdit; an Edit (below) brackets a scope and
    // hands out the text to change. Brackets nest; the outermost one
    // counts. The storage's changes inside it make one undo step (which a
    // quick next edit may join) holding the selections given, unless the
    // caller records its own step. At the end the document reads as
    // modified, the edited lines are coloured and didChange tells of the
    // edit, once. An edit in which the text did not change (an empty range
    // replaced by nothing) records no step, leaves the modified flag as it
    // was and tells nothing. Changes outside a bracket (a reload, a text
    // restored, an undo) are the document's own operations, no edit:
    // nothing records them, and those that replace the text empty the
    // undo history.
    // fromChanges records the step from the storage's changes; stepOfItsOwn
    // does the same in a step that no edit before or after it joins (a text
    // set by the program); byCaller leaves the step to the caller.
    enum class UndoRecording { fromChanges, stepOfItsOwn, byCaller };
    void beginEdit(const EditorSelections& before, const QObject* origin,
        UndoRecording recording = UndoRecording::fromChanges);
    void endEdit(const EditorSelections& after);
    bool isEditing() const { return editDepth > 0; }

    // An edit, open while this lives (beginEdit when it is made, endEdit at
    // end() or, failing that, when it goes with the selections it began
    // with): the one way to the text to change.
    class Edit
    {
    public:
        Edit(EditorDocument& document, const EditorSelections& before, const QObject* origin,
            UndoRecording recording = UndoRecording::fromChanges);
        ~Edit();
        Edit(const Edit&) = delete;
        Edit& operator=(const Edit&) = delete;

        // The text to change, while the edit is open.
        TextStorage& text() const;
        void end(const EditorSelections& after);

    private:
        EditorDocument* document;
        EditorSelections before;
    };

    // --- Telling of changes ---
    // Changes made between beginChanges and endChanges are told once, at
    // the end of the outermost bracket (edits inside it too); a bracket in
    // which nothing changed tells nothing. ChangeBatch brackets a scope.
    void beginChanges() { ++changeDepth; }
    void endChanges();
    class ChangeBatch
    {
    public:
        explicit ChangeBatch(EditorDocument& document)
            : document(document)
        {
            document.beginChanges();
        }
        ~ChangeBatch() { document.endChanges(); }
        ChangeBatch(const ChangeBatch&) = delete;
        ChangeBatch& operator=(const ChangeBatch&) = delete;

    private:
        EditorDocument& document;
    };

    // --- Colouring ---
    // The colours of the text, shared by every pane that shows it.
    DocumentColouring& colouring();
    // The language and theme the text is coloured with, the same in every
    // pane that shows it; each setter returns whether it changed anything. A
    // language is told when its id changes (a mode with new lists under the
    // same id is taken silently). A theme is never told: it is the
    // settings', and whoever sets it colours the text again, for every pane.
    const LanguageMode& language() const { return m_language; }
    bool setLanguage(const LanguageMode& language);
    const EditorTheme& theme() const { return m_theme; }
    bool setTheme(const EditorTheme& theme);
    // The language chosen by hand; none means the language follows the
    // file. Whoever sets it sets the language it leads to, in one batch.
    const std::optional<QString>& languageOverrideID() const { return m_languageOverrideID; }
    void setLanguageOverrideID(const std::optional<QString>& id);

    const std::shared_ptr<const GitLineDiff>& gitLineDiff() const { return m_gitLineDiff; }
    // Whether `diff` marks other lines than the marks held; equal marks are
    // no change, so a refresh that finds nothing new tells no pane.
    bool setGitLineDiff(std::shared_ptr<const GitLineDiff> diff);

    // --- The file behind the text ---
    // None of this shows in a pane, so setting it tells nobody, except
    // where the text's loading begins or ends.

    // The file's modification date, size and identity as last seen when
    // reading or writing it; any difference is a change made outside.
    const std::optional<FileStamp>& diskFileStamp() const { return m_diskFileStamp; }
    void setDiskFileStamp(const std::optional<FileStamp>& stamp) { m_diskFileStamp = stamp; }
    // The file's stamp after an outside change the user is being asked about
    // (keep the editor's text or reload it); none when no question is open.
    // While it is open the change is not taken as seen: diskFileStamp keeps
    // the old stamp, so autosave leaves the file alone, and no other check
    // of any pane asks about the file again.
    const std::optional<FileStamp>& diskChangeInQuestion() const { return m_diskChangeInQuestion; }
    void setDiskChangeInQuestion(const std::optional<FileStamp>& stamp) { m_diskChangeInQuestion = stamp; }
    // The text is still being read from the file (a tab of a restored
    // session): the document shows the stored unsaved text or nothing, and
    // is neither edited, saved, reloaded nor compared with its file until the
    // text arrives. Told when it changes.
    bool isLoading() const { return m_isLoading; }
    void setLoading(bool loading);
    // Why the text never arrived (the file could not be read); none while
    // it is being read and once it is there. Told when it changes.
    const std::optional<QString>& loadFailure() const { return m_loadFailure; }
    void setLoadFailure(const std::optional<QString>& failure);
    // The text was rebuilt from a journal over the file as read, and that
    // file's hash is still being taken: until it is known to be the
    // journal's base, the document is neither saved nor compared with its
    // file (a file that differs turns into a change to ask about).
    bool isBaseUnverified() const { return m_baseUnverified; }
    void setBaseUnverified(bool unverified) { m_baseUnverified = unverified; }
    // The session entry a restored document was made from, kept while its
    // restore has not settled (isLoading or isBaseUnverified): until then
    // the document's text is not yet what that entry brings back, so a
    // session taken meanwhile stores the entry itself. None otherwise.
    const std::optional<ProjectSessionTab>& unsettledRestore() const { return m_unsettledRestore; }
    void setUnsettledRestore(std::optional<ProjectSessionTab> entry) { m_unsettledRestore = std::move(entry); }
    // The file starts with a UTF-8 byte-order mark: kept out of the text and
    // written back first on every save.
    bool hasByteOrderMark() const { return m_hasByteOrderMark; }
    void setHasByteOrderMark(bool hasMark) { m_hasByteOrderMark = hasMark; }
    // Writes of this document started and not yet taken back on the GUI
    // thread. While any is in flight the file may hold our own newer bytes:
    // the check for outside changes leaves the document alone.
    void noteSaveStarted() { ++savesInFlight; }
    void noteSaveEnded() { --savesInFlight; }
    bool hasSaveInFlight() const { return savesInFlight > 0; }

    // The ill-formed UTF-8 sequences the file held, at the replacement
    // characters that stand for them; edits keep the positions current and
    // drop the sequences whose character is edited away. Saving writes their
    // bytes back.
    const std::vector<Utf8InvalidSequence>& invalidUtf8Sequences() const { return invalidUtf8; }
    void setInvalidUtf8Sequences(std::vector<Utf8InvalidSequence> sequences)
    {
        invalidUtf8 = std::move(sequences);
    }
    // The file as read was not valid UTF-8 and its text still holds such
    // characters, or held bytes that could not be recovered: writing it must
    // not happen silently.
    bool hasInvalidUtf8() const { return !invalidUtf8.empty() || m_lostInvalidBytes; }
    // Restored unsaved text whose file's invalid bytes were not stored with
    // it and the file changed since: its replacement characters stand for
    // bytes nobody knows now. A save writes them as U+FFFD, after asking.
    bool lostInvalidBytes() const { return m_lostInvalidBytes; }
    void setLostInvalidBytes(bool lost) { m_lostInvalidBytes = lost; }
    // The kept sequences inside `range`, positions from its start: what an
    // edit of the range takes away, for its undo step to bring back.
    std::vector<Utf8InvalidSequence> invalidUtf8In(TextRange range) const;
    // Keeps `sequences` (positions from `location`) again, at U+FFFD only.
    void restoreInvalidUtf8(qsizetype location, const std::vector<Utf8InvalidSequence>& sequences);

    // --- The edit journal (EditJournal.h) ---
    // Whether edits of this document are journalled (not for the text of a
    // find field, say).
    bool keepsJournal() const { return m_keepsJournal; }
    void setKeepsJournal(bool keeps) { m_keepsJournal = keeps; }
    // The journal of the unsaved text: started at the first edit, written
    // while the document is modified, removed once it is not. While a save
    // is in flight it stays even at the save point, until a finished save
    // leaves the text equal to the file with no other save in flight; each
    // save records in it which text its bytes are before the file holds
    // them, so that it rebuilds the text from whichever the file holds.
    const EditJournal& journal() const { return *m_journal; }
    // Continues a journal the launch rebuilt this document's text from.
    void adoptJournal(const QString& id, quint64 sequence);
    // Journals a text restored without its journal (gone) again, under the
    // journal's id and number, from the whole text.
    void restartJournal(const QString& id, quint64 sequence);
    // A save of the text as it is now begins (it records the bytes it
    // writes through the mark), and came back. None without a journal.
    std::shared_ptr<EditJournal::SaveMark> beginJournalledSave();
    void endJournalledSave(const std::shared_ptr<EditJournal::SaveMark>& mark);
    // Queues the journal's pending records now (quit, close, tests).
    void flushJournal() { m_journal->flush(); }
    // Set by the quit: journals outlive their documents, for the next launch.
    static void keepJournalsOnExit(bool keep);

signals:
    // TollveraEditorDocumentDidChange, for the panes that show the document:
    // an edit ended, or its text, file, modified flag, language, git
    // marks or loading changed. Told once per edit or batch.
    void didChange(const EditorDocumentChange& change);

private:
    // The colouring writes the text's display attributes, never its units.
    friend class DocumentColouring;

    // Tells of `change` now, or at the end of the open edit or batch.
    void tell(EditorDocumentChange change);
    using Aspect = bool EditorDocumentChange::*;
    void tellOf(Aspect aspect);
    // Sets `field` to `value` and tells of `aspect`, when they differ.
    template <typename Value> void assign(Value& field, const Value& value, Aspect aspect);
    void setModifiedFlag(bool modified);
    void connectToStorage();
    void recordChange(TextRange range, const TextBlocks& replacement);
    void noteEditedRange(TextRange range, qsizetype insertedLength);

    using HistoryStep = std::optional<EditorUndoReplay> (EditorUndoHistory::*)(
        TextStorage&, const EditorUndoSequenceRestorer&);
    // One undo or redo step, with the kept bytes and the journal following it.
    std::optional<EditorUndoReplay> replayHistory(HistoryStep step, const QObject* origin);

    void journalTextChange(TextRange range, const TextBlocks& replacement);
    EditJournal::TextBase journalTextBase();
    void journalKept(qsizetype location, const std::vector<Utf8InvalidSequence>& sequences);
    void journalFollowSaves();
    void noteTextChange(TextRange range, qsizetype insertedLength);
    void shiftInvalidUtf8(TextRange range, qsizetype insertedLength);

    TextStorage m_textStorage;
    QUrl m_url;
    LanguageMode m_language = LanguageMode::plainText();
    EditorTheme m_theme;
    std::optional<QString> m_languageOverrideID;
    std::optional<FileStamp> m_diskFileStamp;
    std::optional<FileStamp> m_diskChangeInQuestion;
    bool m_isLoading = false;
    bool m_baseUnverified = false;
    std::optional<ProjectSessionTab> m_unsettledRestore;
    std::optional<QString> m_loadFailure;
    bool m_hasByteOrderMark = false;
    int savesInFlight = 0;
    bool m_lostInvalidBytes = false;
    bool m_keepsJournal = true;
    bool m_isModified = false;
    bool fileVanished = false;
    bool editedBeforeVanishing = false;
    bool editedSinceVanishing = false;
    EditorUndoHistory m_undoHistory;
    std::shared_ptr<const GitLineDiff> m_gitLineDiff;
    std::vector<Utf8InvalidSequence> invalidUtf8;
    std::unique_ptr<EditJournal> m_journal = std::make_unique<EditJournal>();
    // Edits made since the text was last as saved, held until the document
    // reads as modified: a reload or a revert never reaches the disk.
    bool journalHeld = true;

    // The edit open now (see beginEdit).
    int editDepth = 0;
    EditorSelections editBefore;
    const QObject* editOrigin = nullptr;
    UndoRecording editRecording = UndoRecording::fromChanges;
    bool editWasModified = false;
    quint64 editCountBefore = 0;
    std::vector<EditorUndoSnapshot> editSnapshots;
    EditorDocumentEdit editDone;

    // What is still to be told, while an edit or a batch is open.
    int changeDepth = 0;
    EditorDocumentChange untold;
    // The view whose edit or undo step is being carried out, if any.
    const QObject* operationOrigin = nullptr;

    DocumentColouring* m_colouring = nullptr; // made on first use; a child
};
