// The update check behind "Check for Updates...": fetches a small JSON
// feed from the product's web site and says whether a newer version exists.
// It never downloads or runs anything; a newer version is offered as a link
// to its web page. The request runs asynchronously with a transfer timeout,
// so a slow or silent server never blocks the application.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;
#include <QNetworkReply>

// The product's web page (Help > Website) and its update feed.
QUrl productWebsiteURL();
QUrl updateFeedURL();

struct UpdateCheckResult {
    enum class Kind { upToDate, updateAvailable, failed };
    Kind kind = Kind::failed;
    QString latestVersion; // updateAvailable
    QUrl downloadPage; // updateAvailable: an https page to open, never a file to run
    QString message; // failed: what went wrong, for the user
};

// Compares dotted version numbers ("1.10" > "1.9"); missing parts count as 0.
// None when either text is not a dotted number.
std::optional<int> compareVersions(const QString& first, const QString& second);

// Reads the feed ({"version": "1.2.0", "url": "https://..."}) against the
// running version. A download page that is not https is replaced by the
// product's web page.
UpdateCheckResult evaluateUpdateFeed(const QByteArray& feed, const QString& currentVersion);

Q_DECLARE_METATYPE(UpdateCheckResult)

class AppUpdater : public QObject
{
    Q_OBJECT

public:
    // The updater of the process, created (and started) on first use.
    static AppUpdater& shared();

    // Started unless the environment holds "XCTestConfigurationFilePath"
    // (a test host), in which case every check does nothing.
    AppUpdater();

    bool isStarted() const { return started; }
    bool isChecking() const { return reply != nullptr; }

    // Starts one check; does nothing while one is running or when not started.
    void checkForUpdates();

    // Tests hand in a manager that answers without a network.
    void setNetworkAccessManager(QNetworkAccessManager* manager);

    static constexpr int kTransferTimeoutMs = 15000;
    static constexpr qint64 kMaxFeedBytes = 64 * 1024;

signals:
    void checkFinished(const UpdateCheckResult& result);

private:
    void replyFinished();

    bool started = false;
    bool feedTooLarge = false;
    QNetworkAccessManager* network = nullptr;
    QPointer<QNetworkReply> reply;
};
