// The "Line:" prompt: a one-line number field that reads and checks a line
// number and reports it; moving the caret and hiding the prompt are the
// window's work.
#pragma once

#include <QWidget>

#include <optional>

class QLineEdit;

class GotoLineBar : public QWidget
{
    Q_OBJECT

public:
    explicit GotoLineBar(QWidget* parent = nullptr);

    // Shows the prompt with its previous number selected, so typing
    // replaces it.
    void showPrompt();
    // The line number typed: trimmed, an optional sign and ASCII digits only,
    // within 64 bits, at least 1; nothing otherwise.
    static std::optional<qint64> parseLineNumber(const QString& text);

    QLineEdit* const lineField;

signals:
    void goToLineRequested(qint64 line);
    void hideRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void submit();
};
