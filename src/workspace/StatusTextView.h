// The status line: one line of text at the bottom of the window, right-aligned.
// An over-long text that names a path loses the middle of that path to an
// ellipsis, so that what it says of the path stays; any other loses its
// beginning. A text that ends with a reason (what follows its last ": ")
// too wide for the line on its own shows the start of that reason, cut at
// its end: the start is what a reader needs of it, and a translated reason
// can be long. Every workspace operation reports by replacing the whole text;
// it stays until the next. A notice (a failure, what a restore did with
// unsaved edits) stays a few seconds against the statuses that every key
// brings, which show once it ends.
#pragma once

#include <QColor>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <optional>

class StatusTextView : public QWidget
{
    Q_OBJECT

public:
    explicit StatusTextView(QWidget* parent = nullptr);

    // How long a notice stays against routine statuses.
    static constexpr int kNoticeMilliseconds = 4000;

    QString text() const { return statusText; }
    // Shows `text` at once, ending any notice.
    void setText(const QString& text);
    // Shows `text` at once and holds it as a notice.
    void showNotice(const QString& text);
    // Shows `text`, or after the notice held now ends.
    void setRoutineText(const QString& text);
    bool holdsNotice() const;
    // The notice's time is up (its timer calls this): the latest routine
    // text shows.
    void endNotice();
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
    QTimer* noticeTimer = nullptr;
    std::optional<QString> afterNotice;
};
