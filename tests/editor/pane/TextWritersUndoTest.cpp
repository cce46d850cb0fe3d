// Every way the text of a document changes, and undo after it: an edit
// (typed, made by a command, a field filled in by the program) is undone to
// the text before it; a text replaced from outside the history (a reload,
// a text restored, a byte-order mark taken out of a restored text) empties
// the history, so that no step made on the old text is replayed over the
// new one. An edit that changes nothing is no change at all.
#include "EditorPaneFixture.h"

#include "editor/document/EditorDocument.h"
#include "editor/pane/EditorTab.h"
#include "text/TextStorage.h"
#include "text/TextStorageLineIndex.h"

#include <QTest>

#include <functional>
#include <type_traits>
#include <utility>

namespace
{

// Only an open edit hands out the text to change: a document and a view
// give it out to read alone.
static_assert(std::is_const_v<std::remove_reference_t<decltype(std::declval<EditorDocument&>().textStorage())>>);
static_assert(std::is_const_v<std::remove_pointer_t<decltype(std::declval<TollveraTextView&>().textStorage())>>);

// Each reading a minute after the last: no edit joins the step before it.
EditorUndoHistory::Clock steppingClock()
{
    return [now = EditorUndoTime()]() mutable { return now += std::chrono::minutes(1); };
}

TEST_F(EditorPaneTest, UndoAfterEveryWriterOfTheTextGivesTheTextBeforeIt)
{
    const QString hello = QStringLiteral("hello world");
    const QString typed = QStringLiteral("hello, world");
    const QString quoted = QStringLiteral(">> hello, world");
    struct Case {
        const char* name;
        QString text; // before the comma is typed
        qsizetype comma; // where it is typed
        std::function<void(CodeEditorView&, EditorDocument&)> write;
        QString written;
        QString afterUndo;
        QString afterSecondUndo;
    };
    const Case cases[] = {
        {"typed", hello, 5,
            [](CodeEditorView& pane, EditorDocument&) {
                pane.textView()->setSelectedRange({0, 0});
                pane.textView()->insertText(QStringLiteral(">> "));
            },
            quoted, typed, hello},
        {"replaced in an edit", hello, 5,
            [](CodeEditorView&, EditorDocument& document) {
                testsupport::editText(document, {0, 0}, QStringLiteral(">> "));
            },
            quoted, typed, hello},
        {"replaced whole by a command", hello, 5,
            [&](CodeEditorView& pane, EditorDocument&) { pane.replaceEntireText(quoted); }, quoted, typed, hello},
        {"a field's text set by the program", hello, 5,
            [](CodeEditorView& pane, EditorDocument&) {
                pane.textView()->setString(QStringLiteral("/home/user/project"));
            },
            QStringLiteral("/home/user/project"), typed, hello},
        {"reloaded", hello, 5, [&](CodeEditorView&, EditorDocument& document) { document.setText(quoted); },
            quoted, quoted, quoted},
        {"restored", hello, 5,
            [&](CodeEditorView&, EditorDocument& document) {
                TextStorageLineIndex lines;
                lines.reset(TextStorage::lineStartsOf(quoted));
                document.restoreText(TextBlocks(quoted), std::move(lines));
            },
            quoted, quoted, quoted},
        {"a byte-order mark taken out", QChar(0xFEFF) + hello, 6,
            [](CodeEditorView&, EditorDocument& document) { document.dropLeadingByteOrderMark(); }, typed, typed,
            typed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pane = makePane();
        const auto document = std::make_shared<EditorDocument>(QUrl(), c.text, steppingClock());
        pane->addTab(makeEditorTab(document, LanguageMode::plainText()));
        TollveraTextView& view = *pane->textView();
        const auto shown = [&] {
            EXPECT_EQ(view.string(), document->textStorage().text().toString());
            return document->textStorage().text().toString();
        };
        view.setSelectedRange({c.comma, 0});
        view.insertText(QStringLiteral(","));
        ASSERT_EQ(shown(), QString(c.text).insert(c.comma, QLatin1Char(',')));

        c.write(*pane, *document);
        EXPECT_EQ(shown(), c.written);
        pane->undo();
        EXPECT_EQ(shown(), c.afterUndo);
        pane->undo();
        EXPECT_EQ(shown(), c.afterSecondUndo);
    }
}

TEST_F(EditorPaneTest, AWordDeleteWithNoWordLeftLeavesTheDocumentUnmodified)
{
    auto pane = makePane();
    pane->openFile(urlOf(writeFile(QStringLiteral("words.txt"), "one two")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->activeDocument().isLoading(); }, 30000));
    TollveraTextView& view = *pane->textView();
    EditorDocument& document = pane->activeDocument();
    view.setFocus();
    const struct {
        const char* name;
        qsizetype caret;
        Qt::Key key;
    } presses[] = {{"Ctrl+Delete at the end", 7, Qt::Key_Delete}, {"Ctrl+Backspace at the start", 0, Qt::Key_Backspace}};
    for (const auto& press : presses) {
        SCOPED_TRACE(press.name);
        view.setSelectedRange({press.caret, 0});
        QTest::keyClick(&view, press.key, Qt::ControlModifier);
        EXPECT_EQ(view.string(), QStringLiteral("one two"));
        EXPECT_FALSE(document.isModified());
        EXPECT_TRUE(document.undoStack().empty());
        EXPECT_EQ(editorTabTitle(*pane->tabs().active()), QStringLiteral("words.txt"));
        EXPECT_EQ(view.selectedRange(), (TextRange {press.caret, 0}));
    }
    // A word there is to delete is deleted, and undone to the unmodified text.
    view.setSelectedRange({7, 0});
    QTest::keyClick(&view, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(view.string(), QStringLiteral("one "));
    EXPECT_TRUE(document.isModified());
    EXPECT_EQ(editorTabTitle(*pane->tabs().active()), QStringLiteral("words.txt*"));
    pane->undo();
    EXPECT_EQ(view.string(), QStringLiteral("one two"));
    EXPECT_FALSE(document.isModified());
    EXPECT_EQ(editorTabTitle(*pane->tabs().active()), QStringLiteral("words.txt"));
}

} // namespace
