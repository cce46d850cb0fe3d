// Which language mode colours a document: the mode chosen for it in the
// Language Mode menu when that mode is loaded, else the mode of its file
// (the user's settings files are always CSON; any other file goes by its
// extension).
#pragma once

#include "settings/LanguageMode.h"

#include <QUrl>

class EditorDocument;
class PreferencesStore;

// The loaded "cson" mode; plain text when it is not loaded.
LanguageMode csonLanguageMode(const PreferencesStore& preferences);

// The mode of a file (an empty URL is no file: plain text).
LanguageMode languageModeForFile(const QUrl& url, const PreferencesStore& preferences);

// The document's override when it names plain text or a loaded mode, else
// its file's mode. An override naming a mode that is not loaded stays in
// the document and applies again once the mode is back.
LanguageMode languageModeForDocument(const EditorDocument& document, const PreferencesStore& preferences);
