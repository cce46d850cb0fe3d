// Link menu actions; see LinkMenuActions.h.
#include "highlighting/LinkMenuActions.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include <optional>

namespace
{

std::optional<QUrl> urlOf(const QAction* item)
{
    if (!item || item->data().typeId() != QMetaType::QUrl)
        return std::nullopt;
    const QUrl url = item->data().toUrl();
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

void openLinkFromMenuItem(const QAction* item)
{
    if (const std::optional<QUrl> url = urlOf(item))
        QDesktopServices::openUrl(*url);
}

void copyLinkFromMenuItem(const QAction* item)
{
    const std::optional<QUrl> url = urlOf(item);
    if (!url)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // As written: percent-escapes such as "%20" stay escaped, so the copied
    // text is a working address again.
    clipboard->setText(url->toString(QUrl::EncodeSpaces));
}
