// The file URLs of a listing: made as QUrl::fromLocalFile makes them, at a
// fraction of its cost, by the walking threads as they list each folder or
// over every core once the list is known. Internal to the listing.
#pragma once

#include "workspace/ProjectFileWalk.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <vector>

namespace projectfiles
{

// File URLs as QUrl::fromLocalFile makes them, for absolute paths, at a
// fraction of its cost: it escapes "%" through a string matcher it builds
// for every path and checks the scheme of each URL anew, which took half of
// a listing's time. A path without "%" is the same in the form setPath
// parses, so it is set as it is on a copy of one "file" URL; a path with
// "%" or a host ("//") goes the long way.
class LocalFileUrls
{
public:
    LocalFileUrls() { file.setScheme(QStringLiteral("file")); }
    QUrl operator()(const QString& path) const
    {
        if (!path.startsWith(u'/') || path.startsWith(u"//") || path.contains(u'%'))
            return QUrl::fromLocalFile(path);
        QUrl url = file;
        url.setPath(path, QUrl::TolerantMode);
        return url;
    }

private:
    QUrl file;
};

// The URLs of walked files, in their order, each holding its path string:
// those the walk made (moved out of its folders), else made here.
QList<QUrl> urlsOf(const std::vector<WalkedFile>& files);
// The URLs of paths, in their order.
QList<QUrl> urlsOf(const QStringList& paths);

} // namespace projectfiles
