// The pane's editor session; see PaneSession.h.
#include "editor/pane/PaneSession.h"

#include "editor/document/DocumentFile.h"
#include "editor/document/EditJournalFormat.h"
#include "editor/document/EditJournalReplay.h"
#include "editor/pane/CodeEditorViewDelegate.h"
#include "editor/pane/EditorTab.h"
#include "editor/pane/EditorTabList.h"
#include "editor/pane/LanguageSelection.h"
#include "editor/pane/PaneTabOperations.h"
#include "settings/PreferencesStore.h"
#include "text/FileReading.h"
#include "text/Logging.h"
#include "text/NativeFileNames.h"
#include "text/StandardizedPaths.h"
#include "text/TextStorage.h"
#include "text/Utf8SequenceCarry.h"
#include "text/Workers.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <map>

namespace
{

// The pane, for a reply from a worker: none once the pane is gone.
struct PaneWhileAlive {
    QPointer<QWidget> alive;
    PaneSession::Host* host = nullptr;
    PaneSession::Host* get() const { return alive ? host : nullptr; }
};

qint64 nanosecondsSinceEpoch(FileDate date)
{
    return qint64(date.time_since_epoch().count());
}

// The file's date and size as the editor last read or wrote it. A document
// still being read holds the ones its session stored (an unknown size as a
// negative one), so that a project saved meanwhile keeps them.
void recordDiskState(ProjectSessionTab& stored, const EditorDocument& document)
{
    if (!document.diskFileStamp())
        return;
    stored.diskDate = nanosecondsSinceEpoch(document.diskFileStamp()->modificationDate);
    if (document.diskFileStamp()->size >= 0)
        stored.diskSize = document.diskFileStamp()->size;
}

// A stamp one second older than `stamp`: the file reads as changed since.
FileStamp olderStamp(FileStamp stamp)
{
    stamp.modificationDate -= std::chrono::seconds(1);
    return stamp;
}

std::optional<FileStamp> storedDiskState(const ProjectSessionTab& stored)
{
    if (!stored.diskDate)
        return std::nullopt;
    return FileStamp {
        FileDate {std::chrono::nanoseconds(*stored.diskDate)}, stored.diskSize.value_or(-1), 0, 0};
}

// Whether the file differs from the one the unsaved text was written
// against: another date, or (when known) another size. A tab stored without
// them (an older file) counts as unchanged.
bool fileChangedSinceStored(const ProjectSessionTab& stored, const FileStamp& current)
{
    if (!stored.diskDate)
        return false;
    const FileDate known {std::chrono::nanoseconds(*stored.diskDate)};
    if (differsBeyondTolerance(current.modificationDate, known))
        return true;
    return stored.diskSize && current.size != *stored.diskSize;
}

// What the worker thread makes of a restored tab's file: the file as read,
// and for a tab with unsaved text that text as the document holds it and the
// file's invalid bytes carried over to it.
struct RestoredFileRead {
    FileReadResult read;
    std::optional<QString> unsavedText;
    // The unsaved text rebuilt from the tab's journal (unsavedText is then
    // none), ready for the document to take.
    std::optional<ReplayedJournalText> journalText;
    bool hasUnsavedText() const { return unsavedText || journalText; }
    // The stored text began with the file's byte-order mark (a build that
    // kept the mark in the text remembered it so); unsavedText has it not.
    bool droppedByteOrderMark = false;
    std::vector<Utf8InvalidSequence> carriedSequences;
    // Bytes behind some replacement characters are known nowhere any more.
    bool lostInvalidBytes = false;
    // The unsaved text was rebuilt from the tab's journal, up to this record.
    bool fromJournal = false;
    quint64 journalSequence = 0;
    // The journal was damaged: the text holds what came before the damage,
    // the journal was set aside, and a new one starts from the whole text.
    bool journalDamaged = false;
    // What the status line says of the tab's journal: that it was restored
    // (for a journal the launch found on its own), restored up to a damaged
    // part, or why it was not applied and where it is kept.
    QString journalNotice;
    // The file is not the one the journal's text started from (another
    // stamp, or only another hash): a save must ask first.
    bool fileChangedOutside = false;
    // The file, its stamp the base's to the status-change time, was taken
    // for the journal's base (`expectedHash`) before its hash was known:
    // the text shows first, and the hash, taken afterwards, confirms it.
    bool hashPending = false;
    // The journal's records were replayed onto the file as read: the text
    // holds the file's bytes between the edits.
    bool textOnFile = false;
    QByteArray expectedHash;
    QString journalPath;
};

QString restoredFileName(const QString& path)
{
    return path.isEmpty() ? QStringLiteral("Untitled") : displayFileName(QFileInfo(path).fileName());
}

// One line for the status: the files restored together, then the rest.
QString joinedNotices(const QStringList& notices)
{
    const QString restored = QStringLiteral("Restored unsaved edits of ");
    QStringList names;
    QStringList others;
    for (const QString& notice : notices) {
        if (notice.startsWith(restored))
            names.append(notice.mid(restored.size()));
        else
            others.append(notice);
    }
    if (!names.isEmpty())
        others.prepend(restored + names.join(QStringLiteral(", ")));
    return others.join(QStringLiteral(" "));
}

QString journalNotApplied(const QString& path, const QString& cause, const QString& keptIn)
{
    return QStringLiteral("Unsaved edits of %1 could not be restored: %2. They are kept in %3")
        .arg(restoredFileName(path), cause, keptIn);
}

QString journalRestoredUpToDamage(const QString& path, const QString& keptIn)
{
    return QStringLiteral("Unsaved edits of %1 were restored up to a damaged part. The journal is kept in %2")
        .arg(restoredFileName(path), keptIn);
}

// Why the file's own journal could not be replayed onto it.
QString whyNotApplied(const FileReadResult& read, const QString& path)
{
    if (read.contents)
        return QStringLiteral("the file changed on disk");
    if (!QFileInfo::exists(path))
        return QStringLiteral("the file is no longer on disk");
    return QStringLiteral("the file could not be read (%1)").arg(read.errorDescription);
}

// The invalid bytes stored with unsaved text, where the text still has the
// replacement character for them; false when any is not (a damaged file).
bool keepStoredSequences(const std::vector<Utf8InvalidSequence>& stored, const QString& text,
    std::vector<Utf8InvalidSequence>& kept)
{
    bool whole = true;
    for (const Utf8InvalidSequence& sequence : stored) {
        if (sequence.position < text.size() && text.at(sequence.position) == QChar::ReplacementCharacter
            && (kept.empty() || kept.back().position < sequence.position))
            kept.push_back(sequence);
        else
            whole = false;
    }
    return whole;
}

// The unsaved text as the tab's journal rebuilds it: on the stored text
// when that holds the journal's base or later, else on the journal's base
// (a file's replayed onto its text as read).
std::optional<ReplayedJournalText> rebuildFromJournal(const ProjectSessionTab& stored,
    const QString& storedText, EditJournalContents& journal, FileReadResult& read, const QByteArray& hash)
{
    const quint64 storedAt = quint64(stored.journalSequence.value_or(0));
    // A stored text newer than what reached the journal is the newest there
    // is.
    if (stored.unsavedText && storedAt > journal.lastSequence())
        return std::nullopt;
    // A text of its own (stored, or the journal's base) is unsaved text
    // already: what the records add stops at the first that does not fit.
    const auto replayOnText = [&journal](JournalText text, quint64 after) {
        const bool fits = applyEditJournal(text, journal, after);
        ReplayedJournalText replayed = replayedText(std::move(text));
        replayed.damaged = !fits || journal.damaged;
        replayed.edited = true;
        return replayed;
    };
    if (stored.unsavedText && stored.journalSequence && storedAt >= journal.baseSequence) {
        JournalText text {TextBlocks(storedText), {}};
        if (stored.unsavedInvalidBytes)
            keepStoredSequences(*stored.unsavedInvalidBytes, storedText, text.kept);
        return replayOnText(std::move(text), storedAt);
    }
    if (journal.baseIsFile)
        return replayJournalOnFile(journal, read, hash);
    if (std::optional<JournalText> text = rebuildFromJournalBase(journal, read, hash))
        return replayOnText(std::move(*text), journal.baseSequence);
    return std::nullopt;
}

// Whether the journal knows the file its text started from (a file base,
// or a text base of a file) and the file read now is another one.
bool journalFileChanged(
    const EditJournalContents& journal, const FileReadResult& read, const QByteArray& hash)
{
    if (!journal.stamp && journal.fileHash.isEmpty() && !journal.hashFailed && journal.savedFiles.empty())
        return false;
    return read.contents && !journalTextInFile(journal, read, hash);
}

// The tab's journal: none when the tab names none or it is gone; a journal
// that is there but cannot be read is set aside and told in `result`.
std::optional<EditJournalContents> readTabJournal(
    const QString& path, const ProjectSessionTab& stored, RestoredFileRead& result)
{
    if (!stored.journalID || !EditJournal::isValidID(*stored.journalID))
        return std::nullopt;
    result.journalPath = EditJournal::pathForID(*stored.journalID);
    std::optional<EditJournalContents> journal = readEditJournal(result.journalPath);
    if (!journal && QFileInfo::exists(result.journalPath)) {
        const QString aside = setJournalAside(result.journalPath, restoredFileName(path));
        result.journalNotice = stored.unsavedText
            ? journalRestoredUpToDamage(path, aside)
            : journalNotApplied(path, QStringLiteral("their journal is damaged"), aside);
    }
    return journal;
}

// `hashLater`: a file whose stamp proves it the journal's base (its
// status-change time included) is taken for the base at once, its hash
// left pending in the result.
RestoredFileRead readRestoredFile(
    const QString& path, const ProjectSessionTab& stored, bool hashLater = false)
{
    RestoredFileRead result;
    std::optional<EditJournalContents> journal = readTabJournal(path, stored, result);
    // Read once: the journal's base is checked by the hash taken on the way.
    // A large file whose stamp proves it the base is hashed only after its
    // text shows (the hash does not compete with the read for a core). Any
    // other file may have been rewritten, even in place with its size and
    // date put back: it is hashed as it is read, and its records are
    // replayed only when the hash matches, so that no edit is ever shown
    // over bytes it was not made to.
    QByteArray hash;
    const auto hasBaseStamp = [&journal](const std::optional<FileStamp>& stamp) {
        return stamp && isJournalBaseStamp(*journal, *stamp);
    };
    if (!path.isEmpty() && journal && hashLater && !journal->fileHash.isEmpty() && !journal->hashFailed
        && hasBaseStamp(fileStamp(QUrl::fromLocalFile(path)))) {
        result.read = readDocumentText(path);
        if (hasBaseStamp(result.read.stamp)) {
            hash = journal->fileHash; // until the hash taken later says otherwise
            result.hashPending = true;
        } else if (result.read.contents && result.read.stamp) {
            hash = hashOfStampedFile(nativeFileName(path), *result.read.stamp);
        }
    } else if (!path.isEmpty()) {
        result.read = journal ? readHashedDocumentText(path, hash) : readDocumentText(path);
    }
    if (journal) {
        std::optional<ReplayedJournalText> rebuilt
            = rebuildFromJournal(stored, stored.unsavedText.value_or(QString()), *journal, result.read, hash);
        // A file whose first record is damaged: nothing of the edits is there.
        const bool nothingRestored = rebuilt && !rebuilt->edited && rebuilt->damaged;
        if (nothingRestored) {
            rebuilt.reset();
            // The replay took the file's line starts: they are found again
            // for the tab that shows the file instead.
            if (result.read.contents)
                result.read.contents->lineStarts = TextStorage::lineStartsOf(result.read.contents->text);
        }
        if (rebuilt) {
            result.fileChangedOutside = journalFileChanged(*journal, result.read, hash);
            result.carriedSequences = std::move(rebuilt->kept);
            result.journalDamaged = rebuilt->damaged;
            result.journalText = std::move(rebuilt);
            result.journalSequence = journal->lastSequence();
            result.fromJournal = true;
            result.textOnFile = result.journalText->onFile;
            if (result.journalDamaged) {
                result.journalNotice = journalRestoredUpToDamage(
                    path, setJournalAside(result.journalPath, restoredFileName(path)));
            } else if (stored.journalID && !stored.journalSequence) {
                // Found by the launch on its own, not named by a stored tab.
                result.journalNotice = QStringLiteral("Restored unsaved edits of ") + restoredFileName(path);
            }
            if (result.hashPending)
                result.expectedHash = journal->fileHash;
            return result;
        }
        // Never applied to another file: the journal is set aside, where no
        // launch offers it again, and the user is told where (unless the
        // stored text is as new).
        if (!stored.unsavedText || quint64(stored.journalSequence.value_or(0)) < journal->lastSequence()) {
            const QString aside = setJournalAside(result.journalPath, restoredFileName(path));
            result.journalNotice = journalNotApplied(path,
                nothingRestored ? QStringLiteral("their journal is damaged")
                                : whyNotApplied(result.read, path),
                aside);
            // A stored text older than the journal was typed over the file
            // the journal knows; when the file is another one now, that
            // text is not written over it before the user chose.
            if (stored.unsavedText)
                result.fileChangedOutside = journalFileChanged(*journal, result.read, hash);
        }
    }
    if (!stored.unsavedText)
        return result;
    result.droppedByteOrderMark
        = result.read.hasByteOrderMark && stored.unsavedText->startsWith(QChar(0xFEFF));
    result.unsavedText = result.droppedByteOrderMark ? stored.unsavedText->mid(1) : *stored.unsavedText;
    // The invalid bytes come from what was stored with the text, never from
    // the file as it is now, which may hold other bytes by then. Only a
    // file stored without them (an older one) whose file is unchanged since
    // can lend its own.
    if (stored.unsavedInvalidBytes) {
        result.lostInvalidBytes
            = !keepStoredSequences(*stored.unsavedInvalidBytes, *result.unsavedText, result.carriedSequences);
    } else if (result.read.contents && result.read.stamp
        && !fileChangedSinceStored(stored, *result.read.stamp)) {
        // A text kept in bytes was all ASCII: it has no sequences to carry.
        const Utf8DecodedText& read = *result.read.contents;
        if (!read.invalidSequences.empty())
            result.carriedSequences
                = carryInvalidUtf8Sequences(read.text.toString(), read.invalidSequences, *result.unsavedText);
    } else if (!path.isEmpty()) {
        result.lostInvalidBytes = result.unsavedText->contains(QChar::ReplacementCharacter);
    }
    return result;
}

// The journal a tab names, when it is gone (not merely unusable: one kept
// for another file is never written over).
std::optional<QString> vanishedJournal(const ProjectSessionTab& stored)
{
    if (!stored.journalID || !EditJournal::isValidID(*stored.journalID)
        || QFileInfo::exists(EditJournal::pathForID(*stored.journalID)))
        return std::nullopt;
    return stored.journalID;
}

// A restored unsaved text whose journal is gone is journalled again at once,
// under the name its tab stored.
void restartVanishedJournal(EditorDocument& document, const ProjectSessionTab& stored)
{
    if (const std::optional<QString> id = vanishedJournal(stored))
        document.restartJournal(*id, quint64(stored.journalSequence.value_or(0)));
}

// Later edits go on in the journal the text came from; a damaged one (set
// aside) is begun again under its name, from the whole text.
void takeOverJournal(EditorDocument& document, const RestoredFileRead& file, const ProjectSessionTab& stored)
{
    if (!file.fromJournal || !stored.journalID)
        restartVanishedJournal(document, stored);
    else if (file.journalDamaged)
        document.restartJournal(*stored.journalID, file.journalSequence);
    else
        document.adoptJournal(*stored.journalID, file.journalSequence);
}

// Gives a document that holds its restored text what the file says about
// it: the byte-order mark and invalid bytes a save must write, the file's
// stamp, and for unsaved text the modified flag.
void adoptRestoredFileState(EditorDocument& document, RestoredFileRead& file, const ProjectSessionTab& stored)
{
    const FileReadResult& read = file.read;
    if (file.hasUnsavedText()) {
        document.setInvalidUtf8Sequences(std::move(file.carriedSequences));
        document.setLostInvalidBytes(file.lostInvalidBytes);
        if ((file.fromJournal && stored.journalID) || !document.journal().isStarted()
            || file.droppedByteOrderMark)
            takeOverJournal(document, file, stored);
        if (read.contents)
            document.setHasByteOrderMark(read.hasByteOrderMark);
        document.setModified(true);
        // The file was deleted while the session was closed: as with a file
        // deleted while open, the text stays, and only an explicit save
        // brings the file back (autosave neither recreates it nor writes
        // over a file made later under its name).
        if (!read.stamp)
            document.markFileVanished();
    } else {
        document.setHasByteOrderMark(read.hasByteOrderMark);
    }
    document.setDiskFileStamp(read.stamp);
    // The file changed while the session was closed: the editor's copy is
    // older than the file, so autosave leaves the file alone and the next
    // disk-change check asks which version to keep.
    if (file.hasUnsavedText() && document.diskFileStamp()
        && (file.fileChangedOutside
            || (stored.unsavedText && fileChangedSinceStored(stored, *document.diskFileStamp()))))
        document.setDiskFileStamp(olderStamp(*document.diskFileStamp()));
}

// The session entry a restored document that has not settled yet was made
// from: none once its text is read and proved.
std::optional<ProjectSessionTab> storedWhileUnsettled(const EditorDocument& document)
{
    if (!document.isLoading() && !document.isBaseUnverified())
        return std::nullopt;
    return document.unsettledRestore();
}

// What a restore says of its journals, on the status line also when no tab
// came back: a pane left with its untitled tab shows no message of its own.
void showRestoreNotice(PaneSession::Host& pane, const QString& notice)
{
    if (isPristineUntitledTab(pane.activeTab()) && pane.delegate())
        pane.delegate()->editorStatusDidChange(pane.self(), notice, EditorStatusKind::notice);
    else
        pane.updateStatusText(notice, EditorStatusKind::notice);
}

// The file's hash, taken after a restored text showed: whether the file is
// the journal's base after all, and when it is not, the file as it is now.
struct LateProof {
    bool isBase = false;
    FileReadResult file;
};

// The document's journal once every record it made is on disk (`path`, its
// last record `sequence`): set aside whole, or none when it could not move.
std::optional<QString> setWholeJournalAside(
    const EditorDocument& document, const QString& path, quint64 sequence)
{
    if (!document.journal().isStarted() || document.journal().path() != path
        || document.journal().sequence() != sequence)
        return std::nullopt; // keys typed since: they go to disk first
    const QString aside = setJournalAside(path, restoredFileName(document.url().toLocalFile()));
    if (aside == path)
        return std::nullopt;
    return aside;
}

// The document shows its journal's edits over a file that its hash, taken
// after the text showed, says is not their base: the edits lie over bytes
// they were not made to, and no version of that text is the user's to
// keep. The tab shows the file as it is; the journal, which holds the old
// edits and every key typed since the restore, is set aside whole once all
// of it is on disk, and the status says where. Until then the document is
// neither saved nor compared with its file (its base stays unverified).
void showFileOverDisprovedEdits(const std::weak_ptr<EditorDocument>& weakDocument,
    const PaneWhileAlive& paneWhileAlive, const std::shared_ptr<LateProof>& proof)
{
    const std::shared_ptr<EditorDocument> document = weakDocument.lock();
    if (!document)
        return;
    document->flushJournal();
    const QString journalPath = document->journal().path();
    workers::runInBackground(
        QCoreApplication::instance(),
        [journalPath] {
            EditJournal::waitForWrites();
            const std::optional<EditJournalContents> journal = readEditJournal(journalPath);
            return journal ? std::optional<quint64>(journal->lastSequence()) : std::nullopt;
        },
        [weakDocument, paneWhileAlive, proof, journalPath](std::optional<quint64> onDisk) {
            const std::shared_ptr<EditorDocument> document = weakDocument.lock();
            if (!document)
                return;
            const std::optional<QString> aside
                = onDisk ? setWholeJournalAside(*document, journalPath, *onDisk) : std::nullopt;
            if (!aside) {
                // Keys typed meanwhile go to disk first, at once; a journal
                // that cannot write now (its retry writes them) or move is
                // tried again after the retry's delay.
                const auto again = [weakDocument, paneWhileAlive, proof] {
                    showFileOverDisprovedEdits(weakDocument, paneWhileAlive, proof);
                };
                if (onDisk && *onDisk < document->journal().sequence() && !document->journal().isFailing())
                    again();
                else
                    QTimer::singleShot(EditJournal::kRetryDelay, QCoreApplication::instance(), again);
                return;
            }
            qCInfo(lcSession) << document->url().toLocalFile()
                              << "is not the file its restored edits were made to; they are in" << *aside;
            FileReadResult& file = proof->file;
            {
                const EditorDocument::ChangeBatch batch(*document);
                document->clearFileVanished();
                document->setFileText(std::move(*file.contents));
                document->setHasByteOrderMark(file.hasByteOrderMark);
                document->setLostInvalidBytes(false);
                document->undoHistory().clear();
                // The journal (set aside already) goes with the unsaved state.
                document->setModified(false);
                document->setDiskFileStamp(file.stamp);
                document->setBaseUnverified(false);
                document->setUnsettledRestore(std::nullopt);
            }
            if (PaneSession::Host* pane = paneWhileAlive.get()) {
                showRestoreNotice(*pane,
                    journalNotApplied(
                        document->url().toLocalFile(), QStringLiteral("the file changed on disk"), *aside));
            }
        });
}

// Holds `document` (its journal's text shown over the file as read in
// `file`, whose stamp proved it the base) from saves and disk checks until
// the file's hash is taken. Should the hash not be the base's (a file
// system whose status-change times prove nothing, a write that landed
// while the file was read), a text of edits replayed onto the file as read
// is replaced by the file (see showFileOverDisprovedEdits). A text of its
// own (stored whole) is the user's still: nothing the tab shows is taken
// back, keys typed since included; the file reads as changed on disk, so
// nothing writes over it and the user is asked which version to keep.
void verifyRestoredBaseLater(const std::shared_ptr<EditorDocument>& document,
    const PaneWhileAlive& paneWhileAlive, const std::shared_ptr<RestoredFileRead>& file)
{
    document->setBaseUnverified(true);
    const std::weak_ptr<EditorDocument> weakDocument = document;
    const std::optional<FileStamp> readStamp = file->read.stamp;
    const bool textOnFile = file->textOnFile;
    // The file as read is not kept: the tab never goes back to it.
    file->read = FileReadResult();
    workers::runInBackground(
        QCoreApplication::instance(),
        [path = document->url().toLocalFile(), nativePath = nativeFileName(document->url().toLocalFile()),
            expected = file->expectedHash, readStamp, textOnFile] {
            auto proof = std::make_shared<LateProof>();
            // Of the file as it was read: empty (another file) once it changed.
            proof->isBase = readStamp && hashOfStampedFile(nativePath, *readStamp) == expected;
            if (!proof->isBase && textOnFile)
                proof->file = readDocumentText(path);
            return proof;
        },
        [weakDocument, paneWhileAlive, textOnFile](const std::shared_ptr<LateProof>& proof) {
            const std::shared_ptr<EditorDocument> document = weakDocument.lock();
            if (!document)
                return;
            if (!proof->isBase && textOnFile && proof->file.contents && document->journal().isStarted()) {
                showFileOverDisprovedEdits(weakDocument, paneWhileAlive, proof);
                return;
            }
            document->setBaseUnverified(false);
            document->setUnsettledRestore(std::nullopt);
            if (proof->isBase || !document->diskFileStamp())
                return;
            qCInfo(lcSession) << document->url().toLocalFile()
                              << "may not be the file its restored edits were made to";
            document->setDiskFileStamp(olderStamp(*document->diskFileStamp()));
            if (PaneSession::Host* pane = paneWhileAlive.get())
                pane->checkFilesChangedOnDisk();
        });
}

} // namespace

PaneSession::PaneSession(Host& pane, EditorTabList& tabs, PreferencesStore& preferences)
    : pane(pane)
    , tabs(tabs)
    , preferences(preferences)
{
}

ProjectEditorSession PaneSession::editorSession(UnsavedTexts* unsavedTexts, bool leaveJournalledTextsOut)
{
    pane.captureActiveTabState();
    ProjectEditorSession session;
    for (int i = 0; i < int(tabs.size()); ++i) {
        const EditorTab& tab = *tabs[size_t(i)];
        const EditorDocument& document = *tab.document();
        if (!document.hasUrl() && !document.isModified())
            continue;
        if (tab.isSearchResults)
            continue;
        if (i == tabs.activeIndex())
            session.activeTabIndex = int(session.tabs.size());
        const std::optional<ProjectSessionTab> unsettled = storedWhileUnsettled(document);
        ProjectSessionTab stored = unsettled.value_or(ProjectSessionTab());
        if (document.hasUrl())
            stored.path = document.standardizedPath();
        stored.selectionLocation = tab.selectedRange.location;
        stored.selectionLength = tab.selectedRange.length;
        stored.scrollY = tab.scrollOrigin.y();
        if (unsettled) {
            // Its text is not yet the one the entry brings back (nothing yet,
            // or edits still being proved over the file as read): the entry
            // is what a launch after a kill now restores from. The journal
            // it names goes on taking what is typed meanwhile.
            session.tabs.push_back(std::move(stored));
            continue;
        }
        const EditJournal& journal = document.journal();
        if (document.isModified() && journal.isBaseDurable()) {
            stored.journalID = journal.id();
            stored.journalSequence = qint64(journal.sequence());
        }
        if (document.isModified() && leaveJournalledTextsOut && journal.isBaseDurable()
            && document.textStorage().length() >= EditJournal::kJournalOnlyTextLength) {
            // The journal holds it: rewriting the whole text at every pause
            // would cost the whole file each time.
        } else if (document.isModified()) {
            if (unsavedTexts) {
                stored.unsavedText = QString();
                unsavedTexts->emplace_back(session.tabs.size(), document.textStorage().text());
            } else {
                // The caller wants the text in the session itself: this
                // assembles it. Saving in the background passes unsavedTexts.
                stored.unsavedText = document.textStorage().text().toString();
            }
            if (document.hasUrl()) {
                recordDiskState(stored, document);
                // A text still being read from a tab stored without them
                // does not know them yet.
                if (!document.lostInvalidBytes() && !(document.isLoading() && !document.hasInvalidUtf8()))
                    stored.unsavedInvalidBytes = document.invalidUtf8Sequences();
            }
        }
        session.tabs.push_back(std::move(stored));
    }
    return session;
}

void PaneSession::restoreEditorSession(
    int sessionActiveTabIndex, const std::vector<ProjectSessionTab>& sessionTabs)
{
    std::vector<std::shared_ptr<EditorTab>> rebuilt;
    // Documents made by this restore, by standardized path: a session that
    // lists one file twice gets one shared document, as opening it twice
    // would, not two documents fighting over one file.
    std::map<QString, std::shared_ptr<EditorDocument>> made;
    // Files too large to read here without holding up the window, with the
    // session entry each document was made from, in tab order.
    std::vector<std::pair<std::shared_ptr<EditorDocument>, ProjectSessionTab>> readLater;
    qint64 bytesLeftToReadHere = synchronousRestoreBytes;
    // What the status line says of the journals read here.
    QStringList notices;
    for (const ProjectSessionTab& stored : sessionTabs) {
        const QUrl url = stored.path ? QUrl::fromLocalFile(*stored.path) : QUrl();
        const TextRange selection {stored.selectionLocation, stored.selectionLength};
        const QPointF scrollOrigin(0, stored.scrollY);

        std::shared_ptr<EditorDocument> document;
        if (!url.isEmpty()) {
            if (pane.delegate())
                document = pane.delegate()->findOpenDocument(url);
            if (!document) {
                const auto found = made.find(standardizedFilePath(url));
                if (found != made.end())
                    document = found->second;
            }
        }
        if (document) {
            auto tab = makeEditorTab(document, languageModeForDocument(*document, preferences));
            tab->selectedRange = selection;
            tab->scrollOrigin = scrollOrigin;
            rebuilt.push_back(std::move(tab));
            continue;
        }

        const std::optional<FileStamp> seen = url.isEmpty() ? std::nullopt : fileStamp(url);
        if (seen && seen->size > bytesLeftToReadHere) {
            // Shown at once, filled in when read: the stored unsaved text or
            // nothing until then, and no edits meanwhile.
            document = std::make_shared<EditorDocument>(url, stored.unsavedText.value_or(QString()));
            document->setLoading(true);
            document->setUnsettledRestore(stored);
            if (stored.unsavedText || stored.journalID) {
                document->setModified(true);
                if (stored.unsavedText)
                    restartVanishedJournal(*document, stored);
                document->setDiskFileStamp(storedDiskState(stored));
                // What a project saved meanwhile stores again.
                if (stored.unsavedInvalidBytes)
                    document->setInvalidUtf8Sequences(*stored.unsavedInvalidBytes);
            }
            readLater.emplace_back(document, stored);
        } else if (!url.isEmpty()) {
            if (seen)
                bytesLeftToReadHere -= seen->size;
            RestoredFileRead file = readRestoredFile(url.toLocalFile(), stored);
            if (!file.journalText && !file.unsavedText && !file.read.contents)
                notices.append(file.journalNotice); // its tab is dropped
            if (file.journalText) {
                document = std::make_shared<EditorDocument>(url);
                document->restoreText(std::move(file.journalText->text), std::move(file.journalText->lines));
            } else if (file.unsavedText)
                document = std::make_shared<EditorDocument>(url, *file.unsavedText);
            else if (file.read.contents)
                document = std::make_shared<EditorDocument>(url, std::move(*file.read.contents));
            else
                continue; // an unreadable file without unsaved text: dropped
            adoptRestoredFileState(*document, file, stored);
            notices.append(file.journalNotice);
        } else if (stored.unsavedText || stored.journalID) {
            RestoredFileRead file = readRestoredFile(QString(), stored);
            if (!file.hasUnsavedText()) {
                notices.append(file.journalNotice);
                continue;
            }
            document = std::make_shared<EditorDocument>(url, file.unsavedText.value_or(QString()));
            if (file.journalText)
                document->restoreText(std::move(file.journalText->text), std::move(file.journalText->lines));
            document->setModified(true);
            takeOverJournal(*document, file, stored);
            notices.append(file.journalNotice);
        } else {
            continue;
        }
        if (!url.isEmpty())
            made.emplace(standardizedFilePath(url), document);
        auto tab = makeEditorTab(document,
            url.isEmpty() ? LanguageMode::plainText() : preferences.languageModeForURL(url.toLocalFile()));
        tab->selectedRange = selection;
        tab->scrollOrigin = scrollOrigin;
        rebuilt.push_back(std::move(tab));
    }
    notices.removeAll(QString());
    if (!notices.isEmpty()) {
        // Said once the window's own messages are shown, through this pane,
        // whose status the window shows again when the pane becomes active.
        QTimer::singleShot(
            0, &pane.paneWidget(), [this, notices] { showRestoreNotice(pane, joinedNotices(notices)); });
    }
    if (rebuilt.empty())
        return;
    tabs.assign(std::move(rebuilt), sessionActiveTabIndex);
    pane.applyActiveTabState();

    // The shown tab's file first.
    std::stable_partition(readLater.begin(), readLater.end(),
        [active = pane.activeTab().document()](const auto& entry) { return entry.first == active; });
    for (auto& [document, stored] : readLater)
        readRestoredFileLater(document, stored);
}

void PaneSession::readRestoredFileLater(
    const std::shared_ptr<EditorDocument>& document, const ProjectSessionTab& stored)
{
    const std::weak_ptr<EditorDocument> weakDocument = document;
    const PaneWhileAlive paneWhileAlive {&pane.paneWidget(), &pane};
    const QString path = document->url().toLocalFile();
    qCDebug(lcSession) << "reading" << path << "for a restored tab";
    // Back on the GUI thread through the application object, which outlives
    // every pane: the document may be shown by other panes too.
    workers::runInBackground(
        QCoreApplication::instance(),
        [path, stored] { return std::make_shared<RestoredFileRead>(readRestoredFile(path, stored, true)); },
        [weakDocument, paneWhileAlive, stored, this](const std::shared_ptr<RestoredFileRead>& file) {
            const std::shared_ptr<EditorDocument> document = weakDocument.lock();
            if (!document)
                return;
            // Every pane showing it takes the text (the restoring one too),
            // once it is all there.
            document->beginChanges();
            bool read = true;
            if (file->journalText) {
                document->restoreText(
                    std::move(file->journalText->text), std::move(file->journalText->lines));
            } else if (file->unsavedText) {
                if (file->droppedByteOrderMark)
                    document->dropLeadingByteOrderMark();
            } else if (file->read.contents) {
                document->setFileText(std::move(*file->read.contents));
                // A tab stored by a journal that could not be used shows
                // the file as it is.
                document->setModified(false);
            } else {
                read = false;
            }
            if (read) {
                qCDebug(lcSession) << "read" << document->url().toLocalFile() << "for a restored tab";
                adoptRestoredFileState(*document, *file, stored);
                if (file->hashPending)
                    verifyRestoredBaseLater(document, paneWhileAlive, file);
            } else {
                qCInfo(lcSession) << "could not read" << document->url().toLocalFile()
                                  << "for a restored tab:" << file->read.errorDescription;
            }
            // The text came from the file, not from an edit; unmodified
            // text is where undo comes back to unmodified.
            document->undoHistory().clear();
            if (!document->isModified())
                document->setModified(false);
            document->setLoading(false);
            if (!document->isBaseUnverified())
                document->setUnsettledRestore(std::nullopt);
            if (!read) {
                // An unreadable file without unsaved text: its tabs in the
                // restoring pane go, as a restore here would have dropped
                // them; elsewhere it shows as a file gone from disk. A tab
                // the user typed into meanwhile stays, on an untitled
                // document that takes the typing.
                document->markFileVanished();
                document->setLoadFailure(file->read.errorDescription);
                if (PaneSession::Host* alivePane = paneWhileAlive.get()) {
                    alivePane->applyInputWaitingForText(document.get());
                    dropTabsOfDocument(document.get());
                }
            }
            document->endChanges();
            PaneSession::Host* alivePane = paneWhileAlive.get();
            if (alivePane && !file->journalNotice.isEmpty())
                showRestoreNotice(*alivePane, file->journalNotice);
            if (alivePane && file->hasUnsavedText() && document->diskFileStamp()
                && (file->fileChangedOutside
                    || (stored.unsavedText && fileChangedSinceStored(stored, *document->diskFileStamp())))) {
                // Which version to keep is asked once the text is shown.
                QTimer::singleShot(0, paneWhileAlive.alive, [paneWhileAlive] {
                    if (PaneSession::Host* alivePane = paneWhileAlive.get())
                        alivePane->checkFilesChangedOnDisk();
                });
            }
        });
}

void PaneSession::dropTabsOfDocument(const EditorDocument* document)
{
    const std::shared_ptr<EditorTab> active = tabs.active();
    bool dropped = false;
    for (int index = int(tabs.size()) - 1; index >= 0; --index) {
        if (tabs[size_t(index)]->document().get() == document) {
            pane.tabOperations().removeTabAt(index);
            dropped = true;
        }
    }
    if (!dropped)
        return;
    if (const std::optional<int> kept = tabs.indexOf(active))
        tabs.setActiveIndex(*kept);
    pane.applyActiveTabState();
}
