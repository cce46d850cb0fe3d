// Links and colour literals in a real pane: Ctrl-click opens a link only in
// plain-text tabs, the context menu offers it, and a "#RRGGBB" literal is
// edited through the shared colour dialog.
#include "EditorPaneFixture.h"
#include "editor/pane/EditorTab.h"

#include "editor/pane/SharedColorPanel.h"
#include "highlighting/LinkMenuActions.h"
#include "support/UrlRecorder.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

namespace
{

// Each test opens files through paneWithFile and clicks at character indexes, and every URL the
// pane asks to open lands in recorder.opened, so the tests count opened links there.
class LinksAndColorsPaneTest : public EditorPaneTest
{
protected:
    // SharedColorPanel::instance() is one object used by every test, so its dialog is hidden after
    // each test and does not stay visible into the next one.
    void TearDown() override { SharedColorPanel::instance().dialog()->hide(); }

    // Focus is given to the text view so that the clicks and key presses the tests send reach it.
    std::unique_ptr<CodeEditorView> paneWithFile(const QString& name, const QString& text)
    {
        auto pane = makePane();
        pane->openFile(urlOf(writeFile(name, text.toUtf8())));
        pane->textView()->setFocus();
        return pane;
    }

    // The point is one pixel right of the caret rectangle's left edge at its vertical centre, so
    // the click resolves to `index` itself. The dereference assumes the index has a rectangle.
    static void click(CodeEditorView& pane, qsizetype index, Qt::KeyboardModifiers modifiers)
    {
        const QRectF rect = *pane.textView()->cursorRect(index);
        QTest::mouseClick(pane.textView()->viewport(), Qt::LeftButton, modifiers,
            QPoint(int(rect.left()) + 1, int(rect.center().y())));
    }

    testsupport::UrlRecorder recorder;
};

TEST_F(LinksAndColorsPaneTest, CtrlClickOpensLinksOnlyInPlainTextTabs)
{
    // "see " takes indexes 0 to 3, so the URL starts at 4 and index 10 falls inside it; index 33
    // is the "w" of "now". The expected URL keeps the parentheses but not the trailing full stop.
    const QString text = QStringLiteral("see https://example.org/a_(b). now\n");
    auto plain = paneWithFile(QStringLiteral("notes.txt"), text);
    click(*plain, 10, Qt::ControlModifier);
    ASSERT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(recorder.opened.front(), QUrl(QStringLiteral("https://example.org/a_(b)")));
    // A Ctrl-click that opens a link adds no secondary cursor.
    EXPECT_TRUE(plain->activeTab().secondaryCursorLocations.empty());
    // Away from the link the click places a cursor instead.
    click(*plain, 33, Qt::ControlModifier);
    EXPECT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(plain->activeTab().secondaryCursorLocations, (std::vector<qsizetype> {33}));

    // The same text in a .py tab has no clickable links, so the Ctrl-click adds a cursor at 10
    // instead.
    auto python = paneWithFile(QStringLiteral("script.py"), text);
    click(*python, 10, Qt::ControlModifier);
    EXPECT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(python->activeTab().secondaryCursorLocations, (std::vector<qsizetype> {10}));

    // Marking the plain-text tab as search results turns off both finding and opening the link at
    // the same index.
    plain->activeTab().isSearchResults = true;
    EXPECT_FALSE(plain->linkURLAtIndex(10));
    EXPECT_FALSE(plain->openLinkAtIndex(10));
}

TEST_F(LinksAndColorsPaneTest, ContextMenuLinkItemsOpenAndCopyTheLink)
{
    // The URL starts at index 2 on the second line; the comma after it is not part of the link.
    auto pane
        = paneWithFile(QStringLiteral("notes.txt"), QStringLiteral("x\nhttp://a.example/p%20q?q=1, y\n"));
    QMenu menu;
    menu.addAction(QStringLiteral("Open URL"));
    menu.addAction(QStringLiteral("Copy"));
    pane->insertLinkMenuItems(menu, 0); // no link on the first line
    ASSERT_EQ(menu.actions().size(), 2);

    // Index 5 is inside the URL. The menu then reads Open Link, Copy Link, a separator and Copy,
    // so the earlier "Open URL" item no longer appears.
    pane->insertLinkMenuItems(menu, 5);
    const QList<QAction*> actions = menu.actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Open Link"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Copy Link"));
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->text(), QStringLiteral("Copy"));

    actions[0]->trigger();
    ASSERT_EQ(recorder.opened.size(), 1);
    // The percent escape is kept as written in the text.
    EXPECT_EQ(recorder.opened.front(), QUrl(QStringLiteral("http://a.example/p%20q?q=1")));
    actions[1]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("http://a.example/p%20q?q=1"));

    // An item that holds no URL does nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    QAction empty(QStringLiteral("Copy Link"));
    // The data is a plain string, not a URL, so both menu handlers leave the clipboard holding
    // "kept" and open nothing.
    empty.setData(QStringLiteral("http://not.a.url.object"));
    copyLinkFromMenuItem(&empty);
    openLinkFromMenuItem(&empty);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    EXPECT_EQ(recorder.opened.size(), 1);
}

TEST_F(LinksAndColorsPaneTest, TheColourDialogRewritesTheLiteralAsOneUndoableEdit)
{
    // "a { color: " is 11 characters, so the quote is at 11, "#" is at 12, and the literal
    // "#12ab9F" spans 7 characters.
    auto pane = paneWithFile(QStringLiteral("style.css"), QStringLiteral("a { color: \"#12ab9F\"; }\n"));
    // This cursor is expected to be cleared once the dialog opens.
    pane->setSecondaryCursorLocations({5});
    // A Super-click on the opening quote opens the dialog for the literal.
    click(*pane, 11, Qt::MetaModifier);
    SharedColorPanel& panel = SharedColorPanel::instance();
    ASSERT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.dialog()->currentColor(), QColor(0x12, 0xAB, 0x9F));
    EXPECT_FALSE(panel.dialog()->testOption(QColorDialog::ShowAlphaChannel));
    // The replacement range covers "#" and its six digits and leaves out both quotes; the text
    // view selects the same range.
    EXPECT_EQ(pane->colorPanelReplacementRange(), (TextRange {12, 7}));
    EXPECT_EQ(pane->textView()->selectedRange(), (TextRange {12, 7}));
    EXPECT_TRUE(pane->activeTab().secondaryCursorLocations.empty());
    EXPECT_TRUE(pane->activeDocument().undoStack().empty()); // opening wrote nothing

    // The new colour is written in upper-case hex over the same 7 characters and makes one undo
    // entry. Undo brings back the original mixed-case text.
    panel.dialog()->setCurrentColor(Qt::red);
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("a { color: \"#FF0000\"; }\n"));
    EXPECT_EQ(pane->textView()->selectedRange(), (TextRange {12, 7}));
    EXPECT_EQ(pane->activeDocument().undoStack().size(), 1u);
    pane->undo();
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("a { color: \"#12ab9F\"; }\n"));

    // Typing over the literal unbinds the dialog at its next change.
    pane->textView()->setSelectedRange({12, 7});
    QTest::keyClicks(pane->textView(), QStringLiteral("blue"));
    panel.dialog()->setCurrentColor(Qt::green);
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("a { color: \"blue\"; }\n"));
    EXPECT_FALSE(pane->colorPanelReplacementRange());
    EXPECT_TRUE(panel.isVisible());
}

TEST_F(LinksAndColorsPaneTest, ARightClickOnALiteralOpensTheDialogInsteadOfTheMenu)
{
    // The literal "#abcdef" starts at index 2, so index 4 is inside it.
    auto pane = paneWithFile(QStringLiteral("c.css"), QStringLiteral("x #abcdef\n"));
    // Should a menu open after all, it must not block the test.
    QTimer::singleShot(2000, [] {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    });
    const QRectF rect = *pane->textView()->cursorRect(4);
    const QPoint point(int(rect.left()) + 1, int(rect.center().y()));
    // The context-menu event is sent straight to the viewport at the point of index 4, as a
    // right-click there would send it.
    QContextMenuEvent event(
        QContextMenuEvent::Mouse, point, pane->textView()->viewport()->mapToGlobal(point), Qt::NoModifier);
    QApplication::sendEvent(pane->textView()->viewport(), &event);
    EXPECT_TRUE(SharedColorPanel::instance().isVisible());
    EXPECT_EQ(pane->colorPanelReplacementRange(), (TextRange {2, 7}));
}

TEST_F(LinksAndColorsPaneTest, ClosingTheDialogEndsTheBindingAndTheLastPaneWins)
{
    auto first = paneWithFile(QStringLiteral("one.css"), QStringLiteral("#000000\n"));
    auto second = paneWithFile(QStringLiteral("two.css"), QStringLiteral("#ffffff\n"));
    // Index 3 is inside the first literal. Index 7 is just past the end of the second literal, and
    // that still counts as touching it.
    ASSERT_TRUE(first->editColorLiteralAtIndex(3));
    ASSERT_TRUE(second->editColorLiteralAtIndex(7));
    SharedColorPanel& panel = SharedColorPanel::instance();
    // Only the pane bound last receives the colour; the first file is left unchanged.
    panel.dialog()->setCurrentColor(QColor(1, 2, 3));
    EXPECT_EQ(first->textView()->string(), QStringLiteral("#000000\n"));
    EXPECT_EQ(second->textView()->string(), QStringLiteral("#010203\n"));

    // Hiding the dialog drops the binding in both panes, so a later colour change writes nothing.
    panel.dialog()->hide();
    EXPECT_FALSE(first->colorPanelReplacementRange());
    EXPECT_FALSE(second->colorPanelReplacementRange());
    panel.dialog()->setCurrentColor(QColor(9, 9, 9));
    EXPECT_EQ(second->textView()->string(), QStringLiteral("#010203\n"));
    // An index that touches no literal opens nothing.
    EXPECT_FALSE(first->editColorLiteralAtIndex(8));
}

TEST_F(LinksAndColorsPaneTest, AChangeAfterATabSwitchWritesIntoNoOtherFile)
{
    auto pane = paneWithFile(QStringLiteral("one.css"), QStringLiteral("#000000\n"));
    pane->openFile(urlOf(writeFile(QStringLiteral("two.css"), "#ffffff\n")));
    pane->selectTab(0);
    // The binding is made while tab 0 is shown. After switching to tab 1, the colour change writes
    // into neither file and the binding is cleared.
    ASSERT_TRUE(pane->editColorLiteralAtIndex(0));
    pane->selectTab(1);
    SharedColorPanel::instance().dialog()->setCurrentColor(QColor(1, 2, 3));
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("#ffffff\n"));
    EXPECT_EQ(pane->tabs()[0]->document()->textStorage().text().toString(), QStringLiteral("#000000\n"));
    EXPECT_FALSE(pane->colorPanelReplacementRange());
}

} // namespace
