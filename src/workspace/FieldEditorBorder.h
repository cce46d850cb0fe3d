// The one-line fields of the find bar, the line prompt and quick open: editor
// panes built as field editors, with the pane's key bindings, and a rounded
// border drawn over the field so that the text view keeps its whole height;
// and the colours and shadow of the bars that hold them.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <initializer_list>

class CodeEditorView;
class QLabel;
class PreferencesStore;
struct EditorTheme;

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

// Colours a bar that holds such fields: its background in the theme's panel
// colour, its own text and that of `labels` in the theme's foreground.
void applyBarColors(QWidget* bar, std::initializer_list<QLabel*> labels, const EditorTheme& theme);

// The soft shadow under a panel that floats over the editors (the line
// prompt, quick open).
void addFloatingPanelShadow(QWidget* panel);
// How many times a shadow was blurred: a panel's size changes draw an
// image blurred once, and blur nothing.
int floatingPanelShadowBlurs();
// The shadow of a panel of `panelSize` (black, at full opacity; the panel
// at the blur radius from each edge) as the panel's shadow draws it, or
// blurred whole from the panel's shape.
QImage floatingPanelShadowImage(QSize panelSize, bool blurredWhole = false);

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
