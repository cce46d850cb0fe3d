// The journal's file hash and its streamed base record; see EditJournalFormat.h.
#include "editor/document/EditJournalFormat.h"

#include <nettle/sha1.h>

// nettle's SHA-1 runs on the processor's SHA instructions where there are
// any, so a restore's hash keeps up with the read that feeds it; unlike a
// general crypto library it loads no algorithm tables and sets up nothing
// before the first byte, which keeps the first edit's journal light.
struct EditJournalHasher::Context {
    sha1_ctx state;
};

EditJournalHasher::EditJournalHasher()
    : m_context(std::make_unique<Context>())
{
    sha1_init(&m_context->state);
}

EditJournalHasher::~EditJournalHasher() = default;

void EditJournalHasher::add(QByteArrayView bytes)
{
    if (!bytes.isEmpty())
        sha1_update(&m_context->state, size_t(bytes.size()), reinterpret_cast<const uint8_t*>(bytes.data()));
}

QByteArray EditJournalHasher::result() const
{
    // Finished on a copy: sha1_digest starts its context over, and the
    // running hash goes on.
    sha1_ctx copy = m_context->state;
    QByteArray digest(SHA1_DIGEST_SIZE, Qt::Uninitialized);
    sha1_digest(&copy, SHA1_DIGEST_SIZE, reinterpret_cast<uint8_t*>(digest.data()));
    return digest;
}

namespace
{

// FNV-1a carried on over consecutive pieces.
quint32 checksumOn(quint32 hash, QByteArrayView bytes)
{
    for (const char byte : bytes) {
        hash ^= quint8(byte);
        hash *= 16777619u;
    }
    return hash;
}

QByteArray littleEndian32(quint32 value)
{
    QByteArray bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(char((value >> shift) & 0xFF));
    return bytes;
}

} // namespace

bool writeTextBaseRecord(const EditJournalTextBase& base, const std::function<bool(QByteArrayView)>& write)
{
    Q_ASSERT(base.text && !base.text->isEmpty());
    const TextBlocks& text = *base.text;
    // What QDataStream writes around the string: the fields before it, and
    // its byte count (big-endian, as the stream's numbers are) ...
    QByteArray before;
    {
        EditJournalWriter out(before);
        out.base(base.sequence, false, base.nativePath, base.stamp, base.byteOrderMark);
    }
    {
        QDataStream stream(&before, QIODevice::WriteOnly | QIODevice::Append);
        stream.setVersion(kEditJournalStreamVersion);
        stream << quint32(text.size() * 2);
    }
    // ... and the kept bytes after it.
    QByteArray after;
    {
        QDataStream stream(&after, QIODevice::WriteOnly);
        stream.setVersion(kEditJournalStreamVersion);
        stream << quint64(base.kept.size());
        for (const Utf8InvalidSequence& sequence : base.kept)
            stream << qint64(sequence.position) << sequence.bytes;
    }
    {
        QByteArray ending;
        EditJournalWriter(ending).statusChange(base.stamp);
        after += ending;
    }
    const quint32 length = quint32(before.size() + text.size() * 2 + after.size());
    QByteArray head(1, 'B');
    head += littleEndian32(length);
    head += before;
    quint32 checksum = checksumOn(2166136261u, head);
    if (!write(head))
        return false;
    // The units big-endian, a stretch at a time.
    constexpr qsizetype kStretch = 32 * 1024;
    QByteArray stretch;
    bool written = true;
    text.forEachPiece(0, text.size(), [&](QStringView piece, qsizetype) {
        for (qsizetype at = 0; at < piece.size() && written; at += kStretch) {
            const QStringView units = piece.sliced(at, std::min(kStretch, piece.size() - at));
            stretch.resize(units.size() * 2);
            char* out = stretch.data();
            for (const QChar unit : units) {
                *out++ = char(unit.unicode() >> 8);
                *out++ = char(unit.unicode() & 0xFF);
            }
            checksum = checksumOn(checksum, stretch);
            written = write(stretch);
        }
        return written;
    });
    if (!written)
        return false;
    checksum = checksumOn(checksum, after);
    return write(after) && write(littleEndian32(checksum));
}
