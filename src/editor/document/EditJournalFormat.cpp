// The journal's file hash; see EditJournalFormat.h.
#include "editor/document/EditJournalFormat.h"

#include <openssl/evp.h>

#include <cstdlib>

// libcrypto's SHA-1 runs on the processor's SHA instructions where there
// are any: a restore hashes its whole base file, and a slow hash would
// hold up the read that feeds it.
struct EditJournalHasher::Context {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(context); }
};

namespace
{

void require(bool succeeded)
{
    // Fails only when memory runs out or libcrypto lacks SHA-1: neither
    // leaves a hash to compare, and a wrong one would pass a changed file.
    if (!succeeded)
        std::abort();
}

} // namespace

EditJournalHasher::EditJournalHasher()
    : m_context(std::make_unique<Context>())
{
    require(m_context->context && EVP_DigestInit_ex(m_context->context, EVP_sha1(), nullptr) == 1);
}

EditJournalHasher::~EditJournalHasher() = default;

void EditJournalHasher::add(QByteArrayView bytes)
{
    if (!bytes.isEmpty())
        require(EVP_DigestUpdate(m_context->context, bytes.data(), size_t(bytes.size())) == 1);
}

QByteArray EditJournalHasher::result() const
{
    // Finished on a copy, so that the running hash can go on.
    Context copy;
    require(copy.context && EVP_MD_CTX_copy_ex(copy.context, m_context->context) == 1);
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    require(EVP_DigestFinal_ex(copy.context, reinterpret_cast<unsigned char*>(digest.data()), &length) == 1);
    digest.truncate(qsizetype(length));
    return digest;
}
