// Open documents by file; see the header.
#include "editor/document/DocumentRegistry.h"

#include <algorithm>

// Erases the entries whose document has no owner left, so each public method below starts from
// live entries only.
void DocumentRegistry::dropClosed()
{
    std::erase_if(m_documents, [](const std::weak_ptr<EditorDocument>& entry) { return entry.expired(); });
}

std::shared_ptr<EditorDocument> DocumentRegistry::find(const QUrl& url)
{
    dropClosed();
    for (const std::weak_ptr<EditorDocument>& entry : m_documents) {
        std::shared_ptr<EditorDocument> document = entry.lock();
        if (document && isSameFileURL(document->url(), url))
            return document;
    }
    return nullptr;
}

void DocumentRegistry::add(const std::shared_ptr<EditorDocument>& document)
{
    dropClosed();
    // Compares owners, not URLs, so adding the same document twice keeps one entry; two documents
    // on one file both stay.
    const bool known = std::any_of(m_documents.begin(), m_documents.end(),
        [&](const std::weak_ptr<EditorDocument>& entry) { return entry.lock() == document; });
    // A null document is never stored.
    if (document && !known)
        m_documents.push_back(document);
}

std::vector<std::shared_ptr<EditorDocument>> DocumentRegistry::openDocuments()
{
    dropClosed();
    std::vector<std::shared_ptr<EditorDocument>> documents;
    for (const std::weak_ptr<EditorDocument>& entry : m_documents) {
        // An entry can still expire between dropClosed and this lock, so the lock is checked.
        if (std::shared_ptr<EditorDocument> document = entry.lock())
            documents.push_back(std::move(document));
    }
    return documents;
}
