// Writing and reading project files (".tollveracode"): the model of
// TollveraProject.h as CSON text, one line per block so that the file stays
// readable and diffable. Stateless; both operations run on the GUI thread.
#pragma once

#include "project/TollveraProject.h"

#include <QString>
#include <QStringView>

#include <optional>

// The two ways a readable project file can be wrong.
enum class ProjectStoreError {
    Unparseable, // not CSON, or its top level is not a dictionary
    MissingFolders, // no "folders" list of strings
};

// "The project file could not be parsed" / "The project file has no folders list".
QString projectStoreErrorDescription(ProjectStoreError error);

struct ProjectSaveResult {
    bool ok = false;
    QString errorDescription; // the file system's reason when not ok
};

struct ProjectLoadResult {
    std::optional<TollveraProject> project; // none on failure
    // Set when the text was read but is not a project; a file that cannot be
    // read (or is not UTF-8) leaves it unset and gives only the description.
    std::optional<ProjectStoreError> error;
    QString errorDescription; // readable reason on failure

    bool ok() const { return project.has_value(); }
};

class ProjectStore
{
public:
    // The project's text, as save writes it.
    static QString serialize(const TollveraProject& project);

    // Writes the project to `path` as UTF-8, atomically: a failed write
    // leaves an existing file as it was.
    static ProjectSaveResult save(const TollveraProject& project, const QString& path);

    // Reads a project file. Only an unreadable file, text that is not
    // UTF-8, text that is not a CSON dictionary and a missing folders list
    // fail; every other malformed part reads as empty or default values.
    static ProjectLoadResult load(const QString& path);
    // The model from project text (the part of load after reading).
    static ProjectLoadResult parse(const QString& text);

    // A CSON string literal: backslash, quote, CR, LF and tab escaped by
    // name, other control characters as \u00XX, everything else as is.
    static QString quoteCSONString(QStringView text);
};
