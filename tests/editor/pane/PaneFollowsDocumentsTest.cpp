// Which documents a pane hears: after every way its tab list changes
// (opening, closing, moving a tab out and in, dragging, resetting,
// restoring), exactly the documents its tabs show, each once.
#include "EditorPaneFixture.h"

#include "editor/pane/EditorTabStrip.h"
#include "editor/pane/TabDragRecord.h"
#include "text/ProjectEditorSession.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include <functional>
#include <map>
#include <memory>
#include <set>

namespace
{

class PaneFollowsDocumentsTest : public EditorPaneTest
{
protected:
    std::unique_ptr<CodeEditorView> makeCountedPane()
    {
        auto pane = makePane();
        pane->setDelegate(&counting);
        counting.editors.push_back(pane.get());
        return pane;
    }

    QUrl file(const char* name) { return urlOf(writeFile(QString::fromLatin1(name), name)); }

    // Every document either pane has shown so far stays alive here, so
    // that one no longer shown can still tell of a change.
    void remember(const CodeEditorView& pane)
    {
        for (const auto& tab : pane.tabs())
            seen.insert(tab->document());
    }

    // How many notices `pane` takes from each document seen, keyed by its
    // name: each document the pane shows is brought to the front and told
    // of new git marks once, each other document is told once too (a pane
    // takes nothing from a document it does not show, listening or not).
    std::map<QString, int> noticesTaken(CodeEditorView& pane)
    {
        std::map<QString, int> taken;
        for (const std::shared_ptr<EditorDocument>& document : seen) {
            if (const std::optional<int> index = pane.tabs().indexOfDocument(document.get()))
                pane.selectTab(*index);
            counting.reports.clear();
            document->setGitLineDiff(std::make_shared<GitLineDiff>(modifiedLine(++marked)));
            taken[nameOf(*document)] += counting.reports[&pane];
        }
        return taken;
    }

    // One notice from each document the pane shows, none from the others.
    std::map<QString, int> shownOnce(const CodeEditorView& pane) const
    {
        std::map<QString, int> expected;
        for (const std::shared_ptr<EditorDocument>& document : seen)
            expected[nameOf(*document)] = pane.tabs().indexOfDocument(document.get()) ? 1 : 0;
        return expected;
    }

    QString nameOf(const EditorDocument& document) const
    {
        if (document.hasUrl())
            return document.fileName();
        return QStringLiteral("untitled %1").arg(quintptr(&document), 0, 16);
    }

    static void dropTab(CodeEditorView& source, int index, CodeEditorView& target)
    {
        std::unique_ptr<QMimeData> data(makeEditorTabMimeData(*source.tabOperations().makeDragToken(index)));
        const QPoint end = target.tabStrip()->mapTo(&target, QPoint(target.tabStrip()->width() - 4, 12));
        QDragEnterEvent enter(end, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &enter);
        QDropEvent drop(QPointF(end), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &drop);
        ASSERT_TRUE(drop.isAccepted());
    }

    FakeEditorDelegate counting;
    std::set<std::shared_ptr<EditorDocument>> seen;
    int marked = 0;
};

TEST_F(PaneFollowsDocumentsTest, EveryChangeOfTheTabsLeavesThePaneHearingExactlyWhatItShows)
{
    auto left = makeCountedPane();
    auto right = makeCountedPane();
    const QUrl a = file("a.txt");
    const QUrl b = file("b.txt");
    const QUrl c = file("c.txt");
    const QUrl d = file("d.txt");
    const auto closeTabShowing = [](CodeEditorView& pane, const QUrl& url) {
        for (int index = 0; index < int(pane.tabs().size()); ++index)
            if (pane.tabs()[size_t(index)]->document()->url() == url)
                return pane.tabOperations().closeTab(index);
        FAIL() << "no tab shows " << url.toString().toStdString();
    };
    ProjectSessionTab storedC;
    storedC.path = c.toLocalFile();
    ProjectSessionTab storedD;
    storedD.path = d.toLocalFile();

    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"opened in place of the pristine tab", [&] { left->openFile(a); }},
        {"opened beside",
            [&] {
                left->openFile(b);
                left->openFile(c);
                right->openFile(a);
            }},
        {"closed", [&] { closeTabShowing(*left, b); }},
        {"moved out and in",
            [&] { right->tabOperations().insertMovedTab(left->tabOperations().detachTab(0)); }},
        {"dragged to the other pane", [&] { dropTab(*right, 0, *left); }},
        {"dragged within the strip", [&] { dropTab(*left, 0, *left); }},
        {"last tab closed", [&] { closeTabShowing(*right, a); }},
        {"reset", [&] { left->tabOperations().resetToUntitledTab(); }},
        {"restored",
            [&] {
                left->session().restoreEditorSession(1, {storedC, storedD});
            }},
        {"all closed",
            [&] {
                left->tabOperations().closeAllTabs();
                right->tabOperations().closeAllTabs();
            }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        remember(*left);
        remember(*right);
        for (CodeEditorView* pane : {left.get(), right.get()}) {
            SCOPED_TRACE(pane == left.get() ? "left" : "right");
            EXPECT_EQ(noticesTaken(*pane), shownOnce(*pane));
        }
    }
}

} // namespace
