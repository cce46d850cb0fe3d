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
    // A question the user did not ask for, about a tab (its file changed on
    // disk): it may open while the user types. No key answers it: the keys
    // typed while it is open go on to where the user was typing in the
    // window (else to `typingTarget`, the tab's text), and only a click on a
    // button answers. The first button is the answer when the question goes
    // away unanswered. An asker that answers at once asks it as any alert.
    virtual int askUnpromptedAlert(QWidget* parent, QWidget* typingTarget, const QString& message,
        const QString& informativeText, const QStringList& buttons)
    {
        (void)typingTarget;
        return askAlert(parent, message, informativeText, buttons);
    }
    // A file to save to, the name field preset to `suggestedName`; none when
    // cancelled.
    virtual std::optional<QUrl> askSaveURL(QWidget* parent, const QString& suggestedName, const QUrl& current)
        = 0;
};

std::shared_ptr<PaneDialogs> standardPaneDialogs();
