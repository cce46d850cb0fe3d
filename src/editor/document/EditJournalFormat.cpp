// The journal's file hash; see EditJournalFormat.h.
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
