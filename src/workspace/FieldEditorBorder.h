// The one-line fields of the find bar, the line prompt and quick open: editor
// panes built as field editors, with the pane's key bindings, and a rounded
// border drawn over the field so that the text view keeps its whole height.
#pragma once

#include <QColor>
#include <QWidget>

class CodeEditorView;
class PreferencesStore;

// A field editor with its own key-binding table and a border, as high as
// fieldEditorHeight(); the caller installs the key interceptor.
CodeEditorView* makeFieldEditor(PreferencesStore& preferences, QWidget* parent);

// 24 points, or more when a line of the field's font and the text insets
// need more (a point-sized font is larger on this platform than the sizes
// of the bars assume).
int fieldEditorHeight(const CodeEditorView* field);

// Re-colours a field made by makeFieldEditor and fits its height to the
// font: the store's settings through applyPreferences, the border in the
// theme's gutter colour at half opacity, and `outside` (the host's
// background) in the rounded-off corners.
void applyFieldEditorTheme(CodeEditorView* field, PreferencesStore& preferences, const QColor& outside);

// Paints a 1-point border with 4-point corners over its parent field,
// following the field's size; clicks pass through to the field.
class FieldEditorBorder : public QWidget
{
    Q_OBJECT

public:
    explicit FieldEditorBorder(QWidget* field);

    QColor borderColor;
    QColor outsideColor;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
