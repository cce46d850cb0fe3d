// The editor's logging categories, for field reports about its background
// work: saves, auto-saves, the file watchers, session restore, git and the
// terminal's child process. All are off by default (nothing is printed); turn
// them on with QT_LOGGING_RULES, e.g. QT_LOGGING_RULES="tollvera.*=true", or
// one of them with "tollvera.save=true". Each logs one line as a job starts,
// finishes, fails or is cancelled.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSave)      // "tollvera.save": writing a document to its file
Q_DECLARE_LOGGING_CATEGORY(lcAutoSave)  // "tollvera.autosave": project and window-state auto-save
Q_DECLARE_LOGGING_CATEGORY(lcWatcher)   // "tollvera.watcher": the project tree's and folders' watchers
Q_DECLARE_LOGGING_CATEGORY(lcSession)   // "tollvera.session": restoring a project or window state
Q_DECLARE_LOGGING_CATEGORY(lcGit)       // "tollvera.git": git runs for line marks
Q_DECLARE_LOGGING_CATEGORY(lcTerminal)  // "tollvera.terminal": the terminal's child process
