// Reading a text file for the editor: the whole file, decoded as UTF-8 so
// that opening never fails on the encoding (see Utf8.h). A leading byte-order
// mark is not part of the text (nothing can be typed before it, no caret
// stands in front of it); the result says it was there, so that saving puts
// it back first.
#pragma once

#include "text/DocumentFileDate.h"
#include "text/Utf8.h"

#include <QFile>
#include <QString>

#include <functional>
#include <optional>

struct FileReadResult {
    std::optional<Utf8DecodedText> contents; // none on failure
    QString errorDescription; // the system's reason when there are no contents
    bool hasByteOrderMark = false; // the file starts with EF BB BF
    // The file that was read, stamped before reading: a change made while it
    // was read shows as a change on disk later, never the other way round.
    std::optional<FileStamp> stamp;
};

// Takes a leading U+FEFF off decoded text, moving the positions of its kept
// sequences and line starts with it; whether there was one.
bool removeByteOrderMark(Utf8DecodedText& decoded);

// `observeBytes`, when given, sees every byte read, in order (a caller
// hashing the file as it is read, so that it is read once).
FileReadResult readDocumentText(
    const QString& path, const std::function<void(QByteArrayView)>& observeBytes = {});

// Opens `path` for reading into `file`, or says why not in
// `errorDescription`. Only regular files (or links to them) are opened: a
// pipe would block the open until some writer comes, a device may never
// end. A path holding bytes that are not UTF-8 is opened by those bytes.
bool openForReading(const QString& path, QFile& file, QString& errorDescription);
