// The row of tab titles; see EditorTabStrip.h.
#include "editor/EditorTabStrip.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QToolButton>

// Builds an empty row with margins and spacing, then adds a trailing stretch as its only item, so
// the tab buttons inserted later stay packed at the left.
EditorTabStrip::EditorTabStrip(QWidget* parent)
    : QScrollArea(parent)
    , row(new QWidget)
    , layout(new QHBoxLayout(row))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->setSpacing(4);
    // Buttons are later inserted at their own index, which is always before this stretch, so the
    // stretch stays the last item of the layout.
    layout->addStretch(1);
    setWidget(row);
}

void EditorTabStrip::setColors(
    const QColor& background, const QColor& foreground, const QColor& activeBackground)
{
    // The second selector reaches the row, which Qt places inside the scroll area's viewport
    // widget, so the whole strip takes the background colour.
    setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: %1; }"
                       "QToolButton { color: %2; border: none; padding: 3px 8px; border-radius: 4px; }"
                       "QToolButton:checked { background: %3; }")
            .arg(background.name(), foreground.name(), activeBackground.name()));
}

void EditorTabStrip::setTabs(const QStringList& titles, int activeIndex)
{
    currentTitles = titles;
    // Buttons are only ever removed from or added at the end, so each remaining button keeps the
    // index its click handler captured.
    while (buttons.size() > titles.size())
        delete buttons.takeLast();
    while (buttons.size() < titles.size()) {
        auto* button = new QToolButton(row);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        const int index = int(buttons.size());
        // Captures the button's index at creation; a button at position i always emits
        // tabClicked(i).
        connect(button, &QToolButton::clicked, this, [this, index] { emit tabClicked(index); });
        layout->insertWidget(index, button);
        buttons.append(button);
    }
    for (int i = 0; i < titles.size(); ++i) {
        buttons[i]->setText(titles[i]);
        // A hidden button keeps its slot, so button indices still line up with tab indices.
        buttons[i]->setVisible(!titles[i].isEmpty());
        buttons[i]->setChecked(i == activeIndex);
    }
    // An activeIndex out of range, such as -1, leaves every button unchecked and scrolls nothing.
    if (activeIndex >= 0 && activeIndex < buttons.size())
        ensureWidgetVisible(buttons[activeIndex], 8, 0);
}

QStringList EditorTabStrip::titles() const
{
    return currentTitles;
}

QToolButton* EditorTabStrip::buttonForTab(int index) const
{
    return index >= 0 && index < buttons.size() ? buttons[index] : nullptr;
}
