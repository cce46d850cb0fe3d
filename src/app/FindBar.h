// The window's find bar: a Find row (query, toggles, search buttons, close)
// and a Replace row shown in the find-and-replace mode. It holds no search
// logic: it reports what the user asked for, and the window reads the
// fields and toggles at the moment it acts.
#pragma once

#include "editor/CodeEditorViewDelegate.h"

#include <QWidget>

class QLineEdit;
class QPushButton;
class QToolButton;

class FindBar : public QWidget
{
    Q_OBJECT

public:
    explicit FindBar(QWidget* parent = nullptr);

    FindBarMode mode() const { return barMode; }
    // Shows the bar in `mode` (the project mode shows the two in-editor
    // rows), focuses the Find field and selects its text.
    void showInMode(FindBarMode mode);

    QString query() const;
    QString replacement() const;
    bool isRegex() const;
    bool isCaseSensitive() const;

    QLineEdit* const queryField;
    QLineEdit* const replacementField;
    QToolButton* const regexButton;
    QToolButton* const caseButton;
    QPushButton* const findButton;
    QPushButton* const replaceButton;
    QPushButton* const replaceAllButton;
    QToolButton* const closeButton;

signals:
    void findNextRequested();
    void replaceNextRequested();
    void replaceAllRequested();
    void hideRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void moveFocus(bool forward);

    FindBarMode barMode = FindBarMode::find;
    QWidget* replaceRow;
};
