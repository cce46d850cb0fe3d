// The text of one file or untitled buffer: its storage (shared by every tab
// and pane that shows it), file URL, modified flag, undo history, colouring,
// git line marks, the file's last known modification date and a language
// override. Every edit runs through the document (beginEdit ... endEdit),
// which records undo from its storage's own change signals and answers with
// `edited`. Documents are reference counted (std::shared_ptr) and live as
// long as a tab shows them.
#pragma once

#include "editor/document/EditJournal.h"
#include "editor/document/EditorUndo.h"
#include "text/DocumentFileDate.h"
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

    TextStorage& textStorage() { return m_textStorage; }
    const TextStorage& textStorage() const { return m_textStorage; }

    // Replaces the whole text in one change when `text` differs; an equal
    // text leaves the storage untouched. Records no undo step and changes no
    // flag.
    void setText(const QString& text);
    void setText(const TextBlocks& text);
    // Replaces the whole text with a file's decoded text in one change,
    // keeping its ill-formed sequences; its known line starts spare a scan.
    void setFileText(Utf8DecodedText decoded);
    // Takes over a text rebuilt for it at launch (its edit journal
    // replayed), with its line index, in one change that neither the
    // journal nor undo keeps: the text was the document's before. Neither
    // text is copied; the one given up is freed on a worker.
    void restoreText(TextBlocks text, TextStorageLineIndex lines);

    // The file; empty for an untitled buffer.
    const QUrl& url() const { return m_url; }
    void setUrl(const QUrl& url) { m_url = url; }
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
    void clearFileVanished() { fileVanished = false; }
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
    // save point; none when there is no step.
    std::optional<EditorUndoReplay> undo();
    std::optional<EditorUndoReplay> redo();

    // --- Editing ---
    // Every edit of the text (typing, a command, paste, drop, edits at
    // several cursors, Replace All) runs between beginEdit and endEdit.
    // Brackets nest; the outermost one counts. The storage's changes inside
    // it make one undo step (which a quick next edit may join) holding the
    // selections given, unless the caller records its own step. At the end
    // the document reads as modified (even when nothing changed), the
    // edited lines are coloured and `edited` is emitted. Changes outside a bracket (a reload, a text
    // restored, an undo) are no edit: nothing records them.
    enum class UndoRecording { fromChanges, byCaller };
    void beginEdit(const EditorSelections& before, const QObject* origin,
        UndoRecording recording = UndoRecording::fromChanges);
    void endEdit(const EditorSelections& after);
    bool isEditing() const { return editDepth > 0; }

    // The colours of the text, shared by every pane that shows it.
    DocumentColouring& colouring();

    const std::shared_ptr<const GitLineDiff>& gitLineDiff() const { return m_gitLineDiff; }
    // Whether `diff` marks other lines than the marks held; equal marks are
    // no change, so a refresh that finds nothing new tells no pane.
    bool setGitLineDiff(std::shared_ptr<const GitLineDiff> diff);

    // The file's modification date, size and identity as last seen when
    // reading or writing it; any difference is a change made outside.
    std::optional<FileStamp> diskFileStamp;
    // The file's stamp after an outside change the user is being asked about
    // (keep the editor's text or reload it); none when no question is open.
    // While it is open the change is not taken as seen: diskFileStamp keeps
    // the old stamp, so autosave leaves the file alone, and no other check
    // of any pane asks about the file again.
    std::optional<FileStamp> diskChangeInQuestion;
    // The text is still being read from the file (a tab of a restored
    // session): the document shows the stored unsaved text or nothing, and
    // is neither edited, saved, reloaded nor compared with its file until the
    // text arrives.
    bool isLoading = false;
    // The text was rebuilt from a journal over the file as read, and that
    // file's hash is still being taken: until it is known to be the
    // journal's base, the document is neither saved nor compared with its
    // file (a file that differs turns into a change to ask about).
    bool baseUnverified = false;
    // Why the text never arrived (the file could not be read); none while
    // it is being read and once it is there.
    std::optional<QString> loadFailure;
    // The file starts with a UTF-8 byte-order mark: kept out of the text and
    // written back first on every save.
    bool hasByteOrderMark = false;
    // Writes of this document started and not yet taken back on the GUI
    // thread. While any is in flight the file may hold our own newer bytes:
    // the check for outside changes leaves the document alone.
    int savesInFlight = 0;
    bool hasSaveInFlight() const { return savesInFlight > 0; }
    // The language chosen by hand; none means the language follows the file.
    std::optional<QString> languageOverrideID;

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
    bool hasInvalidUtf8() const { return !invalidUtf8.empty() || lostInvalidBytes; }
    // Restored unsaved text whose file's invalid bytes were not stored with
    // it and the file changed since: its replacement characters stand for
    // bytes nobody knows now. A save writes them as U+FFFD, after asking.
    bool lostInvalidBytes = false;
    // The kept sequences inside `range`, positions from its start: what an
    // edit of the range takes away, for its undo step to bring back.
    std::vector<Utf8InvalidSequence> invalidUtf8In(TextRange range) const;
    // Keeps `sequences` (positions from `location`) again, at U+FFFD only.
    void restoreInvalidUtf8(qsizetype location, const std::vector<Utf8InvalidSequence>& sequences);

    // --- The edit journal (EditJournal.h) ---
    // Whether edits of this document are journalled (not for the text of a
    // find field, say).
    bool keepsJournal = true;
    // The journal of the unsaved text: started at the first edit, written
    // while the document is modified, removed once it is not. While a save
    // is in flight it never depends on the file (which may hold the old or
    // the new bytes) and stays even at the save point, until a finished
    // save leaves the text equal to the file.
    const EditJournal& journal() const { return *m_journal; }
    // Continues a journal the launch rebuilt this document's text from.
    void adoptJournal(const QString& id, quint64 sequence);
    // Journals a text restored without its journal (gone) again, under the
    // journal's id and number, from the whole text.
    void restartJournal(const QString& id, quint64 sequence);
    // Queues the journal's pending records now (quit, close, tests).
    void flushJournal() { m_journal->flush(); }
    // Set by the quit: journals outlive their documents, for the next launch.
    static void keepJournalsOnExit(bool keep);

signals:
    // An edit ended (see beginEdit).
    void edited(const EditorDocumentEdit& edit);
    // TollveraEditorDocumentDidChange, for the panes that show the document:
    // its text, file, modified flag, language or git marks changed. `source`
    // is the pane that tells (null when none), `needsStyling` whether the
    // text changed without its colours being re-applied.
    void didChange(QObject* source, bool needsStyling);

private:
    void connectToStorage();
    void recordChange(TextRange range, const TextBlocks& replacement);
    void noteEditedRange(TextRange range, qsizetype insertedLength);

    using HistoryStep = std::optional<EditorUndoReplay> (EditorUndoHistory::*)(
        TextStorage&, const EditorUndoSequenceRestorer&);
    // One undo or redo step, with the kept bytes and the journal following it.
    std::optional<EditorUndoReplay> replayHistory(HistoryStep step);

    void journalTextChange(TextRange range, const TextBlocks& replacement);
    EditJournal::TextBase journalTextBase();
    void journalKept(qsizetype location, const std::vector<Utf8InvalidSequence>& sequences);
    void journalFollowModified();
    void journalWholeText();
    void noteTextChange(TextRange range, qsizetype insertedLength);
    void shiftInvalidUtf8(TextRange range, qsizetype insertedLength);

    TextStorage m_textStorage;
    QUrl m_url;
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
    std::vector<EditorUndoSnapshot> editSnapshots;
    EditorDocumentEdit editDone;

    DocumentColouring* m_colouring = nullptr; // made on first use; a child
};

// Tells every pane that shows `document` of a change (its didChange signal),
// at once. `source` is the telling pane (or null).
void postEditorDocumentDidChange(EditorDocument* document, QObject* source, bool needsStyling);
