// Reading a text file for the editor: the whole file, decoded as UTF-8 so
// that opening never fails on the encoding (see Utf8.h).
#pragma once

#include "editor/Utf8.h"

#include <QString>

#include <optional>

struct FileReadResult {
    std::optional<Utf8DecodedText> contents; // none on failure
    QString errorDescription; // the system's reason when there are no contents
};

FileReadResult readDocumentText(const QString& path);
