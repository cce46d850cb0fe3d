// Every thread the editor starts and names, in one table, and the threads
// that Qt and the system libraries it loads start under names of their own.
// Each place that names a thread takes its name from here, a test compares
// the threads of a running window with both tables, and docs/THREADING.md
// lists the same names, so `ps -T` shows nothing a reader cannot look up.
#pragma once

#include <array>
#include <string_view>

namespace workers::threads
{

// The queues, pools and threads of the editor. Linux shows each without
// the "TollveraCode." prefix (workers::threadName).
inline constexpr char kBackground[] = "TollveraCode.Background";
inline constexpr char kRelease[] = "TollveraCode.Release";
inline constexpr char kDocumentSave[] = "TollveraCode.DocumentSave";
inline constexpr char kEditJournal[] = "TollveraCode.EditJournal";
inline constexpr char kJournalHash[] = "TollveraCode.JournalHash";
inline constexpr char kProjectAutoSave[] = "TollveraCode.ProjectAutoSave";
inline constexpr char kGitLineDiff[] = "TollveraCode.GitLineDiff";
inline constexpr char kFileIndex[] = "TollveraCode.FileIndex";
inline constexpr char kFileWords[] = "TollveraCode.FileWords";
inline constexpr char kProjectFiles[] = "TollveraCode.ProjectFiles";
inline constexpr char kProjectSearch[] = "TollveraCode.ProjectSearch";
inline constexpr char kFind[] = "TollveraCode.Find";
inline constexpr char kTreeWatcher[] = "TollveraCode.TreeWatcher";
inline constexpr char kPTYReaper[] = "TollveraCode.PTYReaper";

struct NamedThread {
    std::string_view name;
    // Started outside Workers.h's queues and pools, and why.
    std::string_view startedOutsideWorkers;
};

inline constexpr std::array<NamedThread, 14> kNamed = {{
    {kBackground, {}},
    {kRelease, {}},
    {kDocumentSave, {}},
    {kEditJournal, {}},
    {kJournalHash, "a std::thread fed the pieces of a file as it is read; its owner joins it"},
    {kProjectAutoSave, {}},
    {kGitLineDiff, {}},
    {kFileIndex, {}},
    {kFileWords, {}},
    {kProjectFiles, "the folder walk's helpers: std::threads started as folders wait, joined by the walk"},
    {kProjectSearch, "the folder walk's helpers: std::threads started as folders wait, joined by the walk"},
    {kFind, {}},
    {kTreeWatcher, "a QThread with an event loop that listens to inotify for the watcher's life"},
    {kPTYReaper, "a detached std::thread that may wait for a child as long as it lives"},
}};

// Threads named by Qt and by the libraries it loads, as Linux shows them.
inline constexpr std::array<std::string_view, 6> kForeign = {
    "Thread (pooled)", // QThreadPool::globalInstance()
    "QXcbEventQueue", // the X11 platform's event reader
    "QDBusConnection", // Qt's session bus connection
    "QFileInfoGather", // Qt's file dialogs and completers
    "gmain", // GLib's main context
    "gdbus", // GLib's bus connection
};

} // namespace workers::threads
