// The shared colour dialog; see SharedColorPanel.h.
#include "editor/pane/SharedColorPanel.h"

#include <QColorDialog>
#include <QEvent>

SharedColorPanel& SharedColorPanel::instance()
{
    // Allocated once without a parent and never deleted, so the one instance lives until the
    // process exits.
    static SharedColorPanel* shared = new SharedColorPanel;
    return *shared;
}

QColorDialog* SharedColorPanel::dialog()
{
    // Created lazily. The QPointer becomes null if the dialog is destroyed, and a new one is then
    // built on the next call.
    if (panel)
        return panel;
    panel = new QColorDialog;
    // Closing only hides the dialog, so the same one and its settings are reused by the next pane.
    panel->setAttribute(Qt::WA_DeleteOnClose, false);
    panel->setModal(false);
    // The portal's or desktop's own dialog reports no continuous changes.
    panel->setOption(QColorDialog::DontUseNativeDialog, true);
    panel->setOption(QColorDialog::ShowAlphaChannel, false);
    panel->setOption(QColorDialog::NoButtons, true);
    panel->setWindowTitle(QStringLiteral("Colors"));
    // The filter turns the dialog's Hide events into willClose.
    panel->installEventFilter(this);
    connect(panel, &QColorDialog::currentColorChanged, this, &SharedColorPanel::colorChanged);
    return panel;
}

bool SharedColorPanel::isVisible() const
{
    return panel && panel->isVisible();
}

void SharedColorPanel::setTarget(QObject* receiver, std::function<void(const QColor&)> action)
{
    targetObject = receiver;
    // A null receiver also drops the action, so no callback is kept without a target.
    targetAction = receiver ? std::move(action) : nullptr;
}

void SharedColorPanel::clearTarget()
{
    setTarget(nullptr, nullptr);
}

void SharedColorPanel::showPanel()
{
    QColorDialog* shown = dialog();
    shown->show();
    shown->raise();
    shown->activateWindow();
}

bool SharedColorPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == panel && event->type() == QEvent::Hide)
        emit willClose();
    // The event is never consumed here; the base filter decides.
    return QObject::eventFilter(watched, event);
}

void SharedColorPanel::colorChanged(const QColor& color)
{
    // The target's QPointer turns null once the receiver is destroyed, so its action is not called
    // after that.
    if (targetObject && targetAction)
        targetAction(color);
}
