// What a project file remembers of one editor pane: its tabs in order, with
// each tab's file (none for an untitled buffer), selection and vertical
// scroll position, the whole text of a document with unsaved changes, and
// which tab was shown. Plain values; the project store writes and reads them.
#pragma once

#include <QString>

#include <optional>
#include <vector>

struct ProjectSessionTab {
    std::optional<QString> path; // standardized path of the file
    qsizetype selectionLocation = 0;
    qsizetype selectionLength = 0;
    double scrollY = 0;
    std::optional<QString> unsavedText; // the whole text when modified

    bool operator==(const ProjectSessionTab&) const = default;
};

struct ProjectEditorSession {
    int activeTabIndex = 0; // into `tabs`
    std::vector<ProjectSessionTab> tabs;

    bool operator==(const ProjectEditorSession&) const = default;
};
