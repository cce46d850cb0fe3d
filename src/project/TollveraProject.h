// What a project file remembers of one workspace window: the tree's root
// folders and, per editor column, the editor/terminal split, the terminal
// tabs, the editor background and the editor tabs. A plain value; the
// workspace fills it from the live window and applies it back, and
// ProjectStore writes and reads it.
#pragma once

#include "text/ProjectEditorSession.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <vector>

struct TollveraProject {
    QList<QUrl> folders; // local file URLs, in tree order
    // Per column, the editor's share of the column's height; -1 where the
    // divider position is unknown.
    std::vector<double> terminalSplitFractions;
    // Outer index: editor column; inner index: terminal tab of its pane.
    std::vector<QStringList> terminalTabNames;
    std::vector<QStringList> terminalTabDirectories; // empty: the home folder
    std::vector<QStringList> terminalTabSwatches; // empty: no swatch
    std::vector<QStringList> terminalTabHistories; // saved scroll-back text, opaque here
    QStringList editorBackgrounds; // per column, a swatch name or empty
    std::vector<ProjectEditorSession> editorSessions; // per column

    bool operator==(const TollveraProject&) const = default;
};
