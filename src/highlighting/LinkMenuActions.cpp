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
    // A null action, or one whose data holds anything other than a QUrl, yields nothing, so both
    // menu handlers ignore it.
    if (!item || item->data().typeId() != QMetaType::QUrl)
        return std::nullopt;
    const QUrl url = item->data().toUrl();
    // A URL that parsed but is invalid or empty is turned away as well, so openUrl and the
    // clipboard never see it.
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

QList<QAction*> linkMenuItems(const QUrl& url, QObject* parent)
{
    auto* open = new QAction(QStringLiteral("Open Link"), parent);
    open->setData(url);
    // The action is the connection's context, so the connection ends with the action. The URL is
    // read from its data when the action fires, not captured here.
    QObject::connect(open, &QAction::triggered, open, [open] { openLinkFromMenuItem(open); });
    auto* copy = new QAction(QStringLiteral("Copy Link"), parent);
    copy->setData(url);
    QObject::connect(copy, &QAction::triggered, copy, [copy] { copyLinkFromMenuItem(copy); });
    return {open, copy};
}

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
    // The whole clipboard content is cleared first, so only the text version of the URL remains on
    // it.
    clipboard->clear();
    // As written: percent-escapes such as "%20" stay escaped, so the copied
    // text is a working address again.
    clipboard->setText(url->toString(QUrl::EncodeSpaces));
}
