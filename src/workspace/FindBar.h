// The window's find bar: a Find row (query, toggles, Find, close), a Replace
// row and a Location row, shown one, two or three at a time by mode. Its
// fields are one-line editor panes. The bar holds no search logic: buttons
// and keys go to its delegate, which reads the fields and toggles when it
// acts; showing and hiding the bar are the workspace's work. Escape hides it
// from its fields and, while it shows, from the window's editors.
#pragma once

#include "editor/pane/CodeEditorViewDelegate.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class CodeEditorView;
class FindBar;
class PreferencesStore;
class QKeyEvent;
class QLabel;
class QPushButton;
class QToolButton;
class TollveraTextView;

class FindBarDelegate
{
public:
    virtual ~FindBarDelegate() = default;

    // Find button; Return or keypad Enter in any field.
    virtual void findBarFindNext(FindBar* bar) = 0;
    // Replace button.
    virtual void findBarReplaceNext(FindBar* bar) = 0;
    // Replace All button.
    virtual void findBarReplaceAll(FindBar* bar) = 0;
    // Close button; Escape in any field.
    virtual void hideFindBar() = 0;
};

class FindBar : public QWidget
{
    Q_OBJECT

public:
    explicit FindBar(PreferencesStore& preferences, QWidget* parent = nullptr);

    // Not owned; the workspace outlives its bar (or clears this first).
    FindBarDelegate* delegate = nullptr;

    FindBarMode mode() const { return barMode; }
    // Sets the mode and shows its rows: the Replace row outside mode find,
    // the Location row in the project mode only, the Replace button outside
    // the project mode. Visibility and height of the bar stay the caller's.
    void setMode(FindBarMode mode);
    // The bar's height with the rows of `mode`: n rows of 26 points, 4
    // apart, inset 6 above and below (38, 68 or 98), with taller rows when
    // the fields' font needs them.
    int heightForMode(FindBarMode mode) const;
    int rowHeight() const;

    // The fields' texts and the toggles, as the delegate reads them.
    QString query() const;
    QString replacement() const;
    QString location() const;
    void setLocation(const QString& text);
    bool isRegularExpression() const;
    bool isCaseSensitive() const;

    // Focuses the Find field and selects its text.
    void focusQueryField();

    // Re-colours the bar and applies the store's settings to its fields.
    void applyTheme(PreferencesStore& preferences);
    // The three fields' key interceptor; true when the bar took the key.
    bool handleFieldKey(QKeyEvent* event);
    // Moves the focus to the next or previous field of a visible row.
    void moveFocus(bool forward);
    // Escape without modifiers typed in `view` (an editor's text view) asks
    // the delegate to hide the bar, as in the bar's own fields, unless the
    // view's completion list takes it. The bar watches the view only while
    // it shows; hidden, it costs the view's keys nothing.
    void hideOnEscapeIn(TollveraTextView* view);

    void setVisible(bool visible) override;

    CodeEditorView* const queryEditor;
    CodeEditorView* const replacementEditor;
    CodeEditorView* const locationEditor;
    QLabel* const findLabel;
    QLabel* const replaceLabel;
    QLabel* const locationLabel;
    QToolButton* const regexButton;
    QToolButton* const caseButton;
    QPushButton* const findButton;
    QPushButton* const replaceButton;
    QPushButton* const replaceAllButton;
    QToolButton* const closeButton;
    QWidget* const replaceRow;
    QWidget* const locationRow;

public slots:
    void findNext();
    void replaceNext();
    void replaceAll();
    void dismiss();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitRowsToFields();
    void watchEscapeViews(bool watch);

    FindBarMode barMode = FindBarMode::find;
    QWidget* findRow = nullptr;
    QList<QPointer<TollveraTextView>> escapeViews;
};
