// The floating "Line:" prompt: a one-line number field that reads and checks
// a line number and hands it to its delegate; moving the caret and hiding
// the prompt are the delegate's work.
#pragma once

#include <QWidget>

#include <optional>

class CodeEditorView;
class GotoLineView;
class PreferencesStore;
class QKeyEvent;
class QLabel;

class GotoLineViewDelegate
{
public:
    virtual ~GotoLineViewDelegate() = default;

    // Return or keypad Enter with a valid number; `line` is at least 1 and
    // may lie beyond the text's last line.
    virtual void goToLine(GotoLineView* view, qint64 line) = 0;
    // Escape.
    virtual void hideGotoLine(GotoLineView* view) = 0;
};

class GotoLineView : public QWidget
{
    Q_OBJECT

public:
    explicit GotoLineView(PreferencesStore& preferences, QWidget* parent = nullptr);

    // Not owned; the workspace outlives its prompt (or clears this first).
    GotoLineViewDelegate* delegate = nullptr;

    // Unhides the prompt, focuses the field and selects its text, so that
    // typing replaces the previous number.
    void show();
    // Re-colours the prompt and applies the store's settings to its field.
    void applyTheme(PreferencesStore& preferences);
    // The field's key interceptor; true when the prompt took the key.
    bool handleKey(QKeyEvent* event);
    // Hands a valid number to the delegate; anything else leaves the prompt
    // open as it is.
    void submit();

    // The number in `text`: trimmed, an optional sign and ASCII digits only,
    // within 64 bits, at least 1; none otherwise.
    static std::optional<qint64> parseLineNumber(const QString& text);

    CodeEditorView* const lineEditor;
    QLabel* const titleLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};
