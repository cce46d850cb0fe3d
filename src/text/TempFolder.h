// The per-user temporary folder ("TollveraCode" in the system's temporary
// folder) that holds git's comparison files and the project search results.
// Those files carry unsaved text, so the folder must be private to this user:
// it is created with mode 0700 and used only when it is a real folder (not a
// link) owned by this user; otherwise "TollveraCode-<uid>" is tried instead.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tempfolder
{

// The absolute path of the private folder, created when missing; nothing when
// neither name gives a safe folder.
std::optional<QString> privateTemporaryFolder();

// Creates `name` inside the private folder exclusively (never opening a file
// that already exists or following a link), with mode 0600, and writes
// `bytes` into it. Returns the file's path, or nothing on any failure (a
// partly written file is removed).
std::optional<QString> writeExclusiveFile(const QString& name, const QByteArray& bytes);

// Writes `bytes` exclusively to "<prefix><n><suffix>" in the private folder
// (e.g. "find-results-3.txt"), taking the next n after `counter` whose name
// is free and leaving `counter` at it. Nothing on failure.
std::optional<QString> writeNumberedFile(
    const QString& prefix, const QString& suffix, const QByteArray& bytes, int& counter);

} // namespace tempfolder
