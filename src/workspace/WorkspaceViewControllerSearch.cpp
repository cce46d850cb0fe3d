// The project's file index, which feeds quick open and completion, and the
// project-wide find and replace of the find bar's project mode.
#include "workspace/WorkspaceViewController.h"

void WorkspaceViewController::rebuildFileIndex()
{
}

void WorkspaceViewController::refreshFileIndex()
{
    rebuildFileIndex();
}

QList<QUrl> WorkspaceViewController::indexedProjectFiles() const
{
    return {};
}

WordCounts WorkspaceViewController::completionWordsForLanguage(const QString&) const
{
    return {};
}

void WorkspaceViewController::startProjectSearch(const QString&, const QString&, bool, bool)
{
}

void WorkspaceViewController::startProjectReplaceAll(const QString&, const QString&, const QString&, bool, bool)
{
}
