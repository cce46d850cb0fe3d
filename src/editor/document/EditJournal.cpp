// The edit journal's writer; see the header. Records are encoded on one
// writer thread shared by every journal and appended there in the order
// they were made; what each write achieved comes back to the GUI thread.
#include "editor/document/EditJournal.h"

#include "editor/document/EditJournalFormat.h"
#include "editor/document/EditJournalReplay.h"
#include "text/NativeFileNames.h"
#include "text/ThreadNames.h"
#include "text/Workers.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Below the GUI thread: after Replace All of a large text it assembles,
// encodes and writes the whole text, and a keystroke's paint must not wait
// for a core behind it. Nothing on the GUI thread waits for it but the
// last flush at exit.
workers::SerialQueue& journalWriter()
{
    static workers::SerialQueue queue(QLatin1String(workers::threads::kEditJournal), QThread::LowPriority);
    return queue;
}

EditJournal::OwnerResolver& ownerResolver()
{
    static EditJournal::OwnerResolver resolver;
    return resolver;
}

std::atomic<int> injectedWriteFailure {0};
std::atomic<quint64> bytesWritten {0};

// Appends bytes to the journal at `path` (made 0600 when new) and makes
// them durable; 0, or the errno of the call that failed. `produce` hands
// the bytes a piece at a time to the function it is given, which returns
// false once a write has failed. A failed append is cut off again, so that
// the journal still ends at a whole record and a retry can append to it;
// `intact` (when given) says whether it does (false when the cut failed).
using PieceWriter = std::function<bool(QByteArrayView)>;
int appendPiecesDurably(
    const QByteArray& path, const std::function<void(const PieceWriter&)>& produce, bool* intact = nullptr)
{
    if (intact)
        *intact = true;
    if (const int injected = injectedWriteFailure.load())
        return injected;
    const int descriptor = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return errno;
    const off_t end = ::lseek(descriptor, 0, SEEK_END);
    int error = 0;
    produce([&](QByteArrayView bytes) {
        qsizetype written = 0;
        while (error == 0 && written < bytes.size()) {
            const ssize_t n = ::write(descriptor, bytes.data() + written, size_t(bytes.size() - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                error = n < 0 ? errno : ENOSPC;
            else
                written += n;
        }
        bytesWritten.fetch_add(quint64(written));
        return error == 0;
    });
    if (error == 0 && ::fdatasync(descriptor) != 0)
        error = errno;
    // Cutting the file shorter takes no room: it works on a full disk.
    const bool cut = error == 0 || (end >= 0 && ::ftruncate(descriptor, end) == 0);
    if (intact)
        *intact = cut;
    ::close(descriptor);
    return error;
}

int appendDurably(const QByteArray& path, const QByteArray& bytes, bool* intact = nullptr)
{
    return appendPiecesDurably(path, [&](const PieceWriter& write) { write(bytes); }, intact);
}

// Makes a new or renamed journal's name durable with its folder.
void syncFolder(const QString& folder)
{
    const int descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    ::fsync(descriptor);
    ::close(descriptor);
}

// The journal folder, made (0700) when missing; 0 or the errno.
int makeFolder(const QString& folder)
{
    if (injectedWriteFailure.load())
        return injectedWriteFailure.load();
    if (!QDir().mkpath(folder))
        return errno != 0 ? errno : EACCES;
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    return 0;
}

} // namespace

QByteArray hashOfStampedFile(const QByteArray& nativePath, const FileStamp& stamp)
{
    QFile file;
    const int descriptor = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return {};
    if (fileStampOfDescriptor(descriptor) != stamp || !file.open(descriptor, QIODevice::ReadOnly)) {
        ::close(descriptor);
        return {};
    }
    EditJournalHasher hasher;
    // Small pieces: the file is hashed beside a text of its own size, and the
    // hash keeps up with the read at any piece size past a few pages.
    QByteArray piece(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(piece.data(), piece.size());
        if (got < 0) {
            file.close();
            ::close(descriptor);
            return {};
        }
        if (got == 0)
            break;
        hasher.add(QByteArrayView(piece.constData(), got));
    }
    const bool unchanged = fileStampOfDescriptor(descriptor) == stamp;
    file.close();
    ::close(descriptor);
    return unchanged ? hasher.result() : QByteArray();
}

EditJournalMonitor& EditJournalMonitor::instance()
{
    static EditJournalMonitor monitor;
    return monitor;
}

void EditJournalMonitor::journalFailed(const QString& problem)
{
    const bool newCause = problem != std::exchange(lastProblem, problem);
    if (++failing == 1 || newCause)
        emit protectionChanged();
}

void EditJournalMonitor::journalRecovered()
{
    if (failing > 0 && --failing == 0)
        emit protectionChanged();
}

void EditJournal::setOwnerResolver(OwnerResolver resolver)
{
    ownerResolver() = std::move(resolver);
}

void EditJournal::setWriteFailureForTesting(int error)
{
    injectedWriteFailure.store(error);
}

QString EditJournal::journalFolder()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir(base).filePath(QStringLiteral("TollveraCode/journals"));
}

QString EditJournal::pathForID(const QString& id)
{
    return QDir(journalFolder()).filePath(id + QStringLiteral(".journal"));
}

bool EditJournal::isValidID(const QString& id)
{
    return !id.isEmpty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](QChar c) {
        return (c.isLetterOrNumber() && c.unicode() < 128) || c == u'-';
    });
}

EditJournal::EditJournal()
    : m_id(QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_timer(std::make_unique<QTimer>())
    , m_retryTimer(std::make_unique<QTimer>())
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(kFlushDelay);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { flush(); });
    m_retryTimer->setSingleShot(true);
    m_retryTimer->setInterval(kRetryDelay);
    QObject::connect(m_retryTimer.get(), &QTimer::timeout, [this] { retry(); });
}

EditJournal::~EditJournal()
{
    flush();
    if (std::exchange(m_failing, false))
        EditJournalMonitor::instance().journalRecovered();
}

// The bytes of pending records, made on the writer thread.
static QByteArray encodedRecords(const std::vector<EditJournal::PendingRecord>& records, bool withHeader)
{
    QByteArray bytes;
    if (withHeader)
        bytes = EditJournalWriter::header();
    for (const EditJournal::PendingRecord& record : records) {
        QByteArray payload;
        {
            EditJournalWriter out(payload);
            switch (record.kind) {
            case 'B':
            case 'T':
                out.base(
                    record.sequence, record.kind == 'B', record.bytes, record.stamp, record.byteOrderMark);
                if (record.kind == 'T')
                    out.text(record.text, record.kept);
                out.statusChange(record.stamp);
                break;
            case 'F':
                out.savedFile(record.sequence, record.bytes, record.byteOrderMark);
                break;
            case 'E':
                out.edit(record.sequence, record.location, record.length, record.text);
                break;
            case 'K':
                out.kept(record.sequence, record.location, record.bytes);
                break;
            case 'H':
                out.hash(record.bytes);
                break;
            case 'O':
                out.origin(record.text, record.bytes);
                break;
            }
        }
        bytes += EditJournalWriter::record(record.kind == 'T' ? 'B' : record.kind, payload);
    }
    return bytes;
}

// The record of a save's bytes; nothing while their hash is not known.
static QByteArray savedFileRecord(EditJournal::SaveMark& mark)
{
    const std::lock_guard lock(mark.mutex);
    if (mark.hash.isEmpty())
        return {};
    QByteArray payload;
    EditJournalWriter(payload).savedFile(mark.sequence, mark.hash, mark.byteOrderMark);
    return EditJournalWriter::record('F', payload);
}

EditJournal::PendingRecord EditJournal::origin(const QByteArray& nativePath) const
{
    PendingRecord record;
    record.kind = 'O';
    if (ownerResolver())
        record.text = ownerResolver()(*this);
    record.bytes = nativePath;
    return record;
}

// The hash reads the whole file, so it is taken off the GUI thread, below
// its priority, and appended when done; until then the stamp alone names
// the base.
void EditJournal::hashBaseLater(const QByteArray& nativePath, const FileStamp& stamp)
{
    const quint64 start = m_startCount;
    workers::runInBackground(
        m_timer.get(), [nativePath, stamp] { return hashOfStampedFile(nativePath, stamp); },
        [this, start](const QByteArray& hash) {
            if (!m_started || start != m_startCount)
                return; // the journal started over meanwhile
            PendingRecord record;
            record.kind = 'H';
            record.bytes = hash;
            append(std::move(record));
        },
        workers::backgroundPool());
}

void EditJournal::startFromFile(const QByteArray& nativePath, const FileStamp& stamp, bool byteOrderMark)
{
    dropEndedSaveMarks();
    m_started = true;
    m_basedOnFile = true;
    m_headerWritten = false;
    m_textBaseWanted = false;
    ++m_startCount;
    m_pending.clear();
    forgetMissedWrites();
    PendingRecord base;
    base.kind = 'B';
    base.sequence = m_sequence;
    base.bytes = nativePath;
    base.stamp = stamp;
    base.byteOrderMark = byteOrderMark;
    m_pending.push_back(std::move(base));
    hashBaseLater(nativePath, stamp);
    if (!m_held && !m_timer->isActive())
        m_timer->start();
}

void EditJournal::startFromText()
{
    dropEndedSaveMarks();
    m_started = true;
    m_basedOnFile = false;
    m_headerWritten = false;
    ++m_startCount;
    m_pending.clear();
    forgetMissedWrites();
    m_textBaseWanted = true;
    if (!m_held && !m_timer->isActive())
        m_timer->start();
}

// Writes the journal anew from the whole text: its origin, the text as its
// base at the current number, then what comes after. The text is a
// snapshot, assembled and encoded on the writer thread, and written beside
// the journal before it takes its place: a journal already on disk stays
// whole until the new one is.
void EditJournal::flushTextBase()
{
    m_textBaseWanted = false;
    m_pending.clear(); // in the text now
    // So are the records of the writes before it, failed or not: what they
    // report no longer matters.
    ++m_startCount;
    forgetMissedWrites();
    TextBase base = m_textBase();
    m_headerWritten = true;
    m_disk = std::make_shared<DiskState>();
    const QString folder = journalFolder();
    const QByteArray path = QFile::encodeName(this->path());
    const quint64 sequence = m_sequence;
    PendingRecord originRecord = origin(base.nativePath);
    const std::optional<FileStamp> stamp = base.stamp;
    const QByteArray nativePath = base.nativePath;
    workers::runInBackground(
        m_timer.get(),
        [folder, path, sequence, disk = m_disk, originRecord = std::move(originRecord),
            base = std::move(base)]() -> WriteOutcome {
            const auto failed = [sequence](int error) {
                return WriteOutcome {false, error, sequence, WriteOutcome::Redo::text, {}};
            };
            if (const int error = makeFolder(folder))
                return failed(error);
            const QByteArray written = path + ".new";
            ::unlink(written.constData());
            // The text goes out from its blocks as it is encoded: a large
            // text is never copied whole here.
            const int error = appendPiecesDurably(written, [&](const PieceWriter& write) {
                if (!write(encodedRecords({originRecord}, true)))
                    return;
                if (!base.text.isEmpty()) {
                    writeTextBaseRecord(
                        {sequence, base.nativePath, base.stamp, base.byteOrderMark, &base.text, base.kept},
                        write);
                    return;
                }
                PendingRecord record;
                record.kind = 'T';
                record.sequence = sequence;
                record.bytes = base.nativePath;
                record.stamp = base.stamp;
                record.text = base.text.toString();
                record.kept = base.kept;
                record.byteOrderMark = base.byteOrderMark;
                write(encodedRecords({record}, false));
            });
            if (error) {
                ::unlink(written.constData());
                return failed(error);
            }
            if (::rename(written.constData(), path.constData()) != 0) {
                const int error = errno;
                ::unlink(written.constData());
                return failed(error);
            }
            syncFolder(folder);
            disk->appendable = true;
            disk->durable.store(true);
            return WriteOutcome {true, 0, sequence, WriteOutcome::Redo::append, {}};
        },
        [this, start = m_startCount](WriteOutcome outcome) { noteWrite(std::move(outcome), start); },
        &journalWriter());
    ++m_writesInFlight;
    if (stamp)
        hashBaseLater(nativePath, *stamp);
}

void EditJournal::adopt(const QString& id, quint64 sequence)
{
    m_id = id;
    m_sequence = sequence;
    m_durableSequence = sequence;
    m_started = true;
    m_basedOnFile = true; // not known here: taken as the case that needs care
    m_headerWritten = true;
    ++m_startCount;
    m_disk = std::make_shared<DiskState>();
    m_disk->durable.store(true);
    m_disk->appendable = true;
    m_pending.clear();
    forgetMissedWrites();
}

void EditJournal::restartAs(const QString& id, quint64 sequence)
{
    if (m_started && id != m_id)
        remove();
    m_id = id;
    m_sequence = sequence;
    m_durableSequence = 0;
    startFromText();
}

void EditJournal::recordEdit(TextRange range, const QString& text, qsizetype length)
{
    Q_ASSERT(text.size() == length || (m_textBase && m_started));
    if (length > kLargestRecordedEdit && m_textBase && m_started) {
        ++m_sequence;
        m_pending.clear();
        m_textBaseWanted = true;
        if (!m_held && !m_timer->isActive())
            m_timer->start();
        return;
    }
    PendingRecord record;
    record.kind = 'E';
    record.sequence = ++m_sequence;
    record.location = range.location;
    record.length = range.length;
    record.text = text;
    append(std::move(record));
}

void EditJournal::recordKept(qsizetype position, const QByteArray& bytes)
{
    PendingRecord record;
    record.kind = 'K';
    record.sequence = ++m_sequence;
    record.location = position;
    record.bytes = bytes;
    append(std::move(record));
}

void EditJournal::append(PendingRecord record)
{
    if (!m_started)
        return;
    m_pending.push_back(std::move(record));
    if (!m_held && !m_timer->isActive())
        m_timer->start();
}

void EditJournal::setHeld(bool held)
{
    m_held = held;
    // A base asked for while held is written once released, as records are.
    if (!held && (!m_pending.empty() || m_textBaseWanted) && !m_timer->isActive())
        m_timer->start();
}

void EditJournal::flush()
{
    m_timer->stop();
    // After a failed write, what comes next waits for the retry, which
    // writes it after what the failure missed.
    if (m_failing) {
        if (!m_retryTimer->isActive())
            m_retryTimer->start();
        return;
    }
    write(false);
}

void EditJournal::write(bool resume)
{
    m_timer->stop();
    if (m_held)
        return;
    if (m_textBaseWanted)
        flushTextBase();
    if (m_pending.empty())
        return;
    const bool withHeader = !std::exchange(m_headerWritten, true);
    const QString folder = journalFolder();
    const QByteArray path = QFile::encodeName(this->path());
    std::optional<PendingRecord> originRecord;
    if (withHeader) {
        m_disk = std::make_shared<DiskState>();
        originRecord = origin(m_pending.front().bytes);
    }
    // A save whose record found no journal yet goes with the first
    // records (the hash was set before that record was queued, so one of
    // the two writes it); one whose record a failed write missed, with
    // the retry.
    std::vector<std::shared_ptr<SaveMark>> marks;
    if (withHeader || resume)
        marks = m_saveMarks;
    workers::runInBackground(
        m_timer.get(),
        [folder, path, withHeader, resume, disk = m_disk, sequence = m_sequence,
            originRecord = std::move(originRecord), records = std::exchange(m_pending, {}),
            marks = std::move(marks)]() mutable -> WriteOutcome {
            const auto failed = [&](int error, WriteOutcome::Redo redo) {
                return WriteOutcome {false, error, sequence, redo, std::move(records)};
            };
            if (withHeader) {
                if (const int error = makeFolder(folder))
                    return failed(error, WriteOutcome::Redo::header);
                // A journal of an earlier start under this id is gone already
                // (removed before this start), or was never finished.
                ::unlink(path.constData());
            } else if (resume ? !disk->appendable : !disk->durable.load()) {
                // Never records without the base they apply to, nor after a
                // write that failed: they wait for its retry, which appends
                // them after what it missed (or writes the whole text anew).
                return failed(0, resume ? WriteOutcome::Redo::text : WriteOutcome::Redo::append);
            }
            QByteArray bytes = withHeader ? encodedRecords({*originRecord}, true) : QByteArray();
            bytes += encodedRecords(records, false);
            std::vector<SaveMark*> recorded;
            for (const std::shared_ptr<SaveMark>& mark : marks) {
                if (!withHeader && mark->written.load())
                    continue;
                const QByteArray record = savedFileRecord(*mark);
                bytes += record;
                if (!record.isEmpty())
                    recorded.push_back(mark.get());
            }
            bool intact = true;
            if (const int error = appendDurably(path, bytes, &intact)) {
                disk->durable.store(false);
                if (withHeader) {
                    ::unlink(path.constData());
                    return failed(error, WriteOutcome::Redo::header);
                }
                disk->appendable = intact;
                return failed(error, intact ? WriteOutcome::Redo::append : WriteOutcome::Redo::text);
            }
            if (withHeader)
                syncFolder(folder);
            disk->appendable = true;
            disk->durable.store(true);
            for (SaveMark* mark : recorded)
                mark->written.store(true);
            return WriteOutcome {true, 0, sequence, WriteOutcome::Redo::append, {}};
        },
        [this, start = m_startCount](WriteOutcome outcome) { noteWrite(std::move(outcome), start); },
        &journalWriter());
    ++m_writesInFlight;
}

// A write came back. A failure is announced once, and what it did not
// write waits for the retry a while after.
void EditJournal::noteWrite(WriteOutcome outcome, quint64 start)
{
    if (!m_started || start != m_startCount)
        return; // the journal was removed or started over meanwhile
    --m_writesInFlight;
    if (outcome.ok) {
        m_durableSequence = std::max(m_durableSequence, outcome.sequence);
        if (std::exchange(m_failing, false))
            EditJournalMonitor::instance().journalRecovered();
        return;
    }
    std::move(outcome.unwritten.begin(), outcome.unwritten.end(), std::back_inserter(m_missed));
    if (outcome.redo == WriteOutcome::Redo::header)
        m_headerWritten = false;
    else if (outcome.redo == WriteOutcome::Redo::text)
        m_rewriteWhole = true;
    if (!m_failing) {
        m_failing = true;
        const int error = outcome.error != 0 ? outcome.error : EIO;
        EditJournalMonitor::instance().journalFailed(
            QStringLiteral("Unsaved edits are not protected: cannot write to %1: %2")
                .arg(
                    QDir::toNativeSeparators(journalFolder()), QString::fromLocal8Bit(std::strerror(error))));
    }
    if (!m_retryTimer->isActive())
        m_retryTimer->start();
}

// Writes what the failed writes missed and what came since: appended to
// the journal as it stands, or with its first records when those were
// missed. The whole text is written anew only when the journal cannot be
// appended to, or when the records would take more room than the text.
void EditJournal::retry()
{
    if (!m_started || m_held)
        return; // released, the next flush comes back here
    if (m_writesInFlight > 0) {
        // Writes queued before the failure was known report first: their
        // records go ahead of those made since.
        m_retryTimer->start();
        return;
    }
    m_pending.insert(m_pending.begin(), std::make_move_iterator(m_missed.begin()),
        std::make_move_iterator(m_missed.end()));
    m_missed.clear();
    if (!m_textBaseWanted) {
        qsizetype units = 0;
        for (const PendingRecord& record : m_pending) {
            if (record.kind == 'E' || record.kind == 'K')
                units += record.text.size() + record.bytes.size();
        }
        if (m_rewriteWhole || (m_textBase && units > m_textBase().text.size())) {
            if (!m_textBase)
                return; // nothing to write it from
            startFromText();
            write(false);
            return;
        }
    }
    write(m_headerWritten);
}

void EditJournal::forgetMissedWrites()
{
    m_writesInFlight = 0;
    m_missed.clear();
    m_rewriteWhole = false;
}

void EditJournal::remove()
{
    dropEndedSaveMarks();
    m_timer->stop();
    m_retryTimer->stop();
    m_pending.clear();
    forgetMissedWrites();
    if (std::exchange(m_failing, false))
        EditJournalMonitor::instance().journalRecovered();
    if (m_started && m_headerWritten) {
        const QByteArray path = QFile::encodeName(this->path());
        journalWriter().start([path] { ::unlink(path.constData()); });
    }
    m_started = false;
    m_headerWritten = false;
    m_disk.reset();
    m_textBaseWanted = false;
}

void EditJournal::waitForWrites()
{
    journalWriter().waitForDone();
}

quint64 EditJournal::writtenBytes()
{
    return bytesWritten.load();
}

std::shared_ptr<EditJournal::SaveMark> EditJournal::beginSave(bool byteOrderMark)
{
    auto mark = std::make_shared<SaveMark>();
    mark->sequence = m_sequence;
    mark->byteOrderMark = byteOrderMark;
    mark->journalPath = QFile::encodeName(path());
    m_saveMarks.push_back(mark);
    // What the journal holds before the save goes ahead of its record.
    flush();
    return mark;
}

void EditJournal::recordSavedBytes(const std::shared_ptr<SaveMark>& mark, QByteArrayView bytes)
{
    EditJournalHasher hasher;
    hasher.add(bytes);
    {
        const std::lock_guard lock(mark->mutex);
        mark->hash = hasher.result();
    }
    std::promise<void> done;
    journalWriter().start([mark, &done] {
        // Only onto a journal that is there: one not begun yet (or removed)
        // takes the record with its first write.
        const int descriptor = ::open(mark->journalPath.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (descriptor >= 0) {
            ::close(descriptor);
            if (appendDurably(mark->journalPath, savedFileRecord(*mark)) == 0)
                mark->written.store(true);
        }
        done.set_value();
    });
    done.get_future().wait();
}

void EditJournal::endSave(const std::shared_ptr<SaveMark>& mark)
{
    mark->ended = true;
    if (mark->written.load())
        std::erase(m_saveMarks, mark);
}

void EditJournal::dropEndedSaveMarks()
{
    std::erase_if(m_saveMarks, [](const std::shared_ptr<SaveMark>& mark) { return mark->ended; });
}
