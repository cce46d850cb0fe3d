// A document and its file; see the header.
#include "editor/document/DocumentFile.h"

#include "text/FileReading.h"
#include "text/FileWriting.h"
#include "text/Logging.h"
#include "text/TextFileBytes.h"
#include "text/ThreadNames.h"
#include "text/Utf8.h"
#include "text/Workers.h"

#include <QCoreApplication>

#include <map>
#include <utility>

namespace
{

QString failureMessage(const QString& prefix, const QString& fileName, const QString& reason)
{
    return prefix + fileName + QStringLiteral(": ") + reason;
}

// The write ended well: the file holds the text as it was at `state`.
void adoptWrittenFile(
    EditorDocument& document, EditorDocument::SavedState state, const FileWriteResult& written)
{
    const EditorDocument::ChangeBatch batch(document);
    document.clearFileVanished();
    document.setDiskFileStamp(written.stamp);
    document.markSavedAt(state);
    // The file now holds the replacement characters themselves.
    document.setLostInvalidBytes(false);
}

// Encodes and writes a taken text; lets go of the text before the write.
FileWriteResult writeTakenText(DocumentSaveSnapshot taken)
{
    const QByteArray bytes = textFileBytes(taken.text, taken.keptSequences, taken.withByteOrderMark);
    taken.text = TextBlocks();
    taken.keptSequences = {};
    if (!taken.journalMark)
        return writeFileAtomically(taken.path, bytes);
    return writeFileAtomically(
        taken.path, bytes, [&] { EditJournal::recordSavedBytes(taken.journalMark, bytes); });
}

std::optional<QString> saveRefusal(const EditorDocument& document)
{
    if (document.isLoading())
        return failureMessage(QStringLiteral("Could not save "), document.fileName(),
            QStringLiteral("the file is still being read"));
    if (document.isBaseUnverified())
        return failureMessage(QStringLiteral("Could not save "), document.fileName(),
            QStringLiteral("the file is still being compared with the restored edits"));
    if (!document.hasUrl())
        return failureMessage(QStringLiteral("Could not save "), QStringLiteral("Untitled"),
            QStringLiteral("The document has no file"));
    return std::nullopt;
}

// Why autosave leaves the document alone now, if it does.
std::optional<AutosaveResult> autosaveRefusal(const EditorDocument& document)
{
    if (document.isLoading())
        return AutosaveResult {AutosaveOutcome::Loading, QString()};
    if (!document.isModified())
        return AutosaveResult {AutosaveOutcome::NotModified, QString()};
    if (!document.hasUrl())
        return AutosaveResult {AutosaveOutcome::NoFile, QString()};
    // A file the user deleted stays deleted until they save it themselves.
    if (document.hasVanishedFile())
        return AutosaveResult {AutosaveOutcome::FileVanished, QString()};
    // The user is being asked about a change on disk, or may be once the
    // file's hash is known: nothing is written until then.
    if (document.diskChangeInQuestion() || document.isBaseUnverified())
        return AutosaveResult {AutosaveOutcome::ChangedOutside, QString()};
    // With a write of ours in flight the file may already hold it, newer
    // than the known date: that is no change made outside.
    if (document.diskFileStamp() && !document.hasSaveInFlight()) {
        const std::optional<FileStamp> current = fileStamp(document.url());
        if (current && isChangedOnDisk(*current, *document.diskFileStamp()))
            return AutosaveResult {AutosaveOutcome::ChangedOutside, QString()};
    }
    // A file that was not UTF-8 may be in another encoding the user still
    // wants: it is only ever written on an explicit, confirmed save.
    if (document.hasInvalidUtf8())
        return AutosaveResult {AutosaveOutcome::NotValidUtf8,
            failureMessage(QStringLiteral("Could not autosave "), document.fileName(),
                QStringLiteral("the file is not valid UTF-8; use Save to write it"))};
    return std::nullopt;
}

// The saves on the worker. Its one thread writes them in the order they
// were started; each one's outcome comes back to the GUI thread, where the
// rest of this lives.
struct PendingSave {
    std::weak_ptr<EditorDocument> document;
    QString path;
    QString failurePrefix;
    QString fileName;
    EditorDocument::SavedState state;
    DocumentSaveFinished finished;
    std::shared_ptr<EditJournal::SaveMark> journalMark;
};

struct DocumentSaveQueue {
    workers::SerialQueue* worker = nullptr;
    std::map<quint64, PendingSave> pending;
    quint64 nextID = 1;
};

DocumentSaveQueue& saveQueue()
{
    // Kept for the life of the process: a write may still run while the
    // application object goes away.
    static DocumentSaveQueue* queue = [] {
        auto* created = new DocumentSaveQueue;
        created->worker = new workers::SerialQueue(QLatin1String(workers::threads::kDocumentSave));
        return created;
    }();
    return *queue;
}

void finishSave(quint64 id, const FileWriteResult& written)
{
    DocumentSaveQueue& queue = saveQueue();
    auto found = queue.pending.find(id);
    if (found == queue.pending.end())
        return;
    PendingSave save = std::move(found->second);
    queue.pending.erase(found);
    const std::shared_ptr<EditorDocument> document = save.document.lock();
    if (!document)
        return;
    document->noteSaveEnded();
    document->endJournalledSave(save.journalMark);
    DocumentSaveResult result;
    result.ok = written.ok;
    if (written.ok)
        qCDebug(lcSave) << "save" << id << "finished:" << save.path;
    else
        qCInfo(lcSave) << "save" << id << "failed:" << save.path << written.errorDescription;
    if (!written.ok) {
        result.errorMessage = failureMessage(save.failurePrefix, save.fileName, written.errorDescription);
    } else if (document->url().isLocalFile() && document->url().toLocalFile() == save.path) {
        // Not when the document was given another file meanwhile: this file
        // is no longer its own.
        adoptWrittenFile(*document, save.state, written);
    }
    if (save.finished)
        save.finished(result);
}

void runWrite(quint64 id, DocumentSaveSnapshot taken)
{
    workers::runInBackground(
        QCoreApplication::instance(),
        [taken = std::move(taken)]() mutable { return writeTakenText(std::move(taken)); },
        [id](const FileWriteResult& written) { finishSave(id, written); }, saveQueue().worker);
}

void startWrite(const std::shared_ptr<EditorDocument>& document, const QString& failurePrefix,
    DocumentSaveFinished finished)
{
    DocumentSaveQueue& queue = saveQueue();
    DocumentSaveSnapshot taken = takeTextForSave(*document);
    // Edits, undos and redos may follow while it writes: the journal learns
    // which text the file may hold from the moment it may hold it.
    taken.journalMark = document->beginJournalledSave();
    const quint64 id = queue.nextID++;
    queue.pending.emplace(id, PendingSave {document, taken.path, failurePrefix, taken.fileName, taken.state,
                                  std::move(finished), taken.journalMark});
    document->noteSaveStarted();
    qCDebug(lcSave) << "save" << id << "started:" << taken.path;
    runWrite(id, std::move(taken));
}

} // namespace

QByteArray documentFileBytes(const EditorDocument& document)
{
    return textFileBytes(
        document.textStorage().text(), document.invalidUtf8Sequences(), document.hasByteOrderMark());
}

DocumentOpenResult openDocument(const QUrl& url, DocumentRegistry* registry, EditorUndoHistory::Clock clock)
{
    DocumentOpenResult result;
    if (registry) {
        result.document = registry->find(url);
        if (result.document) {
            result.wasAlreadyOpen = true;
            return result;
        }
    }
    FileReadResult read = readDocumentText(url.toLocalFile());
    if (!read.contents) {
        result.errorMessage
            = failureMessage(QStringLiteral("Could not open "), url.fileName(), read.errorDescription);
        return result;
    }
    result.document = std::make_shared<EditorDocument>(url, std::move(*read.contents), std::move(clock));
    result.document->setHasByteOrderMark(read.hasByteOrderMark);
    result.document->setDiskFileStamp(read.stamp);
    if (registry)
        registry->add(result.document);
    return result;
}

DocumentSaveSnapshot takeTextForSave(EditorDocument& document)
{
    DocumentSaveSnapshot taken;
    taken.path = document.url().toLocalFile();
    taken.fileName = document.fileName();
    taken.text = document.textStorage().text();
    taken.keptSequences = document.invalidUtf8Sequences();
    taken.withByteOrderMark = document.hasByteOrderMark();
    taken.state = document.takeStateForSave();
    return taken;
}

DocumentSaveResult saveDocument(EditorDocument& document)
{
    if (const std::optional<QString> refusal = saveRefusal(document))
        return {false, *refusal};
    DocumentSaveSnapshot taken = takeTextForSave(document);
    const FileWriteResult written = writeTakenText(taken);
    if (!written.ok)
        return {false,
            failureMessage(QStringLiteral("Could not save "), document.fileName(), written.errorDescription)};
    adoptWrittenFile(document, taken.state, written);
    return {true, QString()};
}

bool startSaveDocument(
    const std::shared_ptr<EditorDocument>& document, DocumentSaveFinished finished, QString* errorMessage)
{
    if (const std::optional<QString> refusal = saveRefusal(*document)) {
        if (errorMessage)
            *errorMessage = *refusal;
        return false;
    }
    startWrite(document, QStringLiteral("Could not save "), std::move(finished));
    return true;
}

int documentSavesInFlight()
{
    return int(saveQueue().pending.size());
}

void waitForDocumentSaves()
{
    // Each ending write posts its outcome, which wakes the loop.
    while (!saveQueue().pending.empty())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
}

AutosaveResult autosaveDocument(EditorDocument& document)
{
    if (std::optional<AutosaveResult> refusal = autosaveRefusal(document))
        return std::move(*refusal);
    DocumentSaveSnapshot taken = takeTextForSave(document);
    const FileWriteResult written = writeTakenText(taken);
    if (!written.ok)
        return {AutosaveOutcome::Failed,
            failureMessage(
                QStringLiteral("Could not autosave "), document.fileName(), written.errorDescription)};
    adoptWrittenFile(document, taken.state, written);
    return {AutosaveOutcome::Written, QString()};
}

AutosaveResult startAutosaveDocument(
    const std::shared_ptr<EditorDocument>& document, DocumentSaveFinished finished)
{
    if (std::optional<AutosaveResult> refusal = autosaveRefusal(*document))
        return std::move(*refusal);
    startWrite(document, QStringLiteral("Could not autosave "), std::move(finished));
    return {AutosaveOutcome::Written, QString()};
}

InvalidUtf8SaveQuestion invalidUtf8SaveQuestion(const EditorDocument& document)
{
    if (document.lostInvalidBytes() && document.invalidUtf8Sequences().empty())
        return {document.fileName() + QStringLiteral(" held bytes that could not be restored"),
            QStringLiteral("The unsaved text was restored with replacement characters where the file held "
                           "invalid bytes, and the file has changed since. Saving writes the replacement "
                           "characters."),
            QStringLiteral("Save"), QStringLiteral("Cancel")};
    return {document.fileName() + QStringLiteral(" is not valid UTF-8"),
        QStringLiteral(
            "It was opened with replacement characters. Saving writes your text as UTF-8 and keeps "
            "the file's invalid bytes where you did not edit them."),
        QStringLiteral("Save"), QStringLiteral("Cancel")};
}

SaveOverOpenDocumentQuestion saveOverOpenDocumentQuestion(const EditorDocument& other)
{
    return {other.fileName() + QStringLiteral(" is open in another tab"),
        other.isModified() ? QStringLiteral(
            "Replacing the file makes that tab show this text; its unsaved changes are lost.")
                           : QStringLiteral("Replacing the file makes that tab show this text."),
        QStringLiteral("Replace"), QStringLiteral("Cancel")};
}

bool followDocumentSavedOverIt(EditorDocument& follower, const EditorDocument& saved)
{
    if (follower.isLoading() || !saved.diskFileStamp() || !isSameFileURL(follower.url(), saved.url()))
        return false;
    if (saved.isModified() || saved.hasSaveInFlight())
        return reloadDocument(follower, true);
    const EditorDocument::ChangeBatch batch(follower);
    follower.clearFileVanished();
    follower.setDiskChangeInQuestion(std::nullopt);
    follower.setText(saved.textStorage().text());
    follower.setInvalidUtf8Sequences(saved.invalidUtf8Sequences());
    follower.setHasByteOrderMark(saved.hasByteOrderMark());
    follower.undoHistory().clear();
    follower.setModified(false);
    follower.setDiskFileStamp(saved.diskFileStamp());
    return true;
}

bool reloadDocument(EditorDocument& document, bool discardUnsavedChanges)
{
    if (!document.hasUrl() || document.isLoading() || (document.isModified() && !discardUnsavedChanges))
        return false;
    FileReadResult read = readDocumentText(document.url().toLocalFile());
    if (!read.contents)
        return false;
    const EditorDocument::ChangeBatch batch(document);
    document.clearFileVanished();
    if (document.textStorage().text().equals(read.contents->text)) {
        // The editor already holds what the file holds, but the bytes behind
        // its replacement characters may differ: keep the file's, so that a
        // later save does not bring back the old ones.
        document.setInvalidUtf8Sequences(std::move(read.contents->invalidSequences));
        document.setHasByteOrderMark(read.hasByteOrderMark);
        // The file is in step with the editor again: its stamp is the one
        // to compare with, or every later check would read it once more and
        // autosave would keep refusing.
        document.setDiskFileStamp(read.stamp);
        if (document.isModified())
            document.setModified(false);
        return false;
    }
    document.setText(read.contents->text);
    document.setInvalidUtf8Sequences(std::move(read.contents->invalidSequences));
    document.setHasByteOrderMark(read.hasByteOrderMark);
    document.undoHistory().clear();
    document.setModified(false);
    document.setDiskFileStamp(read.stamp);
    return true;
}

DiskChangeQuestion diskChangeQuestion(const EditorDocument& document)
{
    return {document.fileName() + QStringLiteral(" changed on disk"),
        QStringLiteral("The file was modified outside Tollvera Code while this tab has unsaved changes."),
        QStringLiteral("Keep Editor Version"), QStringLiteral("Reload From Disk")};
}

DiskChange decideDiskChange(std::optional<FileStamp> known, std::optional<FileStamp> current, bool isModified)
{
    if (!known)
        return DiskChange::AdoptedDate;
    if (!current)
        return DiskChange::Vanished;
    if (!isChangedOnDisk(*current, *known))
        return DiskChange::Unchanged;
    return isModified ? DiskChange::AskUser : DiskChange::Reload;
}

DiskChange checkDocumentOnDisk(EditorDocument& document)
{
    // An open question covers whatever else happens to the file until it is
    // answered; the next check after the answer sees any later change.
    // A write of ours in flight changes the file as we asked: its outcome
    // brings the new date.
    if (!document.hasUrl() || document.isLoading() || document.diskChangeInQuestion()
        || document.isBaseUnverified() || document.hasSaveInFlight())
        return DiskChange::Unchanged;
    const std::optional<FileStamp> current = fileStamp(document.url());
    const DiskChange change = decideDiskChange(document.diskFileStamp(), current, document.isModified());
    switch (change) {
    case DiskChange::AdoptedDate:
        document.setDiskFileStamp(current);
        break;
    case DiskChange::Vanished:
        document.markFileVanished();
        break;
    case DiskChange::AskUser:
        document.setDiskChangeInQuestion(current);
        document.forgetSavePoint();
        break;
    case DiskChange::Unchanged:
    case DiskChange::Reload:
        break;
    }
    return change;
}

bool answerDiskChange(EditorDocument& document, DiskChangeAnswer answer)
{
    const std::optional<FileStamp> asked = document.diskChangeInQuestion();
    document.setDiskChangeInQuestion(std::nullopt);
    if (answer == DiskChangeAnswer::reloadFromDisk) {
        if (reloadDocument(document, true))
            return true;
        // The file holds the editor's text: read, its stamp taken.
        if (!document.isModified())
            return false;
    }
    if (asked)
        document.setDiskFileStamp(asked);
    return false;
}
