// Reading and writing settings and mode files. Reading is strict UTF-8: a
// file with ill-formed bytes is reported as such instead of being decoded
// with replacement characters, so it can never be written back damaged.
// Writing is atomic.
#pragma once

#include <QString>

#include <optional>

struct TextFileRead {
    enum class Status { Ok, Unreadable, IllFormed };

    Status status = Status::Unreadable;
    QString text; // the decoded text when Ok
    QString error; // a readable reason otherwise
    // For ill-formed text, the place of the first ill-formed byte (from 1;
    // columns count bytes, as the CSON reader's do).
    int line = 0;
    int column = 0;

    bool ok() const { return status == Status::Ok; }
};

// Reads `path` as UTF-8. A leading byte-order mark is dropped unless
// `keepByteOrderMark` is set (the upgrade keeps it so the file keeps it).
TextFileRead readUtf8File(const QString& path, bool keepByteOrderMark = false);

// Replaces the file at `path` with `text` as UTF-8, atomically. Returns an
// empty string on success, else a readable reason.
QString writeUtf8FileAtomically(const QString& path, const QString& text);

// The resource `name`.cson in `subfolder` of the application's resources,
// else at their top; nothing when neither exists.
std::optional<QString> bundledResourcePath(const QString& name, const QString& subfolder);
