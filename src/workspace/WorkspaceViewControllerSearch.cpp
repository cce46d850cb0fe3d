// The project's file index, which feeds quick open and completion.
#include "workspace/WorkspaceViewController.h"

void WorkspaceViewController::rebuildFileIndex()
{
}

WordCounts WorkspaceViewController::completionWordsForLanguage(const QString&) const
{
    return {};
}
