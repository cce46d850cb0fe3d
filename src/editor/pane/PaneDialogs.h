// The modal questions an editor pane asks: alerts and the save panel. A pane
// holds one asker; the standard one shows QMessageBox and QFileDialog, and
// tests hand the pane an asker that answers at once.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

class QWidget;

class PaneDialogs
{
public:
    virtual ~PaneDialogs() = default;
    // The index of the chosen button; the first button is the default.
    virtual int askAlert(
        QWidget* parent, const QString& message, const QString& informativeText, const QStringList& buttons)
        = 0;
    // A file to save to, the name field preset to `suggestedName`; none when
    // cancelled.
    virtual std::optional<QUrl> askSaveURL(QWidget* parent, const QString& suggestedName, const QUrl& current)
        = 0;
};

std::shared_ptr<PaneDialogs> standardPaneDialogs();
