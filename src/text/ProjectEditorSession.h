// What a project file remembers of one editor pane: its tabs in order, with
// each tab's file (none for an untitled buffer), selection and vertical
// scroll position, the whole text of a document with unsaved changes (with
// the file's date and size as the editor last read it, so that a file changed
// while the project was closed is noticed), and which tab was shown. Plain
// values; the project store writes and reads them.
#pragma once

#include "text/Utf8.h"

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

struct ProjectSessionTab {
    std::optional<QString> path; // standardized path of the file
    qsizetype selectionLocation = 0;
    qsizetype selectionLength = 0;
    double scrollY = 0;
    std::optional<QString> unsavedText; // the whole text when modified
    // With unsaved text only: the file's modification time (nanoseconds since
    // the epoch) and size in bytes as the editor last read or wrote it; none
    // when unknown.
    std::optional<qint64> diskDate;
    std::optional<qint64> diskSize;
    // With unsaved text only: the file's invalid bytes the text kept (at its
    // replacement characters), so that a restore never takes them from the
    // file as it is then; none when not stored (an older file).
    std::optional<std::vector<Utf8InvalidSequence>> unsavedInvalidBytes;
    // The edit journal of the document's unsaved text and the number of its
    // last record that `unsavedText` holds. A large journalled text may be
    // stored by its journal alone (no unsavedText): the journal rebuilds it.
    std::optional<QString> journalID;
    std::optional<qint64> journalSequence;

    bool operator==(const ProjectSessionTab&) const = default;
};

struct ProjectEditorSession {
    int activeTabIndex = 0; // into `tabs`
    std::vector<ProjectSessionTab> tabs;

    bool operator==(const ProjectEditorSession&) const = default;
};
