// Reading edit journals back and rebuilding their text; see the header.
#include "editor/document/EditJournalReplay.h"

#include "editor/document/EditJournal.h"
#include "editor/document/EditJournalFormat.h"
#include "text/FileReading.h"
#include "text/NativeFileNames.h"
#include "text/TextBlocks.h"
#include "text/TextStorage.h"
#include "text/ThreadNames.h"
#include "text/Workers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace
{

quint32 littleEndian32(const char* bytes)
{
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | quint8(bytes[i]);
    return value;
}

bool readBase(QDataStream& in, EditJournalContents& journal)
{
    quint8 kind = 0;
    bool hasStamp = false;
    in >> journal.baseSequence >> kind >> journal.nativePath >> hasStamp;
    if (hasStamp) {
        qint64 date = 0;
        qint64 size = 0;
        quint64 device = 0;
        quint64 inode = 0;
        in >> date >> size >> device >> inode;
        journal.stamp = FileStamp {FileDate {std::chrono::nanoseconds(date)}, size, device, inode};
    }
    in >> journal.byteOrderMark;
    journal.baseIsFile = kind == 0;
    if (!journal.baseIsFile) {
        quint64 count = 0;
        in >> journal.text >> count;
        for (quint64 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
            qint64 position = 0;
            QByteArray bytes;
            in >> position >> bytes;
            // Kept bytes stand only at a replacement character, in order.
            const bool fits = position >= 0 && position < journal.text.size()
                && journal.text.at(position) == QChar::ReplacementCharacter
                && (journal.kept.empty() || journal.kept.back().position < position);
            if (fits && in.status() == QDataStream::Ok)
                journal.kept.push_back({qsizetype(position), bytes});
        }
    }
    // The status-change time came later: a base without it is older.
    if (journal.stamp && !in.atEnd()) {
        qint64 changed = 0;
        in >> changed;
        journal.stamp->statusChangeDate = FileDate {std::chrono::nanoseconds(changed)};
    }
    return in.status() == QDataStream::Ok && (kind == 0 || kind == 1);
}

// The same moves of kept bytes as the document makes for an edit.
void shiftKept(
    std::vector<Utf8InvalidSequence>& kept, qsizetype location, qsizetype length, qsizetype inserted)
{
    const auto byPosition = [](const Utf8InvalidSequence& sequence, qsizetype position) {
        return sequence.position < position;
    };
    // location + length is within the text: the caller compared it.
    const auto first = std::lower_bound(kept.begin(), kept.end(), location, byPosition);
    const auto last = std::lower_bound(first, kept.end(), location + length, byPosition);
    const auto after = kept.erase(first, last);
    for (auto it = after; it != kept.end(); ++it)
        it->position += inserted - length;
}

qsizetype sizeOf(const TextBlocks& text)
{
    return text.size();
}
qsizetype sizeOf(const TextStorage& text)
{
    return text.length();
}
void replaceIn(TextBlocks& text, qsizetype location, qsizetype length, const QString& replacement)
{
    text.replace(location, length, QStringView(replacement));
}
void replaceIn(TextStorage& text, qsizetype location, qsizetype length, const QString& replacement)
{
    text.replace({location, length}, replacement);
}

// The records numbered after `after`, one edit of `text` each; false at the
// first that does not fit.
template <typename Text>
bool replayRecords(Text& text, std::vector<Utf8InvalidSequence>& kept, const EditJournalContents& journal,
    quint64 after, bool& changed)
{
    for (const EditJournalRecord& record : journal.records) {
        if (record.sequence <= after)
            continue;
        // Every bound is compared with what is left of the text, never
        // added to first: a damaged record's numbers may be anything.
        const qsizetype size = sizeOf(text);
        if (record.location < 0 || record.location > size)
            return false;
        if (record.kind == EditJournalRecord::Kind::kept) {
            if (record.location >= size || text.at(record.location) != QChar::ReplacementCharacter)
                continue;
            const auto at = std::lower_bound(kept.begin(), kept.end(), record.location,
                [](const Utf8InvalidSequence& sequence, qsizetype p) { return sequence.position < p; });
            if (at != kept.end() && at->position == record.location)
                at->bytes = record.bytes;
            else
                kept.insert(at, {record.location, record.bytes});
            continue;
        }
        if (record.length < 0 || record.length > size - record.location)
            return false;
        replaceIn(text, record.location, record.length, record.text);
        changed = true;
        shiftKept(kept, record.location, record.length, record.text.size());
    }
    return true;
}

} // namespace

// The pieces of a file on their way from the thread that reads it to the
// one that hashes them. A hash lagging behind holds up the read only past
// kMostPieces (32 MB, a tenth of a second of reading): with every core
// busy, the hashing thread may wait that long to be run, and a read that
// stopped at each piece it is ahead would wait as long again to run on.
struct PendingFileHash::Queue {
    void push(QByteArrayView piece)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return pieces.size() < kMostPieces; });
        pieces.emplace_back(piece.toByteArray());
        changed.notify_all();
    }
    void end()
    {
        const std::lock_guard lock(mutex);
        ended = true;
        changed.notify_all();
    }
    // The next piece; none once the read ended and every piece was taken.
    std::optional<QByteArray> take()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return !pieces.empty() || ended; });
        if (pieces.empty())
            return std::nullopt;
        QByteArray piece = std::move(pieces.front());
        pieces.pop_front();
        changed.notify_all();
        return piece;
    }

    static constexpr size_t kMostPieces = 32;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<QByteArray> pieces;
    bool ended = false;
};

PendingFileHash::PendingFileHash()
    : m_queue(std::make_unique<Queue>())
{
    m_thread = std::thread([this] {
        workers::nameCurrentThread(workers::threads::kJournalHash);
        EditJournalHasher hasher;
        while (const std::optional<QByteArray> piece = m_queue->take())
            hasher.add(*piece);
        m_result = hasher.result();
    });
}

PendingFileHash::~PendingFileHash()
{
    result();
}

void PendingFileHash::add(QByteArrayView bytes)
{
    m_queue->push(bytes);
}

void PendingFileHash::end()
{
    m_queue->end();
}

QByteArray PendingFileHash::result()
{
    end();
    if (m_thread.joinable())
        m_thread.join();
    return m_result;
}

QByteArray editJournalFileHash(const QByteArray& bytes)
{
    EditJournalHasher hasher;
    hasher.add(bytes);
    return hasher.result();
}

std::optional<EditJournalOrigin> readEditJournalOrigin(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray magic(kEditJournalMagic);
    const QByteArray head = file.read(magic.size() + 5);
    if (head.size() < magic.size() + 5 || !head.startsWith(magic) || head[magic.size()] != 'O')
        return std::nullopt;
    const quint32 length = littleEndian32(head.constData() + magic.size() + 1);
    // An origin holds two names: anything longer is no origin.
    if (length > (1u << 16))
        return std::nullopt;
    const QByteArray rest = file.read(qint64(length) + 4);
    if (rest.size() != qsizetype(length) + 4)
        return std::nullopt;
    const QByteArray record = head.mid(magic.size()) + rest.left(length);
    if (editJournalChecksum(record) != littleEndian32(rest.constData() + length))
        return std::nullopt;
    QDataStream in(rest.left(length));
    in.setVersion(kEditJournalStreamVersion);
    EditJournalOrigin origin;
    in >> origin.owner >> origin.nativePath;
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    return origin;
}

std::optional<EditJournalContents> readEditJournal(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray all = file.readAll();
    const QByteArray magic(kEditJournalMagic);
    if (!all.startsWith(magic))
        return std::nullopt;
    EditJournalContents journal;
    bool hasBase = false;
    qsizetype at = magic.size();
    while (all.size() - at >= 9) {
        const char kind = all[at];
        const quint32 length = littleEndian32(all.constData() + at + 1);
        if (qint64(all.size() - at) < 9 + qint64(length))
            break; // torn by a kill
        const qsizetype end = at + 5 + qsizetype(length);
        if (editJournalChecksum(QByteArrayView(all.constData() + at, end - at))
            != littleEndian32(all.constData() + end))
            break;
        const QByteArray payload = all.mid(at + 5, length);
        const qsizetype start = at;
        at = end + 4;
        QDataStream in(payload);
        in.setVersion(kEditJournalStreamVersion);
        if (kind == 'O') {
            if (hasBase) {
                at = start;
                break;
            }
            QByteArray path;
            in >> journal.owner >> path;
            continue;
        }
        if (kind == 'B') {
            if (hasBase || !readBase(in, journal))
                return std::nullopt;
            hasBase = true;
            continue;
        }
        if (!hasBase)
            return std::nullopt;
        if (kind == 'H') {
            in >> journal.fileHash;
            journal.hashFailed = journal.fileHash.isEmpty();
            continue;
        }
        if (kind == 'F') {
            EditJournalSavedFile saved;
            in >> saved.sequence >> saved.hash >> saved.byteOrderMark;
            if (in.status() != QDataStream::Ok || saved.hash.isEmpty()) {
                at = start;
                break;
            }
            journal.savedFiles.push_back(std::move(saved));
            continue;
        }
        EditJournalRecord record;
        qint64 location = 0;
        if (kind == 'E') {
            qint64 length = 0;
            in >> record.sequence >> location >> length >> record.text;
            record.length = qsizetype(length);
        } else if (kind == 'K') {
            record.kind = EditJournalRecord::Kind::kept;
            in >> record.sequence >> location >> record.bytes;
        } else {
            at = start;
            break;
        }
        record.location = qsizetype(location);
        if (in.status() != QDataStream::Ok || record.sequence <= journal.lastSequence()) {
            at = start;
            break;
        }
        journal.records.push_back(std::move(record));
    }
    if (!hasBase)
        return std::nullopt;
    // Whatever is left at the end is damage: a record cut off, a bad one,
    // or bytes that are no record at all.
    journal.damaged = at < all.size();
    return journal;
}

bool applyEditJournal(JournalText& text, const EditJournalContents& journal, quint64 after)
{
    // Edited in blocks: a record costs the block it touches, not a move of
    // the whole text behind it.
    bool changed = false;
    return replayRecords(text.text, text.kept, journal, after, changed);
}

bool applyEditJournal(TextStorage& storage, std::vector<Utf8InvalidSequence>& kept,
    const EditJournalContents& journal, quint64 after)
{
    bool changed = false;
    return replayRecords(storage, kept, journal, after, changed);
}

FileReadResult readDocumentTextHashing(const QString& path, PendingFileHash& hash)
{
    // Hashed as the pieces come, while this thread goes on reading and
    // decoding: the hash adds little to the time of the read.
    FileReadResult read = readDocumentText(path, [&hash](QByteArrayView bytes) { hash.add(bytes); });
    hash.end();
    return read;
}

FileReadResult readHashedDocumentText(const QString& path, QByteArray& hash)
{
    PendingFileHash pending;
    FileReadResult read = readDocumentTextHashing(path, pending);
    hash = read.contents ? pending.result() : QByteArray();
    return read;
}

bool isJournalBaseStamp(const EditJournalContents& journal, const FileStamp& stamp)
{
    return journal.stamp && !isChangedOnDisk(stamp, *journal.stamp)
        && hasSameStatusChange(stamp, *journal.stamp);
}

bool isJournalBaseFile(const EditJournalContents& journal, const FileReadResult& read, const QByteArray& hash)
{
    if (!read.contents || journal.hashFailed)
        return false;
    if (!journal.fileHash.isEmpty())
        return hash == journal.fileHash;
    return read.stamp && isJournalBaseStamp(journal, *read.stamp);
}

std::optional<quint64> journalTextInFile(
    const EditJournalContents& journal, const FileReadResult& read, const QByteArray& hash)
{
    if (!read.contents)
        return std::nullopt;
    if (isJournalBaseFile(journal, read, hash) && read.hasByteOrderMark == journal.byteOrderMark)
        return journal.baseSequence;
    if (hash.isEmpty())
        return std::nullopt;
    // The newest save first: two saves of one text are the same bytes.
    for (auto saved = journal.savedFiles.rbegin(); saved != journal.savedFiles.rend(); ++saved) {
        if (saved->hash == hash && saved->sequence >= journal.baseSequence
            && saved->byteOrderMark == read.hasByteOrderMark)
            return saved->sequence;
    }
    return std::nullopt;
}

std::optional<JournalText> rebuildFromJournalBase(
    const EditJournalContents& journal, const FileReadResult& read, const QByteArray& hash)
{
    if (!journal.baseIsFile)
        return JournalText {TextBlocks(journal.text), journal.kept};
    if (!isJournalBaseFile(journal, read, hash) || read.hasByteOrderMark != journal.byteOrderMark)
        return std::nullopt;
    // Shared, not moved: the file as read stays whole for a caller whose
    // replay does not fit.
    return JournalText {read.contents->text, read.contents->invalidSequences};
}

std::optional<JournalText> rebuildFromJournalBase(const EditJournalContents& journal)
{
    if (!journal.baseIsFile)
        return JournalText {TextBlocks(journal.text), journal.kept};
    QByteArray hash;
    FileReadResult read = readHashedDocumentText(fileNameFromNative(journal.nativePath), hash);
    return rebuildFromJournalBase(journal, read, hash);
}

std::optional<JournalText> rebuildJournalText(const EditJournalContents& journal)
{
    JournalText text {TextBlocks(journal.text), journal.kept};
    quint64 after = journal.baseSequence;
    if (journal.baseIsFile) {
        QByteArray hash;
        FileReadResult read = readHashedDocumentText(fileNameFromNative(journal.nativePath), hash);
        const std::optional<quint64> at = journalTextInFile(journal, read, hash);
        if (!at)
            return std::nullopt;
        text = {read.contents->text, read.contents->invalidSequences};
        after = *at;
    }
    if (!applyEditJournal(text, journal, after))
        return std::nullopt;
    return text;
}

std::optional<ReplayedJournalText> replayJournalOnFile(
    const EditJournalContents& journal, FileReadResult& read, const QByteArray& hash)
{
    const std::optional<quint64> at
        = journal.baseIsFile ? journalTextInFile(journal, read, hash) : std::nullopt;
    if (!at)
        return std::nullopt;
    Utf8DecodedText& decoded = *read.contents;
    // The storage shares the decoded text: an edit copies only its block,
    // and the file as read stays whole.
    TextStorage storage(decoded.text, std::move(decoded.lineStarts));
    ReplayedJournalText replayed {TextBlocks(), TextStorageLineIndex(), decoded.invalidSequences};
    replayed.onFile = true;
    replayed.damaged = !replayRecords(storage, replayed.kept, journal, *at, replayed.edited) || journal.damaged;
    storage.exchangeText(replayed.text, replayed.lines);
    return replayed;
}

ReplayedJournalText replayedText(JournalText text)
{
    ReplayedJournalText replayed {text.text, TextStorageLineIndex(), std::move(text.kept)};
    replayed.lines.reset(TextStorage::lineStartsOf(text.text));
    return replayed;
}

QString unappliedJournalFolder()
{
    return QFileInfo(EditJournal::journalFolder()).dir().filePath(QStringLiteral("unapplied-journals"));
}

QString setJournalAside(const QString& path, const QString& fileName)
{
    const QString folder = unappliedJournalFolder();
    if (!QDir().mkpath(folder))
        return path;
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A name of the file's own (no separators; short enough for any file
    // system) and the time, made unique.
    QString stem = fileName.isEmpty() ? QStringLiteral("Untitled") : fileName;
    stem.replace(QLatin1Char('/'), QLatin1Char('_'));
    stem = stem.left(100) + QLatin1Char('-')
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = QDir(folder).filePath(stem + QStringLiteral(".journal"));
    for (int attempt = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++attempt)
        aside = QDir(folder).filePath(
            stem + QLatin1Char('-') + QString::number(attempt) + QStringLiteral(".journal"));
    return QFile::rename(path, aside) ? aside : path;
}
