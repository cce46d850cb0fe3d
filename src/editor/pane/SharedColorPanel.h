// The one colour dialog of the process, shared by every editor pane: a
// non-modal QColorDialog without alpha that reports every colour change as
// it happens. Only the pane that opened it last receives its changes (its
// "target"); every pane may watch for it closing.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>

#include <functional>

class QColorDialog;

class SharedColorPanel : public QObject
{
    Q_OBJECT

public:
    static SharedColorPanel& instance();

    // The dialog, created on first use.
    QColorDialog* dialog();
    bool isVisible() const;

    // `receiver` gets every colour change from now on, until the target is
    // cleared, replaced or `receiver` is destroyed.
    void setTarget(QObject* receiver, std::function<void(const QColor&)> action);
    void clearTarget();
    QObject* target() const { return targetObject; }

    // Shows the dialog (non-modal) and brings it to the front.
    void showPanel();

signals:
    // The dialog is about to close (hidden by its window's close button,
    // Escape, or its owner).
    void willClose();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SharedColorPanel() = default;
    void colorChanged(const QColor& color);

    QPointer<QColorDialog> panel;
    QPointer<QObject> targetObject;
    std::function<void(const QColor&)> targetAction;
};
