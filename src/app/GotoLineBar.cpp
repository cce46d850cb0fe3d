// The "Line:" prompt; see GotoLineBar.h.
#include "app/GotoLineBar.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

GotoLineBar::GotoLineBar(QWidget* parent)
    : QWidget(parent)
    , lineField(new QLineEdit(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);
    layout->addWidget(new QLabel(QStringLiteral("Line:"), this));
    layout->addWidget(lineField);
    layout->addStretch(1);
    lineField->setFixedWidth(120);
    // Return and Escape in the field are handled by eventFilter.
    lineField->installEventFilter(this);
}

void GotoLineBar::showPrompt()
{
    show();
    lineField->setFocus();
    lineField->selectAll();
}

std::optional<qint64> GotoLineBar::parseLineNumber(const QString& text)
{
    const QString trimmed = text.trimmed();
    qsizetype digitsStart = 0;
    // One leading sign is allowed. A lone sign, such as "+", leaves no digits and gives nothing.
    if (trimmed.startsWith(QLatin1Char('+')) || trimmed.startsWith(QLatin1Char('-')))
        digitsStart = 1;
    if (trimmed.size() == digitsStart)
        return std::nullopt;
    // Checked by hand so that only ASCII digits pass. For example, "12a" or "1 2" give nothing.
    for (qsizetype i = digitsStart; i < trimmed.size(); ++i) {
        if (trimmed[i] < QLatin1Char('0') || trimmed[i] > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 number = trimmed.toLongLong(&ok, 10);
    // A value past 64 bits fails the conversion. A minus sign or zero fails the lower bound, so
    // "-5" and "0" give nothing, while "+12" gives 12.
    if (!ok || number < 1)
        return std::nullopt;
    return number;
}

void GotoLineBar::submit()
{
    // Anything but a line number leaves the prompt open as it is.
    if (const std::optional<qint64> line = parseLineNumber(lineField->text()))
        emit goToLineRequested(*line);
}

bool GotoLineBar::eventFilter(QObject* watched, QEvent* event)
{
    // Other watched objects and non-key events get the default handling.
    if (watched != lineField || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // With any modifier other than keypad, the field handles the key itself.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        submit();
        return true;
    case Qt::Key_Escape:
        emit hideRequested();
        return true;
    default:
        return false;
    }
}
