// Dragging tabs: the private token, reordering within a strip, moving a tab
// to another pane (the document stays shared), the drop gap, and drags that
// are not this process's current tab drag.
#include "EditorPaneFixture.h"
#include "editor/pane/EditorTab.h"

#include "editor/pane/TabDragRecord.h"
#include "editor/pane/EditorTabStrip.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QUuid>

namespace
{

// Fixture for the tab drag tests, adding helpers that open files, read tab titles, pick points on
// a pane's strip and send drag events.
class PaneTabDragTest : public EditorPaneTest
{
protected:
    // Writes a file whose text is its own name, so "a.txt" holds "a.txt", then opens it; the tab's
    // title and its text both equal `name`.
    void open(CodeEditorView& pane, const char* name)
    {
        pane.openFile(urlOf(writeFile(QString::fromLatin1(name), name)));
    }
    // Tab titles in strip order; a modified tab's title ends in "*", as the later expectations
    // show.
    static QStringList names(const CodeEditorView& pane)
    {
        QStringList list;
        for (const auto& tab : pane.tabs())
            list.append(editorTabTitle(*tab));
        return list;
    }
    // A point of the pane's strip right of every tab, and one left of all.
    static QPoint stripEnd(CodeEditorView& pane)
    {
        // Four pixels inside the strip's right edge at y 12, mapped into pane coordinates because
        // the drag events go to the pane, not to the strip.
        return pane.tabStrip()->mapTo(&pane, QPoint(pane.tabStrip()->width() - 4, 12));
    }
    static QPoint stripStart(CodeEditorView& pane) { return pane.tabStrip()->mapTo(&pane, QPoint(2, 12)); }

    // Sends drag enter then drop; whether each was accepted.
    static std::pair<bool, bool> dragAndDrop(CodeEditorView& target, const QMimeData& data, QPoint at)
    {
        // No drag move event is sent between enter and drop, so the drop alone has to settle where
        // the tab goes.
        QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &enter);
        const bool entered = enter.isAccepted();
        QDropEvent drop(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &drop);
        return {entered, drop.isAccepted()};
    }
    // Deferred deletions are flushed before other posted events, so tab views removed by an
    // earlier step are gone before the strip's geometry is used again.
    static void settle()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
};

TEST_F(PaneTabDragTest, TokenIsARandomUuidAndOnlyTheCurrentOneCounts)
{
    auto pane = makePane();
    // A fresh pane holds only its pristine tab, which gives no token.
    EXPECT_EQ(pane->tabOperations().makeDragToken(0), std::nullopt); // the pristine tab
    open(*pane, "a.txt");
    const std::optional<QString> first = pane->tabOperations().makeDragToken(0);
    ASSERT_TRUE(first);
    EXPECT_FALSE(QUuid::fromString(*first).isNull());
    std::unique_ptr<QMimeData> stale(makeEditorTabMimeData(*first));
    // A second token for the same tab replaces the first, so mime data built from the first no
    // longer resolves to a dragged tab.
    const std::optional<QString> second = pane->tabOperations().makeDragToken(0);
    ASSERT_TRUE(second);
    EXPECT_NE(*first, *second);
    std::unique_ptr<QMimeData> current(makeEditorTabMimeData(*second));

    EXPECT_FALSE(draggedEditorTab(stale.get()));
    ASSERT_TRUE(draggedEditorTab(current.get()));
    EXPECT_EQ(draggedEditorTab(current.get())->source, pane.get());
    QMimeData text;
    text.setText(*second); // the token as plain text is no tab drag
    EXPECT_FALSE(draggedEditorTab(&text));
    // With one tab, index 1 is out of range and gives no token.
    EXPECT_EQ(pane->tabOperations().makeDragToken(1), std::nullopt);
}

TEST_F(PaneTabDragTest, DroppingWithinAStripReordersAndKeepsTheActiveTab)
{
    auto pane = makePane();
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        open(*pane, name);
    // Tab 0 is made active so that the dragged tab is not the active one.
    pane->selectTab(0);
    settle();
    const std::shared_ptr<EditorTab> active = pane->tabs()[0];

    // Dragging b.txt (index 1) to the strip's end gives a, c, b; the active tab is compared as the
    // same object because indices shift around it.
    std::unique_ptr<QMimeData> data(makeEditorTabMimeData(*pane->tabOperations().makeDragToken(1)));
    const auto [entered, dropped] = dragAndDrop(*pane, *data, stripEnd(*pane));
    EXPECT_TRUE(entered);
    EXPECT_TRUE(dropped);
    EXPECT_EQ(names(*pane), (QStringList {"a.txt", "c.txt", "b.txt"}));
    EXPECT_EQ(pane->tabs()[size_t(pane->activeTabIndex())], active);
    // After a drop the current drag record is cleared and the gap in the strip is removed.
    EXPECT_FALSE(currentDraggedEditorTab());
    EXPECT_EQ(pane->tabStrip()->placeholder(), nullptr);

    // Dropping a tab back onto its own place changes nothing.
    settle();
    // Index 2 is now b.txt, already last, so dropping it at the end keeps the order.
    std::unique_ptr<QMimeData> again(makeEditorTabMimeData(*pane->tabOperations().makeDragToken(2)));
    EXPECT_TRUE(dragAndDrop(*pane, *again, stripEnd(*pane)).second);
    EXPECT_EQ(names(*pane), (QStringList {"a.txt", "c.txt", "b.txt"}));
}

TEST_F(PaneTabDragTest, DroppingOnAnotherPaneMovesTheTabAndKeepsItsSharedDocument)
{
    auto source = makePane();
    auto target = makePane();
    auto third = makePane();
    open(*source, "a.txt");
    // The third pane opens the same file, so its tab shares the document that the moving tab
    // holds.
    open(*third, "a.txt");
    open(*target, "b.txt");
    open(*target, "c.txt");
    // This selection is set in the source pane before the drag and must come out in the target
    // pane.
    source->textView()->setSelectedRange({1, 1});
    settle();
    const std::shared_ptr<EditorTab> moving = source->tabs()[0];

    std::unique_ptr<QMimeData> data(makeEditorTabMimeData(*source->tabOperations().makeDragToken(0)));
    // Dropped left of every tab, so the moved tab lands at index 0 and becomes active.
    EXPECT_TRUE(dragAndDrop(*target, *data, stripStart(*target)).second);
    EXPECT_EQ(names(*target), (QStringList {"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(target->tabs()[0], moving); // the very tab object
    EXPECT_EQ(target->activeTabIndex(), 0);
    EXPECT_EQ(target->textView()->selectedRange(), (TextRange {1, 1}));
    // The emptied source pane falls back to one pristine untitled tab.
    EXPECT_TRUE(source->hasOnlyPristineUntitledTab());
    EXPECT_EQ(target->tabs()[0]->document(), third->tabs()[0]->document());

    // Typing in the moved tab shows in the other pane's tab on that document.
    target->textView()->setSelectedRange({0, 0});
    target->textView()->insertText(QStringLiteral(">"));
    EXPECT_EQ(third->textView()->string(), QStringLiteral(">a.txt"));
    EXPECT_EQ(third->tabStrip()->titles(), QStringList {QStringLiteral("a.txt*")});

    // A tab dropped on a pane that holds only a pristine tab replaces it.
    settle();
    // Index 2 of the target is c.txt; the source holds only its pristine tab, so c.txt replaces it
    // instead of being added beside it.
    std::unique_ptr<QMimeData> back(makeEditorTabMimeData(*target->tabOperations().makeDragToken(2)));
    EXPECT_TRUE(dragAndDrop(*source, *back, stripEnd(*source)).second);
    EXPECT_EQ(names(*source), QStringList {QStringLiteral("c.txt")});
    EXPECT_EQ(names(*target), (QStringList {"a.txt*", "b.txt"}));
}

TEST_F(PaneTabDragTest, ATabDroppedOnTheTextMovesToItsPane)
{
    auto source = makePane();
    auto target = makePane();
    open(*source, "a.txt");
    open(*source, "b.txt");
    open(*target, "c.txt");
    settle();
    std::unique_ptr<QMimeData> data(makeEditorTabMimeData(*source->tabOperations().makeDragToken(0)));
    // The events go to the text view's viewport, in its own coordinates, not to the pane.
    QWidget* text = target->textView()->viewport();
    QDragEnterEvent enter(QPoint(40, 40), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(text, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(40, 40), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(text, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The place in the strip follows the pointer's x: right of c.txt here.
    EXPECT_EQ(names(*target), (QStringList {"c.txt", "a.txt"}));
    EXPECT_EQ(target->activeTabIndex(), 1);
    EXPECT_EQ(names(*source), QStringList {QStringLiteral("b.txt")});
}

TEST_F(PaneTabDragTest, ForeignAndStaleDragsAreRefused)
{
    auto source = makePane();
    auto target = makePane();
    open(*source, "a.txt");
    open(*target, "b.txt");

    QMimeData foreign;
    // The mime type is the tab type, but the UUID is not the current token, so both enter and drop
    // are refused.
    foreign.setData(QString::fromLatin1(kEditorTabMimeType), QUuid::createUuid().toString().toUtf8());
    EXPECT_EQ(dragAndDrop(*target, foreign, stripEnd(*target)), std::make_pair(false, false));

    std::unique_ptr<QMimeData> data(makeEditorTabMimeData(*source->tabOperations().makeDragToken(0)));
    // The pane list of the delegate is narrowed to the target, so the token's source can no longer
    // be found; the drop is refused and the target keeps its one tab.
    source.reset(); // the source pane went while dragging
    delegate.editors = {target.get()};
    EXPECT_EQ(dragAndDrop(*target, *data, stripEnd(*target)), std::make_pair(false, false));
    EXPECT_EQ(names(*target), QStringList {QStringLiteral("b.txt")});
}

TEST_F(PaneTabDragTest, HoverShowsAGapThatFollowsThePointerAndGoesOnLeave)
{
    auto pane = makePane();
    for (const char* name : {"a.txt", "b.txt"})
        open(*pane, name);
    settle();
    std::unique_ptr<QMimeData> data(makeEditorTabMimeData(*pane->tabOperations().makeDragToken(0)));
    // Entering at the strip's end puts the gap after both tabs, at position 2.
    QDragEnterEvent enter(stripEnd(*pane), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pane.get(), &enter);
    ASSERT_NE(pane->tabStrip()->placeholder(), nullptr);
    EXPECT_EQ(pane->tabStrip()->placeholder()->width(), 80); // no hidden source view
    EXPECT_EQ(pane->tabStrip()->placeholderPosition(), 2);

    // Moving to the strip's start moves the gap to position 0.
    QDragMoveEvent move(stripStart(*pane), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pane.get(), &move);
    EXPECT_TRUE(move.isAccepted());
    EXPECT_EQ(pane->tabStrip()->placeholderPosition(), 0);

    // Leaving removes the gap and resets its position to -1.
    QDragLeaveEvent leave;
    QApplication::sendEvent(pane.get(), &leave);
    EXPECT_EQ(pane->tabStrip()->placeholder(), nullptr);
    EXPECT_EQ(pane->tabStrip()->placeholderPosition(), -1);

    // A drag that ends without a drop shows the hidden source view again.
    EditorTabView* view = pane->tabStrip()->tabViewForTab(0);
    // The view is hidden as a drag source; ending the session with false, meaning no drop, must
    // show it again and clear the drag record.
    pane->tabOperations().hideDragSourceTabView(view);
    ASSERT_TRUE(view->isHidden());
    pane->tabOperations().tabDragSessionEnded(false);
    EXPECT_FALSE(view->isHidden());
    EXPECT_FALSE(currentDraggedEditorTab());
}

TEST_F(PaneTabDragTest, WheelScrollsTheStripSidewaysWithinItsEnds)
{
    auto pane = makePane();
    // Twelve long names make the strip wider than its view, so the horizontal bar has a range.
    for (int i = 0; i < 12; ++i)
        open(*pane, QStringLiteral("a-rather-long-file-name-%1.txt").arg(i).toLatin1().constData());
    settle();
    QScrollBar* bar = pane->tabStrip()->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(100);
    // One notch down (y delta -120) moves the bar from 100 to 116: vertical wheel turns scroll the
    // strip sideways.
    QWheelEvent wheel(QPointF(10, 10), QPointF(), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(pane->tabStrip()->viewport(), &wheel);
    EXPECT_EQ(bar->value(), 116);
    // A very large upward delta stops at the bar's minimum, 0, rather than going past it.
    QWheelEvent far(QPointF(10, 10), QPointF(), QPoint(), QPoint(0, 120 * 100), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(pane->tabStrip()->viewport(), &far);
    EXPECT_EQ(bar->value(), 0);
}

} // namespace
