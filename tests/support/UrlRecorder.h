// A stand-in for the desktop's browser, for tests that open links.
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace testsupport
{

// While it lives, QDesktopServices hands it the URLs of `schemes` instead of
// starting a browser; it keeps them, in order, in `opened`.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    explicit UrlRecorder(const QStringList& schemes = {QStringLiteral("https"), QStringLiteral("http")});
    ~UrlRecorder() override;

    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }

private:
    QStringList schemes;
};

} // namespace testsupport
