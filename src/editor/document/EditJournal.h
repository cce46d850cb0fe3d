// The edit journal of one document with unsaved text: a file under the
// state folder that a crash or a kill leaves behind, from which the next
// launch rebuilds the text. Its first record names the base the edits apply
// to: the file as it was read (path, stamp, and once computed a hash of its
// bytes), or for a document whose unsaved state did not start from its file
// (untitled, restored unsaved text) the whole text as it was then. Every
// later change of the text is a record of its own (range, new text, kept
// invalid bytes), appended within a fraction of a second and made durable
// with fdatasync, so that a pause costs what was typed, not the file.
//
// Records carry rising sequence numbers; a project or window-state file
// that stores a document's whole text stores the number it holds, so that
// only the records after it are replayed on that text. Each record ends in
// a checksum: a record torn by a kill is where the journal ends.
//
// A journal needs no other file: its first record names the window or
// project it was written in and its file, so that a launch finds every
// journal in the folder and puts its text back, whatever state file was
// or was not written. A write that fails (no space, an I/O error, no
// permission) is announced through EditJournalMonitor and tried again. A
// failed append is cut off the journal, which so still ends at a whole
// record, and the retry appends the records it missed and those made
// since: it needs no more room than they do, so protection comes back as
// soon as the disk has that room again (a journal that could not be cut
// back, or whose missed records outgrow the text, is written anew from
// the whole text).
#pragma once

#include "highlighting/TextRange.h"
#include "text/DocumentFileDate.h"
#include "text/TextBlocks.h"
#include "text/Utf8.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class EditJournal;

// Whether every journal's writes are reaching the disk: the windows show a
// failure once, and say on the status line while any text is unprotected.
class EditJournalMonitor : public QObject
{
    Q_OBJECT

public:
    static EditJournalMonitor& instance();
    bool isUnprotected() const { return failing > 0; }
    // The cause and the folder of the latest failure.
    const QString& problem() const { return lastProblem; }

signals:
    // A first journal failed (with `problem`), another failed for another
    // cause, or the last failing one wrote again.
    void protectionChanged();

private:
    friend class EditJournal;
    void journalFailed(const QString& problem);
    void journalRecovered();

    int failing = 0;
    QString lastProblem;
};

class EditJournal
{
public:
    // Pending records go to disk at most this long after the first of them.
    static constexpr std::chrono::milliseconds kFlushDelay {250};
    // A failed write is tried again this long after.
    static constexpr std::chrono::milliseconds kRetryDelay {1000};
    // Unsaved texts from this length on are stored by their journal alone
    // in the auto-saves between saves of the project or window state.
    static constexpr qsizetype kJournalOnlyTextLength = qsizetype(1) << 20;

    // $XDG_STATE_HOME/TollveraCode/journals (made 0700 on first use).
    static QString journalFolder();
    static QString pathForID(const QString& id);
    // An id as journals are named (letters, digits and "-"): one read from a
    // project file names no other file.
    static bool isValidID(const QString& id);

    // Names the window or project a journal is written in, when its first
    // record is written (the application sets it once).
    using OwnerResolver = std::function<QString(const EditJournal&)>;
    static void setOwnerResolver(OwnerResolver resolver);
    // Makes every later write fail with `error` (0: writes work again), as
    // the system calls would on a full or failing disk. For tests.
    static void setWriteFailureForTesting(int error);

    // A journal under a new id; nothing is written until it is started.
    EditJournal();
    // Pending records are still written; the file stays (see remove()).
    ~EditJournal();
    EditJournal(const EditJournal&) = delete;
    EditJournal& operator=(const EditJournal&) = delete;

    const QString& id() const { return m_id; }
    QString path() const { return pathForID(m_id); }
    bool isStarted() const { return m_started; }
    // Whether the text is rebuilt from the file as it was read (and so only
    // while the file still holds those bytes); an adopted journal may be.
    bool isBasedOnFile() const { return m_started && m_basedOnFile; }
    // The number of the last record made (0 before the first edit).
    quint64 sequence() const { return m_sequence; }

    // Starts the journal on the file `nativePath` as read (its stamp; a hash
    // of its bytes is computed in the background and added). `sequence` is
    // the number the base stands at.
    void startFromFile(const QByteArray& nativePath, const FileStamp& stamp, bool byteOrderMark);
    // What a journal on a whole text takes as its base: a snapshot of the
    // text (typing meanwhile copies none of it), with its kept invalid bytes.
    struct TextBase {
        TextBlocks text;
        std::vector<Utf8InvalidSequence> kept;
        QByteArray nativePath;
        bool byteOrderMark = false;
        // The file as the editor last read or wrote it, when the text has
        // one: a launch compares it with the file it finds then.
        std::optional<FileStamp> stamp;
    };
    using TextBaseSource = std::function<TextBase()>;
    // Where the journal takes the whole text from; set once by its document.
    void setTextBaseSource(TextBaseSource source) { m_textBase = std::move(source); }
    // Starts the journal on the whole text as the source gives it when the
    // journal next goes to disk (the edits until then are in it).
    void startFromText();
    // An edit too large to keep in memory until it is written (a whole new
    // text): the journal takes the whole text again instead.
    static constexpr qsizetype kLargestRecordedEdit = qsizetype(1) << 20;
    // Goes on appending to a journal read back at launch, after `sequence`.
    void adopt(const QString& id, quint64 sequence);
    // Takes up `id` again at `sequence` for a text restored from a state
    // file whose journal is gone: the whole text becomes its base.
    void restartAs(const QString& id, quint64 sequence);

    // One change of the text: `range` (in the text before it) became `text`
    // (`length` units; a text longer than kLargestRecordedEdit need not be
    // given).
    void recordEdit(TextRange range, const QString& text, qsizetype length);
    // Kept invalid bytes put back at `position` (by undo or redo).
    void recordKept(qsizetype position, const QByteArray& bytes);

    // While held, records stay in memory (the document reads as unmodified:
    // a reload or revert is no reason to touch the disk); released, what is
    // pending goes to disk within kFlushDelay.
    void setHeld(bool held);
    bool isHeld() const { return m_held; }

    // Queues what is pending for the writer now (nothing while held).
    void flush();
    // Deletes the journal (after the writes already queued): the text it
    // protected is saved, reverted or thrown away. The journal may start
    // again, under the same id and with numbers going on from here, so that
    // a project file naming it finds the newer journal.
    void remove();
    // Whether the journal's base is on disk: from then on the text can be
    // rebuilt from the journal alone.
    bool isBaseDurable() const { return m_started && m_disk && m_disk->durable.load(); }
    // The number of the last record the writer reported on disk (taken
    // back on the GUI thread); 0 before any.
    quint64 durableSequence() const { return m_durableSequence; }
    // The last write failed and its retry has not succeeded yet.
    bool isFailing() const { return m_failing; }

    // Returns once every write queued so far, of every journal, is on disk.
    static void waitForWrites();
    // The bytes the writer has put in journals so far, of every journal:
    // what an edit waits behind, counted rather than timed.
    static quint64 writtenBytes();

    // A save of the text as it stands now, from its start until the file
    // may hold its bytes. Before the file does, the journal records the
    // hash of those bytes and the number of the text they are ('F'), so
    // that a launch that finds them in the file replays only what came
    // after, while a file still holding the base takes every record: the
    // journal goes on with every edit, undo and redo made during the save,
    // and never writes the whole text again for it.
    struct SaveMark {
        quint64 sequence = 0;
        bool byteOrderMark = false;
        QByteArray journalPath;
        // Set on the save's thread before the record is queued.
        std::mutex mutex;
        QByteArray hash;
        // The record reached the journal on disk (appended, or written
        // with a new journal's first records).
        std::atomic<bool> written {false};
        bool ended = false; // GUI thread
    };
    // A save of the text as it is now begins.
    std::shared_ptr<SaveMark> beginSave(bool byteOrderMark);
    // The save's thread, once the bytes are ready and before the file holds
    // them: records their hash and returns once that is on disk, or once it
    // is known that the journal has no file yet (its first write then
    // takes the record along).
    static void recordSavedBytes(const std::shared_ptr<SaveMark>& mark, QByteArrayView bytes);
    // The save came back (done or failed).
    void endSave(const std::shared_ptr<SaveMark>& mark);

    // One record not yet encoded: encoding (a whole base text, a pasted
    // text of any size) is the writer thread's work.
    struct PendingRecord {
        char kind = 'E';
        quint64 sequence = 0;
        qsizetype location = 0;
        qsizetype length = 0;
        QString text;
        QByteArray bytes; // kept bytes; the base file's path
        std::optional<FileStamp> stamp; // base
        bool byteOrderMark = false; // base
        std::vector<Utf8InvalidSequence> kept; // base text
    };

    // What the writer reports of one write.
    struct WriteOutcome {
        bool ok = false;
        int error = 0; // errno of a failed system call; 0 when skipped
        quint64 sequence = 0; // the last record it holds
        // What the retry of a write that failed or was skipped writes: the
        // records it did not write, appended to the journal as it stands
        // (append), with the journal's first records (header, for a first
        // write), or the whole text anew (text: a base text that did not
        // reach the disk, or a journal whose end could not be cut back).
        enum class Redo : quint8 { append, header, text };
        Redo redo = Redo::append;
        std::vector<PendingRecord> unwritten;
    };

    // The journal's file as the writer knows it, one for each base written.
    struct DiskState {
        // The base and every record sent so far are on disk (read on the
        // GUI thread); false from a failed write until its retry is done.
        std::atomic<bool> durable {false};
        // The writer's own: the base is on disk and the file ends at a
        // whole record, so that a retry may append to it.
        bool appendable = false;
    };

private:
    void append(PendingRecord record);
    void flushTextBase();
    PendingRecord origin(const QByteArray& nativePath) const;
    void hashBaseLater(const QByteArray& nativePath, const FileStamp& stamp);
    // Queues what is pending; `resume`: the retry's append after a failure.
    void write(bool resume);
    void noteWrite(WriteOutcome outcome, quint64 start);
    void retry();
    void forgetMissedWrites();

    QString m_id;
    bool m_started = false;
    bool m_held = false;
    bool m_headerWritten = false;
    bool m_basedOnFile = false;
    quint64 m_sequence = 0;
    quint64 m_startCount = 0;
    std::vector<PendingRecord> m_pending;
    std::shared_ptr<DiskState> m_disk;
    TextBaseSource m_textBase; // set while the journal's base is a text
    bool m_textBaseWanted = false; // to be taken at the next flush
    quint64 m_durableSequence = 0;
    bool m_failing = false;
    // Writes queued and not reported yet (of this start): a retry waits
    // for them, so that what it appends follows every record before it.
    int m_writesInFlight = 0;
    // Records of failed or skipped writes, in order, for the retry.
    std::vector<PendingRecord> m_missed;
    // The journal on disk cannot be appended to: the retry starts anew.
    bool m_rewriteWhole = false;
    std::unique_ptr<QTimer> m_timer;
    std::unique_ptr<QTimer> m_retryTimer;
    // Saves in flight, and those that ended before their record reached
    // the disk, until the journal starts over on a newer base.
    std::vector<std::shared_ptr<SaveMark>> m_saveMarks;
    void dropEndedSaveMarks();
};
