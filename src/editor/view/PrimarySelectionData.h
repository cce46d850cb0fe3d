// What a text view hands the X11 primary selection: not a copy of the
// selected text but a promise of it, read from the view when another program
// asks for it (as the platform's own text fields do). Selecting half of a
// large file with Shift+Ctrl+End, or extending that selection key by key,
// then copies nothing on the GUI thread until somebody pastes.
#pragma once

#include <QMimeData>
#include <QPointer>

class TollveraTextView;

class PrimarySelectionData : public QMimeData
{
public:
    explicit PrimarySelectionData(TollveraTextView* view);

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QPointer<TollveraTextView> view;
};
