// A document and its file; see the header.
#include "editor/DocumentFile.h"

#include "editor/FileReading.h"
#include "editor/FileWriting.h"
#include "editor/Utf8.h"

#include <utility>

namespace
{

QString failureMessage(const QString& prefix, const QString& fileName, const QString& reason)
{
    return prefix + fileName + QStringLiteral(": ") + reason;
}

FileWriteResult writeDocument(const EditorDocument& document)
{
    return writeFileAtomically(document.url().toLocalFile(), documentFileBytes(document));
}

void adoptWrittenFile(EditorDocument& document, const FileWriteResult& written)
{
    document.clearFileVanished();
    document.setModified(false);
    document.diskFileStamp = written.stamp;
}

} // namespace

QByteArray documentFileBytes(const EditorDocument& document)
{
    return documentFileBytes(document.text(), document.invalidUtf8Sequences(), document.hasByteOrderMark);
}

QByteArray documentFileBytes(
    QStringView text, const std::vector<Utf8InvalidSequence>& keptSequences, bool withByteOrderMark)
{
    QByteArray bytes = encodeUtf8(text, keptSequences);
    if (withByteOrderMark)
        bytes.prepend("\xEF\xBB\xBF", 3);
    return bytes;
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
    result.document->hasByteOrderMark = read.hasByteOrderMark;
    result.document->diskFileStamp = read.stamp;
    if (registry)
        registry->add(result.document);
    return result;
}

DocumentSaveResult saveDocument(EditorDocument& document)
{
    if (document.isLoading)
        return {false,
            failureMessage(QStringLiteral("Could not save "), document.fileName(),
                QStringLiteral("the file is still being read"))};
    if (!document.hasUrl())
        return {false,
            failureMessage(QStringLiteral("Could not save "), QStringLiteral("Untitled"),
                QStringLiteral("The document has no file"))};
    const FileWriteResult written = writeDocument(document);
    if (!written.ok)
        return {false,
            failureMessage(QStringLiteral("Could not save "), document.fileName(), written.errorDescription)};
    adoptWrittenFile(document, written);
    return {true, QString()};
}

AutosaveResult autosaveDocument(EditorDocument& document)
{
    if (document.isLoading)
        return {AutosaveOutcome::Loading, QString()};
    if (!document.isModified())
        return {AutosaveOutcome::NotModified, QString()};
    if (!document.hasUrl())
        return {AutosaveOutcome::NoFile, QString()};
    // A file the user deleted stays deleted until they save it themselves.
    if (document.hasVanishedFile())
        return {AutosaveOutcome::FileVanished, QString()};
    // The user is being asked about a change on disk: nothing is written
    // until they have answered.
    if (document.diskChangeInQuestion)
        return {AutosaveOutcome::ChangedOutside, QString()};
    if (document.diskFileStamp) {
        const std::optional<FileStamp> current = fileStamp(document.url());
        if (current && isChangedOnDisk(*current, *document.diskFileStamp))
            return {AutosaveOutcome::ChangedOutside, QString()};
    }
    // A file that was not UTF-8 may be in another encoding the user still
    // wants: it is only ever written on an explicit, confirmed save.
    if (document.hasInvalidUtf8())
        return {AutosaveOutcome::NotValidUtf8,
            failureMessage(QStringLiteral("Could not autosave "), document.fileName(),
                QStringLiteral("the file is not valid UTF-8; use Save to write it"))};
    const FileWriteResult written = writeDocument(document);
    if (!written.ok)
        return {AutosaveOutcome::Failed,
            failureMessage(
                QStringLiteral("Could not autosave "), document.fileName(), written.errorDescription)};
    adoptWrittenFile(document, written);
    return {AutosaveOutcome::Written, QString()};
}

InvalidUtf8SaveQuestion invalidUtf8SaveQuestion(const EditorDocument& document)
{
    return {document.fileName() + QStringLiteral(" is not valid UTF-8"),
        QStringLiteral(
            "It was opened with replacement characters. Saving writes your text as UTF-8 and keeps "
            "the file's invalid bytes where you did not edit them."),
        QStringLiteral("Save"), QStringLiteral("Cancel")};
}

bool reloadDocument(EditorDocument& document, bool discardUnsavedChanges)
{
    if (!document.hasUrl() || document.isLoading || (document.isModified() && !discardUnsavedChanges))
        return false;
    FileReadResult read = readDocumentText(document.url().toLocalFile());
    if (!read.contents)
        return false;
    document.clearFileVanished();
    if (read.contents->text == document.text()) {
        // The editor already holds what the file holds, but the bytes behind
        // its replacement characters may differ: keep the file's, so that a
        // later save does not bring back the old ones.
        document.setInvalidUtf8Sequences(std::move(read.contents->invalidSequences));
        document.hasByteOrderMark = read.hasByteOrderMark;
        // The file is in step with the editor again: its stamp is the one
        // to compare with, or every later check would read it once more and
        // autosave would keep refusing.
        document.diskFileStamp = read.stamp;
        if (document.isModified())
            document.setModified(false);
        return false;
    }
    document.setText(read.contents->text);
    document.setInvalidUtf8Sequences(std::move(read.contents->invalidSequences));
    document.hasByteOrderMark = read.hasByteOrderMark;
    document.undoHistory().clear();
    document.setModified(false);
    document.diskFileStamp = read.stamp;
    return true;
}

DiskChangeQuestion diskChangeQuestion(const EditorDocument& document)
{
    return {document.fileName() + QStringLiteral(" changed on disk"),
        QStringLiteral("The file was modified outside Tollvera Code while this tab has unsaved changes."),
        QStringLiteral("Keep Editor Version"), QStringLiteral("Reload From Disk")};
}

DiskChange decideDiskChange(
    std::optional<FileStamp> known, std::optional<FileStamp> current, bool isModified)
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
    if (!document.hasUrl() || document.isLoading || document.diskChangeInQuestion)
        return DiskChange::Unchanged;
    const std::optional<FileStamp> current = fileStamp(document.url());
    const DiskChange change = decideDiskChange(document.diskFileStamp, current, document.isModified());
    switch (change) {
    case DiskChange::AdoptedDate:
        document.diskFileStamp = current;
        break;
    case DiskChange::Vanished:
        document.markFileVanished();
        break;
    case DiskChange::AskUser:
        document.diskChangeInQuestion = current;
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
    const std::optional<FileStamp> asked = std::exchange(document.diskChangeInQuestion, std::nullopt);
    if (answer == DiskChangeAnswer::reloadFromDisk) {
        if (reloadDocument(document, true))
            return true;
        // The file holds the editor's text: read, its stamp taken.
        if (!document.isModified())
            return false;
    }
    if (asked)
        document.diskFileStamp = asked;
    return false;
}
