// The temporary files a save writes beside its target. Their names are
// short whatever the target's (a name of 255 bytes can be saved: the
// temporary never grows past the folder's limit) and tell which file they
// belong to, by a hash of its name, so that what a killed save left behind
// can be found and removed at that file's next save. While a save writes
// its temporary it holds a lock on it: a temporary still locked belongs to
// a save that is running (in this process or another) and is left alone.
#pragma once

#include <QByteArray>

// The mkostemp template of a save's temporary for `target` (a native path):
// "<folder>/.tollvera-save-<16 hex digits>-XXXXXX".
QByteArray saveTemporaryTemplate(const QByteArray& target);

// The template of the copy of a file's old bytes kept while it is written
// in place; never removed by removeLeftoverSaveTemporaries (when the write
// could not be undone it holds the only copy of the old text).
QByteArray inPlaceBackupTemplate(const QByteArray& target);

// Removes the save temporaries of `target` that no running save holds:
// regular files whose whole name is the template's with six letters or
// digits in place of the X's. Nothing else in the folder is touched.
// Returns how many were removed.
int removeLeftoverSaveTemporaries(const QByteArray& target);
