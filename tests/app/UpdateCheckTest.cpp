// The update check: reading the feed, and a check that runs without
// blocking, with a timeout, against a network stand-in (never the network).
#include "app/UpdateCheck.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTimer>

namespace
{

// compareVersions gives an optional order, -1, 0 or 1, and no value when either side does not
// parse. "1.9" vs "1.10" gives -1 because 9 < 10 as numbers, not as text. "2" is padded to "2.0",
// so the two are equal. A letter, an empty string or a negative part gives no value.
TEST(UpdateFeed, VersionsCompareByNumberAndMissingPartsCountAsZero)
{
    const struct {
        const char* first;
        const char* second;
        std::optional<int> order;
    } cases[] = {
        {"1.9", "1.10", -1},
        {"2.0", "2", 0},
        {"1.0.1", "1.0", 1},
        {"0.1.0", "0.1.0", 0},
        {"1.x", "1.0", std::nullopt},
        {"", "1.0", std::nullopt},
        {"1.-1", "1.0", std::nullopt},
    };
    // Each case streams both inputs with its failure, so a failing pair can be told apart from the
    // others.
    for (const auto& c : cases)
        EXPECT_EQ(compareVersions(QString::fromLatin1(c.first), QString::fromLatin1(c.second)), c.order)
            << c.first << " vs " << c.second;
}

TEST(UpdateFeed, ANewerVersionOffersOnlyAnHttpsPage)
{
    const UpdateCheckResult same = evaluateUpdateFeed(R"({"version": "1.2"})", QStringLiteral("1.2.0"));
    EXPECT_EQ(same.kind, UpdateCheckResult::Kind::upToDate);

    const UpdateCheckResult newer = evaluateUpdateFeed(
        R"({"version": "1.3", "url": "https://example.org/get"})", QStringLiteral("1.2"));
    EXPECT_EQ(newer.kind, UpdateCheckResult::Kind::updateAvailable);
    EXPECT_EQ(newer.latestVersion, QStringLiteral("1.3"));
    EXPECT_EQ(newer.downloadPage, QUrl(QStringLiteral("https://example.org/get")));

    // An http, file or javascript link, or an empty one, still gives a newer version, but the page
    // offered falls back to productWebsiteURL().
    for (const char* link : {"http://example.org/get", "file:///tmp/x.sh", "javascript:alert(1)", ""}) {
        const QByteArray feed = QByteArray(R"({"version": "9", "url": ")") + link + "\"}";
        EXPECT_EQ(evaluateUpdateFeed(feed, QStringLiteral("1")).downloadPage, productWebsiteURL()) << link;
    }

    // A feed that is empty, not a JSON object, has a numeric version, has a version that is not a
    // number, or is not JSON at all yields failed rather than upToDate.
    for (const char* feed : {"", "[1]", "{\"version\": 3}", "{\"version\": \"soon\"}", "<html>"})
        EXPECT_EQ(evaluateUpdateFeed(feed, QStringLiteral("1.0")).kind, UpdateCheckResult::Kind::failed)
            << feed;
}

// A reply that hands over fixed bytes (or an error) once the event loop runs.
class CannedReply : public QNetworkReply
{
public:
    CannedReply(const QNetworkRequest& request, QByteArray body, NetworkError failure)
        : data(std::move(body))
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::GetOperation);
        // Unbuffered makes QIODevice reads reach readData directly, so the offset below is the
        // only read position.
        open(ReadOnly | Unbuffered);
        // The zero-delay timer delays the error and finished until the event loop turns, so
        // whoever gets the reply from get() can connect to it first.
        QTimer::singleShot(0, this, [this, failure] {
            if (failure != NoError)
                setError(failure, QStringLiteral("canned failure"));
            emit downloadProgress(data.size(), data.size());
            setFinished(true);
            emit finished();
        });
    }
    void abort() override { }
    // Counts the canned bytes not yet read plus whatever QIODevice itself still holds.
    qint64 bytesAvailable() const override { return data.size() - offset + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* buffer, qint64 max) override
    {
        // The count is clamped to what is left, so it becomes 0 once the body has been read in
        // full.
        const qint64 count = std::min(max, qint64(data.size()) - offset);
        std::memcpy(buffer, data.constData() + offset, size_t(count));
        offset += count;
        return count;
    }

private:
    QByteArray data;
    qint64 offset = 0;
};

class CannedNetwork : public QNetworkAccessManager
{
public:
    QByteArray body;
    QNetworkReply::NetworkError failure = QNetworkReply::NoError;
    QList<QNetworkRequest> requests;

protected:
    // The reply copies the body and failure as they are at request time, so a test can change them
    // between two checks to shape the next answer.
    QNetworkReply* createRequest(Operation, const QNetworkRequest& request, QIODevice*) override
    {
        requests.append(request);
        return new CannedReply(request, body, failure);
    }
};

TEST(UpdateCheck, RunsInTheBackgroundWithATimeoutAndOneCheckAtATime)
{
    AppUpdater updater;
    ASSERT_TRUE(updater.isStarted());
    CannedNetwork network;
    network.body = R"({"version": "999.0", "url": "https://example.org/new"})";
    updater.setNetworkAccessManager(&network);
    QSignalSpy finished(&updater, &AppUpdater::checkFinished);

    updater.checkForUpdates();
    // The second call comes while the first reply has not finished, so one request being recorded
    // shows that it was dropped.
    updater.checkForUpdates(); // ignored: one is running
    EXPECT_TRUE(updater.isChecking());
    // checkForUpdates has already returned, yet nothing is finished, because the canned reply only
    // ends on a later event-loop turn.
    EXPECT_TRUE(finished.isEmpty()); // nothing waited for the answer
    ASSERT_EQ(network.requests.size(), 1);
    EXPECT_EQ(network.requests.first().url(), updateFeedURL());
    EXPECT_EQ(network.requests.first().transferTimeout(), AppUpdater::kTransferTimeoutMs);
    EXPECT_EQ(network.requests.first().url().scheme(), QStringLiteral("https"));

    // QSignalSpy::wait spins the event loop, which lets the reply's deferred timer fire.
    ASSERT_TRUE(finished.wait(30000));
    const auto result = finished.first().first().value<UpdateCheckResult>();
    EXPECT_EQ(result.kind, UpdateCheckResult::Kind::updateAvailable);
    EXPECT_FALSE(updater.isChecking());
}

TEST(UpdateCheck, AFailedOrOversizedAnswerIsReportedAsAFailure)
{
    AppUpdater updater;
    CannedNetwork network;
    updater.setNetworkAccessManager(&network);
    QSignalSpy finished(&updater, &AppUpdater::checkFinished);

    network.failure = QNetworkReply::OperationCanceledError; // what a transfer timeout gives
    updater.checkForUpdates();
    ASSERT_TRUE(finished.wait(30000));
    auto result = finished.takeFirst().first().value<UpdateCheckResult>();
    EXPECT_EQ(result.kind, UpdateCheckResult::Kind::failed);
    EXPECT_EQ(result.message, QStringLiteral("The update server did not answer in time."));

    network.failure = QNetworkReply::NoError;
    // The body is ten bytes over the limit, made of spaces, so it would not parse either way.
    network.body = QByteArray(AppUpdater::kMaxFeedBytes + 10, ' ');
    updater.checkForUpdates();
    ASSERT_TRUE(finished.wait(30000));
    result = finished.takeFirst().first().value<UpdateCheckResult>();
    EXPECT_EQ(result.kind, UpdateCheckResult::Kind::failed);
}

TEST(UpdateCheck, UnderATestHostTheUpdaterDoesNotStart)
{
    // The variable only needs to be set, here to an empty value, while the updater is constructed.
    qputenv("XCTestConfigurationFilePath", "");
    AppUpdater updater;
    // Removed straight away so that later tests see a normal environment; the updater still
    // reports that it is not started, so the choice is fixed when it is constructed.
    qunsetenv("XCTestConfigurationFilePath");
    CannedNetwork network;
    updater.setNetworkAccessManager(&network);
    updater.checkForUpdates();
    EXPECT_FALSE(updater.isStarted());
    EXPECT_TRUE(network.requests.isEmpty());
}

} // namespace
