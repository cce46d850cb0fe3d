// The process-wide notification hub: one signal per notification the
// application posts, so that any object can observe without knowing the
// poster. Lives on the GUI thread.
#pragma once

#include <QObject>

class NotificationHub : public QObject
{
    Q_OBJECT

public:
    // The one hub of the process, created on first use.
    static NotificationHub& instance();

signals:
    // TollveraPreferencesDidReload: the settings were reloaded while running.
    void preferencesDidReload();

    // TollveraEditorDocumentDidChange: an editor document changed. `document`
    // is the EditorDocument, `source` the pane that posted (null when none),
    // `needsStyling` whether the shared text changed without its colours
    // being re-applied.
    void editorDocumentDidChange(QObject* document, QObject* source, bool needsStyling);

private:
    NotificationHub() = default;
};
