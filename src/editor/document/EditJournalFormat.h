// The edit journal's bytes on disk (see EditJournal.h): a header line, then
// records of a kind byte, a 32-bit payload length, the payload (a
// QDataStream of the record's fields) and a 32-bit checksum of all that.
// The first record ('O') says whose the journal is, so that a launch can
// place it by reading that record alone; the base ('B') follows, then
// the base file's hash ('H') once taken, edits ('E') and kept bytes ('K').
// A save that puts the text at some record into the file first adds the
// hash of the bytes it writes ('F'): a file that turned out to hold them is
// a base too, for the records after that one. A base stamp ends in the
// file's status-change time, after the base's other fields (a journal
// written before it was kept has none, and a reader that does not know it
// reads the rest as before).
#pragma once

#include "text/DocumentFileDate.h"
#include "text/TextBlocks.h"
#include "text/Utf8.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

inline constexpr char kEditJournalMagic[] = "TollveraCode edit journal 1\n";
inline constexpr QDataStream::Version kEditJournalStreamVersion = QDataStream::Qt_6_0;

// FNV-1a over the record's kind, length and payload.
inline quint32 editJournalChecksum(QByteArrayView bytes)
{
    quint32 hash = 2166136261u;
    for (const char byte : bytes) {
        hash ^= quint8(byte);
        hash *= 16777619u;
    }
    return hash;
}

// The hash of a base file's bytes (SHA-1), fed a piece at a time.
class EditJournalHasher
{
public:
    EditJournalHasher();
    ~EditJournalHasher();
    EditJournalHasher(const EditJournalHasher&) = delete;
    EditJournalHasher& operator=(const EditJournalHasher&) = delete;

    void add(QByteArrayView bytes);
    // The hash of the bytes added so far; more may be added after.
    QByteArray result() const;

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

// The hash of the file's bytes, taken only while the file is still the one
// stamped: empty when it changed or cannot be read.
QByteArray hashOfStampedFile(const QByteArray& nativePath, const FileStamp& stamp);

// Writes the fields of one record's payload.
class EditJournalWriter
{
public:
    explicit EditJournalWriter(QByteArray& payload)
        : m_stream(&payload, QIODevice::WriteOnly)
    {
        m_stream.setVersion(kEditJournalStreamVersion);
    }

    static QByteArray header() { return QByteArray(kEditJournalMagic); }

    // A whole record: kind, length, payload, checksum.
    static QByteArray record(char kind, const QByteArray& payload)
    {
        QByteArray record;
        record.reserve(payload.size() + 9);
        record.append(kind);
        const quint32 length = quint32(payload.size());
        for (int shift = 0; shift < 32; shift += 8)
            record.append(char((length >> shift) & 0xFF));
        record.append(payload);
        const quint32 checksum = editJournalChecksum(record);
        for (int shift = 0; shift < 32; shift += 8)
            record.append(char((checksum >> shift) & 0xFF));
        return record;
    }

    void base(quint64 sequence, bool isFile, const QByteArray& nativePath,
        const std::optional<FileStamp>& stamp, bool byteOrderMark)
    {
        m_stream << sequence << quint8(isFile ? 0 : 1) << nativePath << bool(stamp.has_value());
        if (stamp)
            m_stream << qint64(stamp->modificationDate.time_since_epoch().count()) << qint64(stamp->size)
                     << quint64(stamp->device) << quint64(stamp->inode);
        m_stream << byteOrderMark;
    }
    // Last in a base record, after its text if it has one.
    void statusChange(const std::optional<FileStamp>& stamp)
    {
        if (stamp)
            m_stream << qint64(stamp->statusChangeDate.time_since_epoch().count());
    }
    // A file written with the text as it was at `sequence`: its bytes' hash.
    void savedFile(quint64 sequence, const QByteArray& hash, bool byteOrderMark)
    {
        m_stream << sequence << hash << byteOrderMark;
    }
    void text(const QString& text, const std::vector<Utf8InvalidSequence>& kept)
    {
        m_stream << text << quint64(kept.size());
        for (const Utf8InvalidSequence& sequence : kept)
            m_stream << qint64(sequence.position) << sequence.bytes;
    }
    void hash(const QByteArray& hash) { m_stream << hash; }
    // The window or project the journal belongs to and its file (empty
    // for an untitled text).
    void origin(const QString& owner, const QByteArray& nativePath) { m_stream << owner << nativePath; }
    void edit(quint64 sequence, qsizetype location, qsizetype length, const QString& text)
    {
        m_stream << sequence << qint64(location) << qint64(length) << text;
    }
    void kept(quint64 sequence, qsizetype position, const QByteArray& bytes)
    {
        m_stream << sequence << qint64(position) << bytes;
    }

private:
    QDataStream m_stream;
};

// The base record of a whole text ('B', with the payload of base(), not a
// file, and text()), byte for byte as record() makes it, handed to `write` a piece at
// a time: the text is read from its blocks, so neither it nor its encoding
// is ever held whole (a large text's base would otherwise be a copy of the
// text and three of its bytes at once). `write` returns false to stop; so
// does the function then. Only for a text that is not empty.
struct EditJournalTextBase {
    quint64 sequence = 0;
    QByteArray nativePath;
    std::optional<FileStamp> stamp;
    bool byteOrderMark = false;
    const TextBlocks* text = nullptr;
    std::vector<Utf8InvalidSequence> kept;
};
bool writeTextBaseRecord(const EditJournalTextBase& base, const std::function<bool(QByteArrayView)>& write);
