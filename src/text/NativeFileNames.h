// File names as the system keeps them, bytes, inside QString paths. Linux
// file names need not be UTF-8; a path listed from disk keeps every byte
// that is not part of a well-formed UTF-8 sequence as a lone surrogate
// U+DC80..U+DCFF, which maps back to exactly that byte. Such paths survive
// QUrl::fromLocalFile and toLocalFile unchanged, so they can travel as URLs,
// but Qt's own file classes would encode them wrongly: the system calls
// take nativeFileName of them, and the user sees displayFileName.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The bytes of a name or path as the system reads them into a path string.
QString fileNameFromNative(QByteArrayView bytes);
// The bytes the system knows a name or path by.
QByteArray nativeFileName(const QString& name);
// Whether the path holds bytes that are not UTF-8 (Qt's file classes cannot
// reach it).
bool hasNonUtf8Bytes(const QString& name);
// The name as shown: each such byte is a replacement character.
QString displayFileName(const QString& name);
