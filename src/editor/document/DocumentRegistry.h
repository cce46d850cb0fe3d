// The documents open in a window, so that opening a file that another pane
// already shows gives a new tab on the same document. It holds documents
// weakly: a document still goes with its last tab. Lookups compare the
// documents' current URLs, so Save As and renames need no bookkeeping here.
#pragma once

#include "editor/document/EditorDocument.h"

#include <QUrl>

#include <memory>
#include <vector>

class DocumentRegistry
{
public:
    // The first open document whose file is the same file as `url`.
    std::shared_ptr<EditorDocument> find(const QUrl& url);
    void add(const std::shared_ptr<EditorDocument>& document);
    // Every document still open, in the order they were added.
    std::vector<std::shared_ptr<EditorDocument>> openDocuments();

private:
    void dropClosed();

    std::vector<std::weak_ptr<EditorDocument>> m_documents;
};
