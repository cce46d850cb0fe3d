// Reading edit journals back and rebuilding their text; see the header.
#include "editor/document/EditJournalReplay.h"

#include "editor/document/EditJournalFormat.h"
#include "text/FileReading.h"
#include "text/NativeFileNames.h"

#include <QFile>

#include <algorithm>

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
            journal.kept.push_back({qsizetype(position), bytes});
        }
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
    const auto first = std::lower_bound(kept.begin(), kept.end(), location, byPosition);
    const auto last = std::lower_bound(first, kept.end(), location + length, byPosition);
    const auto after = kept.erase(first, last);
    for (auto it = after; it != kept.end(); ++it)
        it->position += inserted - length;
}

} // namespace

QByteArray editJournalFileHash(const QByteArray& bytes)
{
    EditJournalHasher hasher;
    hasher.add(bytes);
    return hasher.result();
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
        at = end + 4;
        QDataStream in(payload);
        in.setVersion(kEditJournalStreamVersion);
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
            break;
        }
        record.location = qsizetype(location);
        if (in.status() != QDataStream::Ok || record.sequence <= journal.lastSequence())
            break;
        journal.records.push_back(std::move(record));
    }
    if (!hasBase)
        return std::nullopt;
    return journal;
}

bool applyEditJournal(JournalText& text, const EditJournalContents& journal, quint64 after)
{
    for (const EditJournalRecord& record : journal.records) {
        if (record.sequence <= after)
            continue;
        if (record.location < 0 || record.location > text.text.size())
            return false;
        if (record.kind == EditJournalRecord::Kind::kept) {
            if (record.location >= text.text.size()
                || text.text.at(record.location) != QChar::ReplacementCharacter)
                continue;
            const auto at = std::lower_bound(text.kept.begin(), text.kept.end(), record.location,
                [](const Utf8InvalidSequence& kept, qsizetype p) { return kept.position < p; });
            if (at != text.kept.end() && at->position == record.location)
                at->bytes = record.bytes;
            else
                text.kept.insert(at, {record.location, record.bytes});
            continue;
        }
        if (record.length < 0 || record.location + record.length > text.text.size())
            return false;
        text.text.replace(record.location, record.length, record.text);
        shiftKept(text.kept, record.location, record.length, record.text.size());
    }
    return true;
}

std::optional<JournalText> rebuildFromJournalBase(const EditJournalContents& journal)
{
    if (!journal.baseIsFile)
        return JournalText {journal.text, journal.kept};
    if (journal.hashFailed || (!journal.stamp && journal.fileHash.isEmpty()))
        return std::nullopt;
    const QString path = fileNameFromNative(journal.nativePath);
    if (!journal.fileHash.isEmpty()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        EditJournalHasher hasher;
        QByteArray piece(1 << 20, Qt::Uninitialized);
        for (qint64 got; (got = file.read(piece.data(), piece.size())) > 0;)
            hasher.add(QByteArrayView(piece.constData(), got));
        if (hasher.result() != journal.fileHash)
            return std::nullopt;
    } else {
        const std::optional<FileStamp> now = fileStamp(path);
        if (!now || isChangedOnDisk(*now, *journal.stamp))
            return std::nullopt;
    }
    FileReadResult read = readDocumentText(path);
    if (!read.contents || read.hasByteOrderMark != journal.byteOrderMark)
        return std::nullopt;
    return JournalText {std::move(read.contents->text), std::move(read.contents->invalidSequences)};
}
