// A plain row of tab titles above an editor pane's text; a click on a title
// selects that tab. The pristine "No File" tab shows no title.
#pragma once

#include <QColor>
#include <QList>
#include <QScrollArea>
#include <QStringList>

class QHBoxLayout;
class QToolButton;

class EditorTabStrip : public QScrollArea
{
    Q_OBJECT

public:
    explicit EditorTabStrip(QWidget* parent = nullptr);

    // One entry per tab, in order; an empty title hides that tab.
    void setTabs(const QStringList& titles, int activeIndex);
    QStringList titles() const;
    QToolButton* buttonForTab(int index) const;
    void setColors(const QColor& background, const QColor& foreground, const QColor& activeBackground);

signals:
    void tabClicked(int index);

private:
    QWidget* row;
    QHBoxLayout* layout;
    QList<QToolButton*> buttons;
    QStringList currentTitles;
};
