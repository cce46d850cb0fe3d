// Reading an edit journal back (see EditJournal.h) and rebuilding the text
// it protects, at launch. Records are read up to the first one that is torn
// or damaged, and replayed up to the first that does not fit the text: what
// comes before the damage is kept, and the damage is told.
#pragma once

#include "text/DocumentFileDate.h"
#include "text/FileReading.h"
#include "text/TextBlocks.h"
#include "text/TextStorageLineIndex.h"
#include "text/Utf8.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

class TextStorage;

struct EditJournalRecord {
    enum class Kind { edit, kept };
    Kind kind = Kind::edit;
    quint64 sequence = 0;
    qsizetype location = 0; // edit: start of the replaced range; kept: position
    qsizetype length = 0; // edit: length of the replaced range
    QString text; // edit: the new text
    QByteArray bytes; // kept: the invalid bytes
};

// A file a save wrote with the text as it was at `sequence`: the file
// holding bytes of this hash is that text.
struct EditJournalSavedFile {
    quint64 sequence = 0;
    QByteArray hash;
    bool byteOrderMark = false;
};

struct EditJournalContents {
    // Whose the journal is: the project or window state file of the window
    // it was written in (empty when not known).
    QString owner;
    quint64 baseSequence = 0;
    bool baseIsFile = true;
    QByteArray nativePath;
    std::optional<FileStamp> stamp; // of the base file
    QByteArray fileHash; // of the base file's bytes; empty when not known
    bool hashFailed = false; // the file changed while it was hashed
    bool byteOrderMark = false;
    // The base when it is a text.
    QString text;
    std::vector<Utf8InvalidSequence> kept;
    std::vector<EditJournalRecord> records;
    // Saves begun while the journal ran, each recorded before its file
    // could hold its bytes, in the order they were recorded.
    std::vector<EditJournalSavedFile> savedFiles;
    // Bytes after the last record read are no whole, valid record (torn by a
    // kill, a bad checksum, garbage): the records stop there.
    bool damaged = false;
    quint64 lastSequence() const { return records.empty() ? baseSequence : records.back().sequence; }
};

// The journal at `path`; none when it cannot be read or has no base.
std::optional<EditJournalContents> readEditJournal(const QString& path);

// What a launch needs to place a journal, from its first record alone.
struct EditJournalOrigin {
    QString owner;
    QByteArray nativePath; // empty for an untitled text
};
std::optional<EditJournalOrigin> readEditJournalOrigin(const QString& path);

// The hash a journal keeps of its base file's bytes.
QByteArray editJournalFileHash(const QByteArray& bytes);

// A text with its kept invalid bytes, changed the way a document changes:
// an edit drops the kept bytes it replaces and moves those after it, kept
// bytes come back only at a replacement character.
struct JournalText {
    TextBlocks text;
    std::vector<Utf8InvalidSequence> kept;
};
// Applies the records numbered after `after` to `text`, in time linear in
// the records (the text is edited in blocks); false (and `text` as far as
// it got) when a record does not fit the text.
bool applyEditJournal(JournalText& text, const EditJournalContents& journal, quint64 after);
// The same onto a storage, a record one edit of it (its line starts follow
// each edit: nothing is scanned again), with its kept bytes in `kept`.
bool applyEditJournal(TextStorage& storage, std::vector<Utf8InvalidSequence>& kept,
    const EditJournalContents& journal, quint64 after);

// The hash a journal keeps of its base, taken of the bytes a read passes on
// (add()) on a thread of its own while the read goes on decoding. The read
// need not wait for it: a launch shows the text it rebuilt and checks the
// hash afterwards (result() blocks until every byte is hashed).
class PendingFileHash
{
public:
    PendingFileHash();
    // Waits for the hashing thread.
    ~PendingFileHash();
    PendingFileHash(const PendingFileHash&) = delete;
    PendingFileHash& operator=(const PendingFileHash&) = delete;

    void add(QByteArrayView bytes);
    // No bytes come after these.
    void end();
    // The hash of every byte added; ends the bytes first.
    QByteArray result();

private:
    struct Queue;
    std::unique_ptr<Queue> m_queue;
    QByteArray m_result;
    std::thread m_thread;
};

// Reads the file at `path` as readDocumentText does, hashing its bytes on
// the way (on a second thread) as a journal hashes its base.
FileReadResult readHashedDocumentText(const QString& path, QByteArray& hash);
// The same, the hash left to come in `hash` (ended once the read is).
FileReadResult readDocumentTextHashing(const QString& path, PendingFileHash& hash);

// Whether the file of stamp `stamp` is the journal's base file without a
// look at its bytes: its size, date and identity are the base's, and so is
// its status-change time, which no rewrite can put back (size, date and
// inode survive a rewrite in place with its date restored). A base stamp
// without that time proves nothing.
bool isJournalBaseStamp(const EditJournalContents& journal, const FileStamp& stamp);
// Whether the file as read (`read`, its bytes' `hash`) is the one the
// journal's base names: by hash when the journal has one, else by its
// stamp (isJournalBaseStamp).
bool isJournalBaseFile(
    const EditJournalContents& journal, const FileReadResult& read, const QByteArray& hash);
// The number of the record whose text the file as read holds: the base's
// (a file base; a text base that names its file), or that of a save the
// journal recorded whose bytes have `hash`. None when the file is neither.
std::optional<quint64> journalTextInFile(
    const EditJournalContents& journal, const FileReadResult& read, const QByteArray& hash);

// Rebuilds the journal's text from its base: its own text, or the file at
// its path when that is still the file it names (hash, or stamp when no
// hash was taken). None when the base is gone or another file. `read` and
// `hash` are the file as already read, if it was.
std::optional<JournalText> rebuildFromJournalBase(const EditJournalContents& journal);
std::optional<JournalText> rebuildFromJournalBase(
    const EditJournalContents& journal, const FileReadResult& read, const QByteArray& hash);

// The whole text the journal rebuilds, read from its file where its base
// or one of its saves is there: none when neither is, or a record does
// not fit.
std::optional<JournalText> rebuildJournalText(const EditJournalContents& journal);

// A rebuilt text as a document takes it (EditorDocument::restoreText):
// its blocks, line starts and kept bytes.
struct ReplayedJournalText {
    TextBlocks text;
    TextStorageLineIndex lines;
    std::vector<Utf8InvalidSequence> kept;
    // The journal is damaged (see EditJournalContents::damaged) or a record
    // did not fit: the text holds the records before it only.
    bool damaged = false;
    // Some record changed the text.
    bool edited = false;
    // The records were replayed onto the file as read (not onto a text).
    bool onFile = false;
};

// The journal's text rebuilt on the file as read (`read`, its bytes'
// `hash`) when that is the file its base names: the decoded text and its
// line starts are taken over, neither copied nor scanned again, and the
// records replayed onto them, so the cost beyond the read is the records'.
// A record that does not fit ends the replay (the result is `damaged`). None
// when the base is a text or another file. `read` still holds the file's
// text as read either way (its line starts only when there is no result).
std::optional<ReplayedJournalText> replayJournalOnFile(
    const EditJournalContents& journal, FileReadResult& read, const QByteArray& hash);

// A text rebuilt as a string, made ready for a document (its lines found).
ReplayedJournalText replayedText(JournalText text);

// Moves the journal at `path` out of the journals folder into the folder of
// journals that could not be applied (beside it in the state folder), under
// `fileName` and the time, so that no launch offers it again and nothing in
// it is lost. Returns where it went; `path` itself when it could not move.
QString setJournalAside(const QString& path, const QString& fileName);
// $XDG_STATE_HOME/TollveraCode/unapplied-journals.
QString unappliedJournalFolder();
