// A benchmark's own home and XDG folders: no benchmark may read or touch the
// real user's settings or state.
#pragma once

#include <QDir>
#include <QString>
#include <QtGlobal>

// Points HOME and the XDG folders at fresh folders below `root`.
inline void usePrivateFolders(const QString& root)
{
    for (const char* variable :
        {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QString folder = QDir(root).filePath(QString::fromLatin1(variable));
        QDir().mkpath(folder);
        qputenv(variable, folder.toLocal8Bit());
    }
}
