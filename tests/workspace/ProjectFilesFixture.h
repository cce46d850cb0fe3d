// A scratch project folder for the enumeration, search and replace tests.
#pragma once

#include "../support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <ostream>

class ProjectFilesFixture : public ::testing::Test
{
protected:
    // Joins with a single '/' so that relative may name nested paths such as "p/a.txt" under the
    // scratch folder.
    QString path(const QString& relative) const { return folder.path() + QLatin1Char('/') + relative; }
    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(path(relative)); }
    void write(const QString& relative, const QByteArray& bytes = "x\n") const
    {
        // ASSERT_TRUE inside a helper only returns from write, so a test that goes on after a
        // failed write sees the file missing rather than stopping there.
        ASSERT_TRUE(testsupport::writeFile(path(relative), bytes)) << relative.toStdString();
    }
    void makeFolder(const QString& relative) const { ASSERT_TRUE(QDir().mkpath(path(relative))); }
    QByteArray read(const QString& relative) const { return testsupport::readFile(path(relative)); }

    // The listed URLs as paths relative to the scratch folder.
    QStringList relative(const QList<QUrl>& urls) const
    {
        QStringList paths;
        const QString prefix = folder.path() + QLatin1Char('/');
        for (const QUrl& u : urls) {
            const QString p = u.toLocalFile();
            // A URL outside the scratch folder keeps its full local path, so a stray result shows
            // up plainly in a failing comparison.
            paths.append(p.startsWith(prefix) ? p.mid(prefix.size()) : p);
        }
        return paths;
    }

    // Each test gets its own fresh folder, and QTemporaryDir removes it with its contents when the
    // fixture is destroyed.
    QTemporaryDir folder;
};
