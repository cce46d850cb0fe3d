#include "text/Logging.h"

// Debug and info messages are off unless a rule turns them on.
Q_LOGGING_CATEGORY(lcSave, "tollvera.save", QtWarningMsg)
Q_LOGGING_CATEGORY(lcAutoSave, "tollvera.autosave", QtWarningMsg)
Q_LOGGING_CATEGORY(lcWatcher, "tollvera.watcher", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSession, "tollvera.session", QtWarningMsg)
Q_LOGGING_CATEGORY(lcGit, "tollvera.git", QtWarningMsg)
Q_LOGGING_CATEGORY(lcTerminal, "tollvera.terminal", QtWarningMsg)
