// The edit journal's writer; see the header. Records are encoded here on
// the GUI thread (they are small: what was typed) and appended by one
// writer thread shared by every journal, in the order they were made.
#include "editor/document/EditJournal.h"

#include "editor/document/EditJournalFormat.h"
#include "editor/document/EditJournalReplay.h"
#include "text/NativeFileNames.h"
#include "text/Workers.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

workers::SerialQueue& journalWriter()
{
    static workers::SerialQueue queue(QStringLiteral("TollveraCode.EditJournal"));
    return queue;
}

// Appends `bytes` to the journal at `path` (made 0600 when new) and makes
// them durable. A failure leaves the journal as it was: its next append
// tries again from where the file ends.
bool appendDurably(const QByteArray& path, const QByteArray& bytes)
{
    const int descriptor = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return false;
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    const bool durable = written == bytes.size() && ::fdatasync(descriptor) == 0;
    ::close(descriptor);
    return durable;
}

// The hash of the file's bytes, taken only while the file is still the one
// stamped: empty when it changed or cannot be read.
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
    QByteArray piece(1 << 20, Qt::Uninitialized);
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

} // namespace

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
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(kFlushDelay);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { flush(); });
}

EditJournal::~EditJournal()
{
    flush();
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
            }
        }
        bytes += EditJournalWriter::record(record.kind == 'T' ? 'B' : record.kind, payload);
    }
    return bytes;
}

void EditJournal::startFromFile(const QByteArray& nativePath, const FileStamp& stamp, bool byteOrderMark)
{
    m_started = true;
    m_headerWritten = false;
    m_textBaseWanted = false;
    PendingRecord base;
    base.kind = 'B';
    base.sequence = m_sequence;
    base.bytes = nativePath;
    base.stamp = stamp;
    base.byteOrderMark = byteOrderMark;
    m_pending.push_back(std::move(base));
    // The hash reads the whole file, so it is taken off the GUI thread and
    // appended when done; until then the stamp alone names the base.
    const quint64 start = ++m_startCount;
    workers::runInBackground(
        m_timer.get(), [nativePath, stamp] { return hashOfStampedFile(nativePath, stamp); },
        [this, start](const QByteArray& hash) {
            if (!m_started || start != m_startCount)
                return; // the journal started over meanwhile
            PendingRecord record;
            record.kind = 'H';
            record.bytes = hash;
            append(std::move(record));
        });
    if (!m_held && !m_timer->isActive())
        m_timer->start();
}

void EditJournal::startFromText()
{
    m_started = true;
    m_headerWritten = false;
    ++m_startCount;
    m_pending.clear();
    m_textBaseWanted = true;
    if (!m_held && !m_timer->isActive())
        m_timer->start();
}

// Writes the journal anew from the whole text: a header, the text as its
// base at the current number, then what comes after. The text is a
// snapshot, assembled and encoded on the writer thread.
void EditJournal::flushTextBase()
{
    m_textBaseWanted = false;
    m_pending.clear(); // in the text now
    TextBase base = m_textBase();
    m_headerWritten = true;
    m_baseDurable = std::make_shared<std::atomic<bool>>(false);
    const QString folder = journalFolder();
    const QByteArray path = QFile::encodeName(this->path());
    const quint64 sequence = m_sequence;
    journalWriter().start([folder, path, sequence, durable = m_baseDurable, base = std::move(base)] {
        PendingRecord record;
        record.kind = 'T';
        record.sequence = sequence;
        record.bytes = base.nativePath;
        record.text = base.text.toString();
        record.kept = base.kept;
        record.byteOrderMark = base.byteOrderMark;
        if (!QDir().mkpath(folder))
            return;
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        ::unlink(path.constData());
        if (appendDurably(path, encodedRecords({record}, true)))
            durable->store(true);
    });
}

void EditJournal::adopt(const QString& id, quint64 sequence)
{
    m_id = id;
    m_sequence = sequence;
    m_started = true;
    m_headerWritten = true;
    m_baseDurable = std::make_shared<std::atomic<bool>>(true);
    m_pending.clear();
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
    if (!held && !m_pending.empty() && !m_timer->isActive())
        m_timer->start();
}

void EditJournal::flush()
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
    if (withHeader)
        m_baseDurable = std::make_shared<std::atomic<bool>>(false);
    journalWriter().start(
        [folder, path, withHeader, durable = m_baseDurable, records = std::exchange(m_pending, {})] {
            if (withHeader) {
                if (!QDir().mkpath(folder))
                    return;
                ::chmod(QFile::encodeName(folder).constData(), 0700);
                // A journal of an earlier start under this id is gone already
                // (removed before this start), or was never finished.
                ::unlink(path.constData());
            }
            // Never records without the base they apply to (a text base the
            // writer could not copy is taken again, with these in it).
            if (!withHeader && !durable->load())
                return;
            if (appendDurably(path, encodedRecords(records, withHeader)) && withHeader)
                durable->store(true);
        });
}

void EditJournal::remove()
{
    m_timer->stop();
    m_pending.clear();
    if (m_started && m_headerWritten) {
        const QByteArray path = QFile::encodeName(this->path());
        journalWriter().start([path] { ::unlink(path.constData()); });
    }
    m_started = false;
    m_headerWritten = false;
    m_baseDurable.reset();
    m_textBaseWanted = false;
}

void EditJournal::waitForWrites()
{
    journalWriter().waitForDone();
}
