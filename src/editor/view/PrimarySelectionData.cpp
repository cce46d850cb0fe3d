#include "editor/view/PrimarySelectionData.h"

#include "editor/view/TollveraTextView.h"
#include "text/TextStorage.h"

PrimarySelectionData::PrimarySelectionData(TollveraTextView* view)
    : view(view)
{
}

QStringList PrimarySelectionData::formats() const
{
    return {QStringLiteral("text/plain")};
}

bool PrimarySelectionData::hasFormat(const QString& mimeType) const
{
    return mimeType == QLatin1String("text/plain");
}

// The view's selection as it is now: what the user sees selected is what a
// middle click pastes. Nothing once the view is gone.
QVariant PrimarySelectionData::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (!view || !hasFormat(mimeType))
        return QMimeData::retrieveData(mimeType, type);
    const TextStorage* storage = view->textStorage();
    return storage ? storage->textIn(view->selectedRange()) : QString();
}
