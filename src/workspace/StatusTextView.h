// The status line: one line of text at the bottom of the window, right-aligned,
// an over-long text losing its beginning to an ellipsis. Every workspace
// operation reports by replacing the whole text; it stays until the next.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class StatusTextView : public QWidget
{
    Q_OBJECT

public:
    explicit StatusTextView(QWidget* parent = nullptr);

    QString text() const { return statusText; }
    void setText(const QString& text);
    QColor textColor() const { return color; }
    void setTextColor(const QColor& textColor);

    QSize sizeHint() const override;
    // The text as drawn in a line `width` wide.
    QString displayedText(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString statusText = QStringLiteral("Ready");
    QColor color;
};
