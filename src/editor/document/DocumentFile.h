// A document and its file: open, save, autosave, reload and the check for
// changes made outside the editor. These are the steps a pane runs; the
// pane adds its own view work (tabs, status, alerts, notifications).
//
// Messages are the ones the pane hands to its delegate, e.g.
// "Could not save notes.txt: Permission denied".
#pragma once

#include "editor/document/DocumentRegistry.h"
#include "editor/document/EditorDocument.h"
#include "text/DocumentFileDate.h"
#include "text/TextBlocks.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

struct DocumentOpenResult {
    std::shared_ptr<EditorDocument> document; // null on failure
    bool wasAlreadyOpen = false; // found in the registry; the file was not read
    QString errorMessage; // "Could not open NAME: REASON" on failure
};

// The document for `url`: the one the registry already has for that file,
// else a new one read from the file (not modified, with the file's date),
// which joins the registry.
DocumentOpenResult openDocument(
    const QUrl& url, DocumentRegistry* registry = nullptr, EditorUndoHistory::Clock clock = {});

struct DocumentSaveResult {
    bool ok = false;
    QString errorMessage; // "Could not save NAME: REASON" on failure
};

// Writes the whole text to the document's file (UTF-8, atomically, the bytes
// of kept ill-formed sequences as they were), then marks the document not
// modified and takes the file's new date. Writes even when nothing changed
// and whatever the file's date. A document without a file is an error: the
// pane asks for one first (Save As).
DocumentSaveResult saveDocument(EditorDocument& document);

// The bytes a save writes (textFileBytes of the document's text).
QByteArray documentFileBytes(const EditorDocument& document);

// What a save writes, taken on the GUI thread without copying the text: a
// snapshot, which typing meanwhile leaves as it is.
struct DocumentSaveSnapshot {
    QString path;
    QString fileName;
    TextBlocks text;
    std::vector<Utf8InvalidSequence> keptSequences;
    bool withByteOrderMark = false;
    EditorDocument::SavedState state;
    // For a save that may see edits while it writes (see
    // EditorDocument::beginJournalledSave).
    std::shared_ptr<EditJournal::SaveMark> journalMark;
};

// Takes the text and what goes with it for a write. Every save takes the
// document's text here and nowhere else.
DocumentSaveSnapshot takeTextForSave(EditorDocument& document);

// Called on the GUI thread once a write started by startSaveDocument or
// startAutosaveDocument ended and the document took its outcome (not called
// when the document went away meanwhile).
using DocumentSaveFinished = std::function<void(const DocumentSaveResult& result)>;

// Saves on the save worker: the text is taken now, encoded and written there.
// Writes run one after another in the order they were started, so the last
// save started is what the file holds. When one ends the document counts as
// saved at the state it was taken at (see EditorDocument::markSavedAt) and
// takes the file's new date; a failure leaves it modified. A document that
// cannot be saved now (no file, text still being read) gets its message at
// once, and false.
bool startSaveDocument(
    const std::shared_ptr<EditorDocument>& document, DocumentSaveFinished finished, QString* errorMessage);

// Writes started and not yet taken back, over all documents.
int documentSavesInFlight();

// Returns once every write started so far has ended and its outcome was
// taken, running the event loop meanwhile without user input (the window
// keeps painting). For callers that go on only with the file on disk:
// closing a window or project, quitting.
void waitForDocumentSaves();

enum class AutosaveOutcome {
    Written,
    NotModified,
    NoFile,
    ChangedOutside, // the file is newer than the editor's copy: left alone, no message
    FileVanished, // the file was deleted: not written back, no message
    NotValidUtf8, // the file was not valid UTF-8: never written unasked
    Loading, // the text is still being read from the file: nothing to write yet
    Failed,
};

struct AutosaveResult {
    AutosaveOutcome outcome = AutosaveOutcome::NotModified;
    QString message; // for NotValidUtf8 and Failed: "Could not autosave NAME: REASON"
    bool written() const { return outcome == AutosaveOutcome::Written; }
};

AutosaveResult autosaveDocument(EditorDocument& document);

// Autosave on the save worker: the same checks, then the write as with
// startSaveDocument. Written means the write was started; its failure, if
// any, comes to `finished` with "Could not autosave NAME: REASON".
AutosaveResult startAutosaveDocument(
    const std::shared_ptr<EditorDocument>& document, DocumentSaveFinished finished);

// The question an explicit save asks before writing a document whose file was
// not valid UTF-8 (hasInvalidUtf8): title, explanation and the two buttons,
// the first of which saves.
struct InvalidUtf8SaveQuestion {
    QString messageText;
    QString informativeText;
    QString saveButton;
    QString cancelButton;
};
InvalidUtf8SaveQuestion invalidUtf8SaveQuestion(const EditorDocument& document);

// Save As onto the file of another open document: asked before writing, so
// that one file never has two documents with different texts. The first
// button replaces.
struct SaveOverOpenDocumentQuestion {
    QString messageText;
    QString informativeText;
    QString replaceButton;
    QString cancelButton;
};
SaveOverOpenDocumentQuestion saveOverOpenDocumentQuestion(const EditorDocument& other);

// After "Replace": `follower`, the other document on the file `saved` was
// just written to, takes the text written there, unmodified, with the
// file's stamp and a new history. When `saved` was edited during the write
// the file is read instead. False when neither could be done (the write
// failed): the follower is left as it was.
bool followDocumentSavedOverIt(EditorDocument& follower, const EditorDocument& saved);

// Re-reads the file into an unmodified document. Returns false and changes
// nothing when the document has no file, is modified, the file cannot be
// read or holds the same text. Otherwise the text is replaced, the undo
// history emptied and the file's date taken; the caller clamps its tabs'
// selections and drops their cursors and word occurrences.
//
// With `discardUnsavedChanges` (the user chose "Reload From Disk") a modified
// document is reloaded too and marked not modified, but only once the file
// was read: when it cannot be read the editor's text and its "*" stay. A
// file holding the editor's very text only clears the modified flag.
bool reloadDocument(EditorDocument& document, bool discardUnsavedChanges = false);

enum class DiskChange {
    Unchanged,
    AdoptedDate, // the editor knew no date: it takes the file's (maybe none)
    Vanished, // the file is gone or unreadable: the document is now modified
    Reload, // changed outside, no unsaved changes: reload it
    AskUser, // changed outside with unsaved changes: keep or reload?
};

// The decision alone, from the known stamp, the file's current stamp and
// whether the document has unsaved changes.
DiskChange decideDiskChange(
    std::optional<FileStamp> known, std::optional<FileStamp> current, bool isModified);

// The question asked when a file changed outside while its document has
// unsaved changes; the first button keeps the editor's version and is the
// default.
struct DiskChangeQuestion {
    QString messageText;
    QString informativeText;
    QString keepButton;
    QString reloadButton;
};
DiskChangeQuestion diskChangeQuestion(const EditorDocument& document);

// Decides for a document with a file and applies what the decision means for
// the document itself: AdoptedDate stores the date; Vanished clears it and
// marks the document modified; AskUser opens the question (the new stamp
// goes to diskChangeInQuestion, the known one stays) and forgets the save
// point (the file no longer holds any text of the history). A document with
// an open question is Unchanged until it is answered. Reload and asking the
// user are the caller's; the answer goes to answerDiskChange.
DiskChange checkDocumentOnDisk(EditorDocument& document);

enum class DiskChangeAnswer { keepEditorVersion, reloadFromDisk };

// Closes the open question about `document` with the user's answer. "Keep
// Editor Version": the stamp asked about becomes the known one, so that one
// change is asked about once and the next save or autosave writes over it
// (a later change is a new question). "Reload From Disk": the file is read
// again (reloadDocument with discardUnsavedChanges) and its stamp taken;
// when it cannot be read the editor's text stays modified, as with Keep.
// Returns true when the text was replaced from the file; a file holding the
// editor's very text only clears the modified flag.
bool answerDiskChange(EditorDocument& document, DiskChangeAnswer answer);
