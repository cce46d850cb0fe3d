// The update check; see UpdateCheck.h.
#include "app/UpdateCheck.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcessEnvironment>
#include <QStringList>

#ifndef TOLLVERA_VERSION
#define TOLLVERA_VERSION "0"
#endif

QUrl productWebsiteURL()
{
    return QUrl(QStringLiteral("https://tollvera.example/apps/code"));
}

QUrl updateFeedURL()
{
    return QUrl(QStringLiteral("https://tollvera.example/apps/code/update.json"));
}

// Returns -1, 0 or 1 as `first` sorts before, equal to or after `second`, or none when either is
// not dot-separated non-negative integers; missing trailing parts count as 0, so "1.2" equals
// "1.2.0", and parts compare as numbers, so "1.10" is after "1.9".
std::optional<int> compareVersions(const QString& first, const QString& second)
{
    const auto parts = [](const QString& text) -> std::optional<QList<qint64>> {
        QList<qint64> numbers;
        for (const QString& part : text.trimmed().split(QLatin1Char('.'))) {
            bool ok = false;
            const qint64 number = part.toLongLong(&ok);
            // An empty part, as in "1..2" or an empty text, fails to parse and makes the whole
            // version unreadable.
            if (!ok || number < 0 || part.startsWith(QLatin1Char('+')))
                return std::nullopt;
            numbers.append(number);
        }
        return numbers;
    };
    const auto a = parts(first);
    const auto b = parts(second);
    if (!a || !b)
        return std::nullopt;
    for (qsizetype i = 0; i < std::max(a->size(), b->size()); ++i) {
        const qint64 x = i < a->size() ? a->at(i) : 0;
        const qint64 y = i < b->size() ? b->at(i) : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

UpdateCheckResult evaluateUpdateFeed(const QByteArray& feed, const QString& currentVersion)
{
    UpdateCheckResult result;
    const QJsonDocument document = QJsonDocument::fromJson(feed);
    const QString latest = document.object().value(QStringLiteral("version")).toString();
    // A feed that is not a JSON object gives an empty version here, which compareVersions rejects.
    const std::optional<int> order = compareVersions(currentVersion, latest);
    if (!document.isObject() || !order) {
        result.message = QStringLiteral("The update information could not be read.");
        return result;
    }
    // A current version equal to or newer than the feed's counts as up to date.
    if (*order >= 0) {
        result.kind = UpdateCheckResult::Kind::upToDate;
        return result;
    }
    result.kind = UpdateCheckResult::Kind::updateAvailable;
    result.latestVersion = latest;
    // Only an absolute https link with a host is offered; anything else falls back to the product
    // website.
    const QUrl page(document.object().value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    result.downloadPage = page.isValid() && page.scheme() == QStringLiteral("https") && !page.host().isEmpty()
        ? page
        : productWebsiteURL();
    return result;
}

AppUpdater& AppUpdater::shared()
{
    static AppUpdater* updater = new AppUpdater; // lives for the whole run
    return *updater;
}

AppUpdater::AppUpdater()
{
    // With this variable in the environment, checkForUpdates never sends a request.
    started
        = !QProcessEnvironment::systemEnvironment().contains(QStringLiteral("XCTestConfigurationFilePath"));
}

void AppUpdater::setNetworkAccessManager(QNetworkAccessManager* manager)
{
    network = manager;
}

void AppUpdater::checkForUpdates()
{
    // A reply still in flight means a check is running; a second call is ignored rather than
    // queued.
    if (!started || reply)
        return;
    // Created on first use, owned by the updater, unless one was set beforehand.
    if (!network)
        network = new QNetworkAccessManager(this);
    QNetworkRequest request(updateFeedURL());
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("TollveraCode/" TOLLVERA_VERSION));
    // Reset for each request, since the flag outlives the reply that set it.
    feedTooLarge = false;
    reply = network->get(request);
    // A feed is a few lines; anything larger is not one.
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        // Aborting ends the reply with OperationCanceledError, the same error a transfer timeout
        // gives; the flag tells the two apart in replyFinished.
        if (reply && received > kMaxFeedBytes) {
            feedTooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, &AppUpdater::replyFinished);
}

void AppUpdater::replyFinished()
{
    // Cleared before anything else so a new check may start even from a checkFinished handler.
    QNetworkReply* finished = reply;
    reply = nullptr;
    if (!finished)
        return;
    finished->deleteLater();
    UpdateCheckResult result;
    // Reading one byte past the limit catches an oversized body even when no progress signal
    // crossed it.
    const QByteArray feed
        = finished->error() == QNetworkReply::NoError ? finished->read(kMaxFeedBytes + 1) : QByteArray();
    // Checked before the cancel error so an aborted oversized feed is not reported as a timeout.
    if (feedTooLarge || feed.size() > kMaxFeedBytes)
        result.message = QStringLiteral("The update information could not be read.");
    else if (finished->error() == QNetworkReply::OperationCanceledError)
        result.message = QStringLiteral("The update server did not answer in time.");
    else if (finished->error() != QNetworkReply::NoError)
        result.message = finished->errorString();
    else
        result = evaluateUpdateFeed(feed, QStringLiteral(TOLLVERA_VERSION));
    emit checkFinished(result);
}
