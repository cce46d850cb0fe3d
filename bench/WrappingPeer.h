// QPlainTextEdit as the long-line benchmarks set it beside the editor: the
// same default preferences (private folders of its own), the editor's font,
// wrapping at its width, a window of the given size, its caret held still,
// holding a file's text and the focus.
#pragma once

#include "PrivateFolders.h"
#include "settings/FontSizes.h"
#include "settings/PreferencesStore.h"

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QSize>
#include <QTemporaryDir>
#include <QTextOption>

#include <cstdlib>
#include <memory>

// `wrap`: where rows may break. On a line with no place to break a word
// (one word of megabytes) QTextOption::WrapAnywhere lays the same rows as
// the default, which first looks for a word boundary through the rest of
// the line for every row and so takes time quadratic in its length.
inline std::shared_ptr<QPlainTextEdit> wrappingPeer(
    const QString& path, QSize size, QTextOption::WrapMode wrap = QTextOption::WrapAtWordBoundaryOrAnywhere)
{
    QApplication::setCursorFlashTime(0);
    static QTemporaryDir folders;
    usePrivateFolders(folders.path());
    PreferencesStore& preferences = PreferencesStore::shared();
    preferences.loadAtLaunch();
    auto edit = std::make_shared<QPlainTextEdit>();
    edit->setFont(monospacedFontNamed(preferences.editorFontName, preferences.editorFontSize));
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit->setWordWrapMode(wrap);
    edit->resize(size);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    edit->setPlainText(QString::fromUtf8(file.readAll()));
    edit->setFocus();
    return edit;
}
