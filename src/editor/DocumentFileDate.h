// File modification dates as the editor compares them: nanosecond file times
// from stat, and "changed outside" meaning later by more than 0.001 s, so
// that file systems that round times do not look like outside changes.
#pragma once

#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

using FileDate = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// The modification date of the file at `path` (symbolic links followed);
// none when it cannot be read (missing file, no permission).
std::optional<FileDate> fileModificationDate(const QString& path);
std::optional<FileDate> fileModificationDate(const QUrl& url);

// Whether `current` is later than `known` by more than 0.001 s.
bool isLaterBeyondTolerance(FileDate current, FileDate known);
