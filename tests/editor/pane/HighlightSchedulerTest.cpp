// Highlight scheduling: edited lines at once, the whole text later on the
// thread pool, and results applied only when text and language still match.
#include "EditorPaneFixture.h"
#include "editor/pane/EditorTab.h"

#include "editor/document/DocumentColouring.h"
#include "editor/document/DocumentFile.h"
#include "editor/document/EditorUndo.h"
#include "editor/document/HighlightScheduler.h"
#include "highlighting/LexicalHighlighter.h"
#include "support/DocumentEdits.h"
#include "text/TextStorage.h"

#include <QApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <optional>
#include <set>

namespace
{

class HighlightSchedulingTest : public EditorPaneTest
{
protected:
    std::unique_ptr<CodeEditorView> paneWithFile(const QString& name, const QByteArray& text)
    {
        auto pane = makePane();
        pane->openFile(urlOf(writeFile(name, text)));
        pane->highlightScheduler().refreshDelay = 0.05;
        pane->textView()->setFocus();
        return pane;
    }

    QColor colorAt(CodeEditorView& pane, qsizetype position)
    {
        return pane.textView()->textStorage()->foregroundColorAt(position);
    }

    // A C++ file just above the whole-text limit, opened: a comment line,
    // then "int value = 1; // note" lines (the comment 17 units in).
    // `applied` counts the whole-text passes applied from the open on.
    std::unique_ptr<CodeEditorView> largeCppPane(const QString& name, std::unique_ptr<QSignalSpy>& applied)
    {
        QByteArray text = "/* head */\n";
        while (text.size() <= DocumentColouring::kWholeTextLimit)
            text += "int value = 1; // note\n";
        auto pane = paneWithFile(name, text);
        applied = std::make_unique<QSignalSpy>(
            &pane->highlightScheduler(), &HighlightScheduler::backgroundResultApplied);
        return pane;
    }
};

TEST(HighlightScheduler, DistantLineCharacters)
{
    for (const char16_t c : u"\"'`/*#\\\n\r=<>-~") {
        if (c) {
            EXPECT_TRUE(HighlightScheduler::textAffectsDistantLines(QString(QChar(c)))) << int(c);
        }
    }
    EXPECT_FALSE(HighlightScheduler::textAffectsDistantLines(QString()));
    EXPECT_FALSE(HighlightScheduler::textAffectsDistantLines(QStringLiteral("abc 123 (){};,.+!")));
    EXPECT_TRUE(HighlightScheduler::textAffectsDistantLines(QStringLiteral("abc-")));
}

TEST_F(HighlightSchedulingTest, ALetterColoursItsLineOnlyACommentMarkTheWholeTextLater)
{
    auto pane = paneWithFile(QStringLiteral("a.js"), "x\nvar a;\n");
    const QColor keyword = preferences.theme.keyword;
    const QColor comment = preferences.theme.comment;
    ASSERT_EQ(colorAt(*pane, 2), keyword);

    QTest::keyClicks(pane->textView(), QStringLiteral("y"));
    EXPECT_FALSE(pane->highlightScheduler().isRefreshScheduled());

    pane->textView()->setSelectedRange({0, 0});
    QSignalSpy applied(&pane->highlightScheduler(), &HighlightScheduler::backgroundResultApplied);
    QTest::keyClicks(pane->textView(), QStringLiteral("/*"));
    // The edited line is coloured at once; the next line waits for the pass.
    EXPECT_EQ(colorAt(*pane, 0), comment);
    EXPECT_EQ(colorAt(*pane, 5), keyword);
    EXPECT_TRUE(pane->highlightScheduler().isRefreshScheduled());
    ASSERT_TRUE(applied.wait(30000));
    EXPECT_EQ(colorAt(*pane, 5), comment);
}

TEST_F(HighlightSchedulingTest, DeletingACommentMarkAlsoSchedulesThePass)
{
    auto pane = paneWithFile(QStringLiteral("b.js"), "/* a */ var b;\n");
    pane->textView()->setSelectedRange({7, 0});
    QTest::keyClick(pane->textView(), Qt::Key_Backspace);
    EXPECT_TRUE(pane->highlightScheduler().isRefreshScheduled());
}

TEST_F(HighlightSchedulingTest, StaleResultsAreDroppedAndRescheduled)
{
    auto pane = paneWithFile(QStringLiteral("c.cpp"), "int c;\n");
    HighlightScheduler& scheduler = pane->highlightScheduler();
    QSignalSpy dropped(&scheduler, &HighlightScheduler::backgroundResultDropped);
    QSignalSpy applied(&scheduler, &HighlightScheduler::backgroundResultApplied);

    // The text changes while the pass runs.
    scheduler.startBackgroundHighlightPass();
    pane->textView()->insertText(QStringLiteral("x"));
    ASSERT_TRUE(dropped.wait(30000));
    EXPECT_TRUE(scheduler.isRefreshScheduled());
    ASSERT_TRUE(applied.wait(30000)); // the rescheduled pass finds the text unchanged

    // The language changes while the pass runs.
    scheduler.startBackgroundHighlightPass();
    pane->activeDocument().setLanguage(LanguageMode::plainText());
    ASSERT_TRUE(dropped.wait(30000));
    EXPECT_EQ(dropped.size(), 2);
    EXPECT_TRUE(scheduler.isRefreshScheduled());
}

TEST_F(HighlightSchedulingTest, EmptyTextStartsNoPass)
{
    auto pane = makePane();
    pane->highlightScheduler().startBackgroundHighlightPass();
    EXPECT_EQ(pane->highlightScheduler().backgroundPassesInFlight(), 0);
}

TEST_F(HighlightSchedulingTest, ManyScatteredEditSitesColourTheWholeTextInstead)
{
    QByteArray text;
    for (int i = 0; i < 40; ++i)
        text += QByteArray(3000, 'a') + "\n";
    auto pane = paneWithFile(QStringLiteral("d.cpp"), text);
    HighlightScheduler& scheduler = pane->highlightScheduler();
    auto sites = [](int count, qsizetype gap) {
        std::vector<TextRange> ranges;
        for (int i = 0; i < count; ++i)
            ranges.push_back({i * gap, 1});
        return ranges;
    };
    scheduler.highlightEditedRanges(sites(17, 4000), true);
    EXPECT_FALSE(scheduler.isRefreshScheduled()); // a full pass ran instead
    scheduler.highlightEditedRanges(sites(16, 4000), true);
    EXPECT_TRUE(scheduler.isRefreshScheduled());
    scheduler.refreshHighlighting();
    // Sites 2048 apart merge, so 17 of them are one range.
    scheduler.highlightEditedRanges(sites(17, 2049), true);
    EXPECT_TRUE(scheduler.isRefreshScheduled());
    scheduler.refreshHighlighting();
    scheduler.highlightEditedRanges({}, false);
    EXPECT_FALSE(scheduler.isRefreshScheduled());
    scheduler.highlightEditedRanges({}, true);
    EXPECT_TRUE(scheduler.isRefreshScheduled());
}

TEST(HighlightScheduler, ApplyingSpansTouchesOnlyWhatDiffers)
{
    const QColor base(Qt::white);
    const QColor red(Qt::red);
    const QColor blue(Qt::blue);
    TextStorage storage(QStringLiteral("0123456789"));
    QSignalSpy changes(&storage, &TextStorage::attributesChanged);

    HighlightScheduler::applyForegroundColorSpans({{{2, 3}, red}, {{7, 2}, blue}}, base, storage);
    const QList<QColor> expected = {base, base, red, red, red, base, base, blue, blue, base};
    for (qsizetype i = 0; i < 10; ++i)
        EXPECT_EQ(storage.foregroundColorAt(i).isValid() ? storage.foregroundColorAt(i) : base, expected[i])
            << i;

    changes.clear();
    HighlightScheduler::applyForegroundColorSpans({{{2, 3}, red}, {{7, 2}, blue}}, base, storage);
    EXPECT_EQ(changes.size(), 0); // the same colouring changes nothing

    HighlightScheduler::applyForegroundColorSpans({{{2, 3}, red}, {{7, 1}, blue}}, base, storage);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.first().first().value<TextRange>(), (TextRange {8, 1}));
    EXPECT_EQ(storage.foregroundColorAt(8), base);

    TextStorage empty;
    HighlightScheduler::applyForegroundColorSpans({{{0, 3}, red}}, base, empty);
    EXPECT_EQ(empty.length(), 0);
}

TEST_F(HighlightSchedulingTest, FieldEditorsColourLinksLikeAnyPane)
{
    auto field = makePane(true);
    field->textView()->setFocus();
    QTest::keyClicks(field->textView(), QStringLiteral("see https://example.org/x now"));
    EXPECT_TRUE(field->textView()->textStorage()->linkUnderlineAt(6));
    EXPECT_FALSE(field->textView()->textStorage()->linkUnderlineAt(1));
}

// What the pane shows against what the same view shows once it lays every
// line out afresh from the storage (as a resize does).
void expectDrawnAsStored(CodeEditorView& pane, const char* when)
{
    TollveraTextView& view = *pane.textView();
    const QImage shown = view.viewport()->grab().toImage();
    view.setEditorFont(view.editorFont());
    EXPECT_EQ(shown, view.viewport()->grab().toImage()) << when;
}

TEST_F(HighlightSchedulingTest, ColoursChangedInABatchAreDrawn)
{
    QByteArray text;
    for (int i = 0; i < 12; ++i)
        text += "int value" + QByteArray::number(i) + " = \"text\"; // note\n";
    auto pane = paneWithFile(QStringLiteral("batch.cpp"), text);
    TollveraTextView& view = *pane->textView();
    const QColor comment = preferences.theme.comment;
    view.viewport()->grab(); // every line is laid out with its first colours
    const qsizetype line5 = view.textStorage()->lineStart(5);

    // A comment opened at the top: the whole-text pass recolours the rest.
    QSignalSpy applied(&pane->highlightScheduler(), &HighlightScheduler::backgroundResultApplied);
    view.setSelectedRange({0, 0});
    QTest::keyClicks(&view, QStringLiteral("/*"));
    ASSERT_TRUE(applied.wait(30000));
    ASSERT_EQ(colorAt(*pane, line5 + 1), comment);
    expectDrawnAsStored(*pane, "after a comment was opened");

    // Replace All changes the text between the first and last match in one
    // edit and colours it again.
    view.setSelectedRange({0, 2});
    QTest::keyClick(&view, Qt::Key_Delete);
    ASSERT_TRUE(applied.wait(30000));
    view.viewport()->grab();
    int count = 0;
    pane->replaceAllMatches(QStringLiteral("value"), QStringLiteral("v"), false, true, &count);
    EXPECT_EQ(count, 12);
    ASSERT_NE(colorAt(*pane, view.textStorage()->lineStart(5) + 1), comment);
    expectDrawnAsStored(*pane, "after Replace All");

    // A reload from disk replaces the whole text and colours it again.
    pane->saving().saveFile();
    waitForDocumentSaves();
    view.viewport()->grab();
    writeFile(QStringLiteral("batch.cpp"), "/* all\n" + text + "*/\n");
    pane->saving().reloadFromDisk({pane->activeDocument().standardizedPath()});
    ASSERT_EQ(colorAt(*pane, view.textStorage()->lineStart(5) + 1), comment);
    expectDrawnAsStored(*pane, "after a reload");
}

TEST_F(HighlightSchedulingTest, ALongTextReloadedUnderTwoPanesIsNeverColouredWholeWhileTheyWait)
{
    QByteArray text;
    while (text.size() <= DocumentColouring::kWholeTextLimit)
        text += "var line = 1;\n";
    auto left = paneWithFile(QStringLiteral("long.js"), text);
    auto right = makePane();
    right->openFile(left->activeDocument().url());
    ASSERT_EQ(&right->activeDocument(), &left->activeDocument());
    const TextStorage& storage = left->activeDocument().textStorage();

    // The file now opens a comment that runs to its end: the last line is
    // a comment once the whole-text pass has run, on a worker, not before.
    writeFile(QStringLiteral("long.js"), "/*\n" + text);
    left->saving().reloadFromDisk({left->activeDocument().standardizedPath()});
    ASSERT_EQ(storage.length(), text.size() + 3);
    EXPECT_NE(storage.foregroundColorAt(storage.length() - 3), preferences.theme.comment);
    EXPECT_TRUE(left->highlightScheduler().isRefreshScheduled());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return storage.foregroundColorAt(storage.length() - 3) == preferences.theme.comment; },
        testsupport::kBackgroundWorkWait));
}

// Each unit's colour as stored, the default foreground included.
std::vector<QColor> storedColours(const TextStorage& storage)
{
    std::vector<QColor> colours;
    for (const TextAttributeRun& run : storage.attributeRuns({0, storage.length()}))
        colours.insert(colours.end(), size_t(run.range.length), run.foreground);
    return colours;
}

TEST_F(HighlightSchedulingTest, TypingWhileAWholeTextPassRunsEndsWithTheRightColoursDrawn)
{
    QByteArray text = "/* x */\n";
    for (int i = 0; i < 12; ++i)
        text += "int value" + QByteArray::number(i) + " = \"text\"; // note\n";
    auto pane = paneWithFile(QStringLiteral("typing.cpp"), text);
    HighlightScheduler& scheduler = pane->highlightScheduler();
    scheduler.refreshDelay = 3600; // passes start only when the test starts them
    TollveraTextView& view = *pane->textView();
    const TextStorage& storage = *view.textStorage();
    const QColor comment = preferences.theme.comment;
    const qsizetype line5 = storage.lineStart(5);
    const QColor type = colorAt(*pane, line5);
    ASSERT_NE(type, comment);
    view.viewport()->grab();
    QSignalSpy applied(&scheduler, &HighlightScheduler::backgroundResultApplied);
    QSignalSpy dropped(&scheduler, &HighlightScheduler::backgroundResultDropped);

    // The pass starts on "/* x" left open, which comments out every later
    // line; before it ends, "/*" becomes "//", as long, which comments out
    // nothing past its own line.
    view.setSelectedRange({5, 2});
    QTest::keyClick(&view, Qt::Key_Delete);
    scheduler.startBackgroundHighlightPass();
    view.setSelectedRange({1, 1});
    QTest::keyClicks(&view, QStringLiteral("/"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scheduler.backgroundPassesInFlight() == 0; }, 30000));
    EXPECT_EQ(dropped.size(), 1);
    EXPECT_EQ(applied.size(), 0);
    EXPECT_EQ(colorAt(*pane, line5), type);
    expectDrawnAsStored(*pane, "after the pass for the old text ended");

    // The pass over the text as it now is takes over, and changes nothing a
    // synchronous colouring of the whole text would change.
    scheduler.startBackgroundHighlightPass();
    ASSERT_TRUE(applied.wait(10000));
    EXPECT_EQ(colorAt(*pane, line5), type);
    EXPECT_EQ(colorAt(*pane, 1), comment);
    expectDrawnAsStored(*pane, "after the pass for the new text");
    const std::vector<QColor> coloured = storedColours(storage);
    scheduler.refreshHighlighting();
    EXPECT_EQ(storedColours(storage), coloured);
}

// Whether the glyphs drawn for `range` (on one row) show `colour`.
bool drawnIn(TollveraTextView& view, TextRange range, const QColor& colour)
{
    const QImage image = view.viewport()->grab().toImage();
    const QRectF start = *view.cursorRect(range.location);
    const QRectF end = *view.cursorRect(range.end());
    const qreal ratio = image.devicePixelRatio();
    const QRect area = QRectF(QPointF(start.left(), start.top() - view.scrollY()),
        QPointF(end.left(), start.bottom() - view.scrollY()))
                           .toAlignedRect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(int(x * ratio), int(y * ratio));
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green())
                    + std::abs(pixel.blue() - colour.blue())
                < 24)
                return true;
        }
    }
    return false;
}

TEST_F(HighlightSchedulingTest, JavaScriptKeywordsAreDrawnInTheKeywordColour)
{
    const QByteArray text = "'use strict';\n"
                            "const fs = require('fs');\n"
                            "let count = 0;\n"
                            "var name = 'x';\n"
                            "async function main(argv) {\n"
                            "  if (typeof argv === 'undefined') return null;\n"
                            "  const app = new Map();\n"
                            "  for (const key in app) { await this.run(key); }\n"
                            "  return app;\n"
                            "}\n";
    const QStringList keywords {QStringLiteral("const"), QStringLiteral("let"), QStringLiteral("var"),
        QStringLiteral("async"), QStringLiteral("function"), QStringLiteral("if"), QStringLiteral("typeof"),
        QStringLiteral("return"), QStringLiteral("new"), QStringLiteral("in"), QStringLiteral("await"),
        QStringLiteral("this")};
    auto pane = paneWithFile(QStringLiteral("app.js"), text);
    pane->resize(900, 500);
    pane->show();
    TollveraTextView& view = *pane->textView();
    const QString shown = view.string();
    const QColor keyword = preferences.theme.keyword;
    ASSERT_NE(keyword, preferences.theme.foreground);
    const auto expectKeywordsDrawn = [&](const char* when) {
        for (const QString& word : keywords) {
            const QRegularExpression whole(QStringLiteral("\\b") + word + QStringLiteral("\\b"));
            const qsizetype at = shown.indexOf(whole);
            ASSERT_GE(at, 0) << word.toStdString();
            EXPECT_EQ(colorAt(*pane, at), keyword) << word.toStdString() << " " << when;
            EXPECT_TRUE(drawnIn(view, {at, word.size()}, keyword)) << word.toStdString() << " " << when;
        }
    };
    expectKeywordsDrawn("when opened");

    // A line typed at the end, and the whole-text pass after it.
    QSignalSpy applied(&pane->highlightScheduler(), &HighlightScheduler::backgroundResultApplied);
    view.setSelectedRange({view.length(), 0});
    QTest::keyClicks(&view, QStringLiteral("let more = new Set(); // typed"));
    ASSERT_TRUE(applied.wait(30000));
    const qsizetype typed = shown.size();
    EXPECT_EQ(colorAt(*pane, typed), keyword);
    EXPECT_TRUE(drawnIn(view, {typed, 3}, keyword));
    expectKeywordsDrawn("after the whole-text pass");
}

TEST_F(HighlightSchedulingTest, APassEndingAfterATabSwitchColoursItsOwnTextAndLeavesTheShownOneAlone)
{
    // Two texts of one language, as long as each other and changed as often:
    // only the storage tells them apart. A's comment is left open, so every
    // unit of A past it is a comment; B has none.
    auto pane = paneWithFile(QStringLiteral("a.js"), "/* var a = 1;\nlet x;\n");
    pane->openFile(urlOf(writeFile(QStringLiteral("b.js"), "var bb = 22;\n\nlet y;\n")));
    ASSERT_EQ(pane->tabs().size(), 2u);
    TollveraTextView& view = *pane->textView();
    EditorDocument& documentA = *pane->tabs()[0]->document();
    const TextStorage& storageA = documentA.textStorage();
    const TextStorage& storageB = pane->tabs()[1]->document()->textStorage();
    ASSERT_EQ(storageA.length(), storageB.length());
    ASSERT_EQ(storageA.changeCount(), storageB.changeCount());
    const std::vector<QColor> coloursOfB = storedColours(storageB);
    ASSERT_EQ(colorAt(*pane, 0), preferences.theme.keyword); // "var" of B

    pane->selectTab(0);
    ASSERT_EQ(colorAt(*pane, 0), preferences.theme.comment);
    // A's own scheduler scans A; its result arrives once B is shown again.
    HighlightScheduler& scheduler = pane->highlightScheduler();
    ASSERT_EQ(&scheduler, &documentA.colouring().scheduler());
    scheduler.refreshDelay = 3600; // passes start only when the test starts them
    QSignalSpy applied(&scheduler, &HighlightScheduler::backgroundResultApplied);
    scheduler.startBackgroundHighlightPass();
    pane->selectTab(1);
    ASSERT_EQ(storageA.changeCount(), storageB.changeCount());
    ASSERT_TRUE(QTest::qWaitFor([&] { return scheduler.backgroundPassesInFlight() == 0; }, 30000));
    EXPECT_EQ(applied.size(), 1);
    EXPECT_TRUE(documentA.colouring().areColoursCurrent());
    EXPECT_EQ(storedColours(storageB), coloursOfB);
    // "let" on B's third line, a comment in A.
    const TextRange let {14, 3};
    EXPECT_TRUE(drawnIn(view, let, preferences.theme.keyword));
    EXPECT_FALSE(drawnIn(view, let, preferences.theme.comment)) << "B is drawn with A's colours";
    expectDrawnAsStored(*pane, "after the pass over A ended");
}

TEST_F(HighlightSchedulingTest, ADocumentIsColouredWholeUpToTheLimitAndALongerOneWaitsForTheShownLines)
{
    // An open comment at the start: coloured whole, the last line is comment.
    const auto textOf = [](qsizetype length) {
        QString text = QStringLiteral("/*\n");
        while (text.size() < length)
            text += QStringLiteral("var value = 1;\n");
        text.truncate(length);
        return text;
    };
    constexpr qsizetype limit = DocumentColouring::kWholeTextLimit;
    enum class Moment { view, replacedText, undoOfWholeText, undoOfEdit };
    struct Case {
        const char* name;
        Moment moment;
        qsizetype length;
        bool searchResults;
        bool waits;
    };
    const Case cases[] = {
        {"a tab shown at the limit", Moment::view, limit, false, false},
        {"a tab shown past it", Moment::view, limit + 1, false, true},
        {"search results past it", Moment::view, limit + 1, true, false},
        {"Replace All at the limit", Moment::replacedText, limit, false, false},
        {"Replace All past it", Moment::replacedText, limit + 1, false, true},
        {"its undo past it", Moment::undoOfWholeText, limit + 1, false, true},
        {"an edit's undo past it", Moment::undoOfEdit, limit + 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorDocument document(QUrl(), textOf(c.length));
        DocumentColouring& colouring = document.colouring();
        document.setTheme(preferences.theme);
        document.setLanguage(preferences.languageModeForURL(QStringLiteral("a.js")));
        if (c.searchResults)
            colouring.showSearchResults(
                [] { return [](const TextBlocks&, const EditorTheme&) { return QList<ColorSpan>(); }; });
        EditorUndoReplay step;
        step.swappedWholeText = c.moment == Moment::undoOfWholeText;
        step.editedRanges = {step.swappedWholeText ? TextRange {0, c.length} : TextRange {0, 2}};
        step.affectsDistantLines = true;
        bool waits = false;
        switch (c.moment) {
        case Moment::view:
            waits = colouring.colourForView();
            break;
        case Moment::replacedText:
            waits = colouring.colourReplacedText();
            break;
        case Moment::undoOfWholeText:
        case Moment::undoOfEdit:
            waits = colouring.colourUndoStep(step);
            break;
        }
        EXPECT_EQ(waits, c.waits);
        if (c.searchResults) {
            // Coloured whole, on a worker.
            EXPECT_EQ(colouring.scheduler().backgroundPassesInFlight(), 1);
            QSignalSpy applied(&colouring.scheduler(), &HighlightScheduler::backgroundResultApplied);
            ASSERT_TRUE(applied.wait(60000));
        }
        const TextStorage& storage = document.textStorage();
        const bool colouredWhole = !c.waits && c.moment != Moment::undoOfEdit;
        EXPECT_EQ(storage.foregroundColorAt(c.length - 2) == preferences.theme.comment, colouredWhole);
        // What waits for the view starts nothing before it: the shown lines
        // come first.
        EXPECT_EQ(colouring.scheduler().backgroundPassesInFlight(), 0);
        if (c.moment == Moment::undoOfEdit) {
            EXPECT_EQ(storage.foregroundColorAt(0), preferences.theme.comment);
            EXPECT_TRUE(colouring.scheduler().isRefreshScheduled());
        }
    }
}

TEST_F(HighlightSchedulingTest, SearchResultsAreColouredOnAWorkerOverTheirLinksAndStaleColoursAreDropped)
{
    const QString text
        = QStringLiteral("=== see http://a.example/x\n\n/p/a.cpp:1:\n>     1: http://b.example/y z\n");
    EditorDocument document(QUrl(), text);
    DocumentColouring& colouring = document.colouring();
    document.setTheme(preferences.theme);
    // A dropped result asks for another pass later; here the edit's own
    // pass is the one that counts.
    colouring.scheduler().refreshDelay = 3600;
    const EditorTheme& theme = preferences.theme;
    ASSERT_NE(theme.link, theme.comment);
    ASSERT_NE(theme.link, theme.foreground);
    // The listing's own colours: the first units of the quoted link and the
    // word after it, found by the text each pass is given.
    std::atomic<int> callsOnGuiThread {0};
    std::atomic<int> calls {0};
    // Making a pass's colours copies the language table: once per pass,
    // never merely to learn that this is a listing.
    int made = 0;
    colouring.showSearchResults([&]() -> DocumentColouring::SearchResultColours {
        ++made;
        return [&](const TextBlocks& shown, const EditorTheme& passTheme) {
            ++calls;
            if (QThread::currentThread() == qApp->thread())
                ++callsOnGuiThread;
            const qsizetype quoted = shown.toString().indexOf(QStringLiteral("http://b"));
            return QList<ColorSpan> {{{quoted, 8}, passTheme.comment}, {{quoted + 19, 1}, passTheme.keyword}};
        };
    });
    QSignalSpy applied(&colouring.scheduler(), &HighlightScheduler::backgroundResultApplied);
    QSignalSpy dropped(&colouring.scheduler(), &HighlightScheduler::backgroundResultDropped);
    EXPECT_FALSE(colouring.colourForView());
    // An edit before the first pass ends: its colours no longer fit the text.
    const TextStorage& storage = document.textStorage();
    // Recorded by hand, so that the colouring below is the edit's only one.
    testsupport::changeText(
        document, [](TextStorage& text) { text.insert(0, QStringLiteral("x")); },
        EditorDocument::UndoRecording::byCaller);
    colouring.colourEdit({{0, 1}}, false);
    EXPECT_EQ(colouring.scheduler().backgroundPassesInFlight(), 2);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return colouring.scheduler().backgroundPassesInFlight() == 0; }, 60000));
    EXPECT_EQ(applied.count(), 1);
    EXPECT_EQ(dropped.count(), 1);
    EXPECT_EQ(callsOnGuiThread, 0);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(made, 2);

    const QString now = storage.text().toString();
    const qsizetype summaryLink = now.indexOf(QStringLiteral("http://a"));
    const qsizetype quotedLink = now.indexOf(QStringLiteral("http://b"));
    struct Expected {
        qsizetype position;
        QColor colour;
    };
    const Expected expected[] = {
        {0, theme.foreground},
        {summaryLink, theme.link},
        {summaryLink + 17, theme.link},
        {quotedLink, theme.comment},
        {quotedLink + 7, theme.comment},
        {quotedLink + 8, theme.link}, // the link past the listing's colours
        {quotedLink + 17, theme.link},
        {quotedLink + 18, theme.foreground},
        {quotedLink + 19, theme.keyword},
    };
    for (const Expected& e : expected) {
        const QColor colour = storage.foregroundColorAt(e.position);
        EXPECT_EQ(colour.isValid() ? colour : theme.foreground, e.colour) << e.position;
    }
    // The listing's links are underlined as in any plain text, the quoted
    // one included, and nothing else is.
    for (const qsizetype link : {summaryLink, quotedLink}) {
        EXPECT_FALSE(storage.linkUnderlineAt(link - 1)) << link;
        EXPECT_TRUE(storage.linkUnderlineAt(link)) << link;
        EXPECT_TRUE(storage.linkUnderlineAt(link + 17)) << link;
        EXPECT_FALSE(storage.linkUnderlineAt(link + 18)) << link;
    }
}

TEST_F(HighlightSchedulingTest, ReplaceAllInALargeTextColoursTheScreenNowAndTheRestInTheBackground)
{
    std::unique_ptr<QSignalSpy> applied;
    auto pane = largeCppPane(QStringLiteral("large.cpp"), applied);
    TollveraTextView& view = *pane->textView();
    ASSERT_TRUE(applied->wait(60000)); // the colouring of the opened file
    const QColor comment = preferences.theme.comment;
    const qsizetype farAway = view.textStorage()->lineStart(view.lineCount() / 2);
    const QColor type = colorAt(*pane, farAway); // of "int"
    ASSERT_NE(type, comment);

    // One edit from the first "head" to the last "note": its units first take
    // the comment colour of the first one replaced.
    int count = 0;
    pane->replaceAllMatches(QStringLiteral("note"), QStringLiteral("mark"), false, true, &count);
    ASSERT_GT(count, 1000);
    const qsizetype shown = view.textStorage()->lineStart(view.visibleFragments().back().line);
    EXPECT_EQ(colorAt(*pane, shown), type);
    EXPECT_EQ(colorAt(*pane, farAway), comment); // not coloured yet
    // The whole-text pass starts once the screen is painted.
    EXPECT_EQ(pane->highlightScheduler().backgroundPassesInFlight(), 0);
    EXPECT_TRUE(pane->highlightScheduler().isRefreshScheduled());
    expectDrawnAsStored(*pane, "on screen after Replace All");

    ASSERT_TRUE(applied->wait(60000));
    EXPECT_EQ(colorAt(*pane, farAway), type);
    EXPECT_EQ(colorAt(*pane, farAway + 17), comment);
}

TEST_F(HighlightSchedulingTest, ANewThemeColoursALargeTextOnScreenNowAndTheRestInTheBackground)
{
    std::unique_ptr<QSignalSpy> applied;
    auto pane = largeCppPane(QStringLiteral("large.cpp"), applied);
    TollveraTextView& view = *pane->textView();
    ASSERT_TRUE(applied->wait(60000)); // the colouring of the opened file
    // The comments of a line far down and of the last line shown.
    const qsizetype farAway = view.textStorage()->lineStart(view.lineCount() / 2) + 17;
    const qsizetype shown = view.textStorage()->lineStart(view.visibleFragments().back().line) + 17;
    ASSERT_EQ(colorAt(*pane, farAway), preferences.theme.comment);

    const QColor newComment(0x12, 0x34, 0x56);
    preferences.theme.comment = newComment;
    pane->applyPreferences(preferences);
    EXPECT_EQ(colorAt(*pane, shown), newComment);
    EXPECT_NE(colorAt(*pane, farAway), newComment); // not coloured whole while the window waits
    EXPECT_TRUE(pane->highlightScheduler().isRefreshScheduled());
    expectDrawnAsStored(*pane, "on screen after a new theme");

    ASSERT_TRUE(applied->wait(60000));
    EXPECT_EQ(colorAt(*pane, farAway), newComment);
}

TEST_F(HighlightSchedulingTest, PanesShowingOneDocumentShareItsColouringAndItsCurrentStamp)
{
    std::unique_ptr<QSignalSpy> applied;
    auto pane = largeCppPane(QStringLiteral("shared.cpp"), applied);
    ASSERT_TRUE(applied->wait(60000)); // the colouring of the opened file

    // The second pane shows the colours the first one's pass made: no pass
    // of its own.
    auto second = makePane();
    second->openFile(pane->activeDocument().url());
    ASSERT_EQ(&second->activeDocument(), &pane->activeDocument());
    EXPECT_EQ(&second->highlightScheduler(), &pane->highlightScheduler());
    EXPECT_EQ(second->highlightScheduler().backgroundPassesInFlight(), 0);
    EXPECT_TRUE(second->activeDocument().colouring().areColoursCurrent());

    // An edit in the second pane makes them stale for both.
    second->textView()->setSelectedRange({0, 0});
    second->textView()->insertText(QStringLiteral("x"));
    EXPECT_FALSE(pane->activeDocument().colouring().areColoursCurrent());
}

TEST_F(HighlightSchedulingTest, AnEditStopsAWholeTextPassInFlightAndIsMadeInPlace)
{
    QByteArray text = "/* head\n";
    while (text.size() <= 8 * DocumentColouring::kWholeTextLimit)
        text += "int value = 1; // note\n";
    auto pane = paneWithFile(QStringLiteral("large.cpp"), text);
    HighlightScheduler& scheduler = pane->highlightScheduler();
    TollveraTextView& view = *pane->textView();
    const TextStorage& storage = *view.textStorage();
    QSignalSpy applied(&scheduler, &HighlightScheduler::backgroundResultApplied);
    QSignalSpy dropped(&scheduler, &HighlightScheduler::backgroundResultDropped);
    ASSERT_TRUE(applied.wait(60000)); // the colouring of the opened file
    scheduler.refreshDelay = 3600; // passes start only when the test starts them
    const QColor comment = preferences.theme.comment;
    const auto lastLine = [&] { return storage.lineStart(storage.lineCount() - 2); }; // "int"
    ASSERT_EQ(colorAt(*pane, lastLine()), comment);

    // "*/" closes the comment on the first line, so the whole text changes
    // colour once the pass ends; "x" over "h" lands while that pass scans
    // its snapshot.
    view.setSelectedRange({7, 0});
    QTest::keyClicks(&view, QStringLiteral("*/"));
    scheduler.startBackgroundHighlightPass();
    ASSERT_EQ(scheduler.backgroundPassesInFlight(), 1);
    const void* farBlock = storage.text().blockData(storage.length() - 1);
    view.setSelectedRange({3, 1});
    QTest::keyClicks(&view, QStringLiteral("x"));
    EXPECT_EQ(storage.text().blockData(storage.length() - 1), farBlock) << "the edit copied the text";
    EXPECT_EQ(storage.textIn({0, 10}), QStringLiteral("/* xead*/\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scheduler.backgroundPassesInFlight() == 0; }, 60000));
    EXPECT_EQ(dropped.size(), 1);
    EXPECT_EQ(applied.size(), 1);
    EXPECT_TRUE(scheduler.isRefreshScheduled());
    EXPECT_EQ(colorAt(*pane, lastLine()), comment);

    // The pass scheduled again colours the edited text.
    scheduler.startBackgroundHighlightPass();
    ASSERT_TRUE(applied.wait(60000));
    EXPECT_NE(colorAt(*pane, lastLine()), comment);
    EXPECT_NE(colorAt(*pane, storage.lineStart(1)), comment);
    EXPECT_EQ(colorAt(*pane, 0), comment);
    expectDrawnAsStored(*pane, "after the pass that follows the cancelled one");
}

// The lines of `after` that a line diff against `before` leaves unmatched:
// the lines a change touched, found without asking the editor.
std::set<int> changedLines(const QStringList& before, const QStringList& after)
{
    const qsizetype n = before.size();
    const qsizetype m = after.size();
    std::vector<std::vector<int>> common(size_t(n + 1), std::vector<int>(size_t(m + 1), 0));
    for (qsizetype i = n - 1; i >= 0; --i)
        for (qsizetype j = m - 1; j >= 0; --j)
            common[i][j] = before[i] == after[j] ? common[i + 1][j + 1] + 1
                                                 : std::max(common[i + 1][j], common[i][j + 1]);
    std::set<int> changed;
    qsizetype i = 0;
    qsizetype j = 0;
    while (j < m) {
        if (i < n && before[i] == after[j]) {
            ++i;
            ++j;
        } else if (i < n && common[i + 1][j] >= common[i][j + 1]) {
            ++i;
        } else {
            changed.insert(int(j++));
        }
    }
    return changed;
}

// Scattered edits at several carets, then undo and redo of them as one step:
// after each step every line it touched has the colours a freshly opened
// document with the same text gets, and once the whole-text pass that step
// asked for has run (none runs unless the test starts it), every line has.
class ScatteredEditColouringTest : public HighlightSchedulingTest
{
protected:
    struct Caret {
        int line;
        int column; // -1: the line's end
    };
    // Carets (the first is the primary one), then `typed` at all of them;
    // an empty `typed` erases the unit before each.
    struct Move {
        std::vector<Caret> carets;
        QString typed;
    };
    struct Shape {
        const char* name;
        std::vector<Move> moves;
    };

    // Lines 0 to 13; the last has no line break.
    static QString baseText()
    {
        return QStringLiteral("// core scheduler\n"
                              "#include <linux/init.h>\n"
                              "#include <linux/sched.h>\n"
                              "#include <linux/debug_locks.h>\n"
                              "\n"
                              "static int count = 0;\n" // 5
                              "const char *name = \"core\";\n"
                              "/* a comment */\n"
                              "int main(void)\n"
                              "{\n"
                              "    return count;\n" // 10
                              "}\n"
                              "#define LIMIT 4\n"
                              "#include <linux/last.h>");
    }

    // Each unit's colour as drawn, the default foreground by name.
    std::vector<QColor> shownColours(const TextStorage& storage) const
    {
        std::vector<QColor> colours = storedColours(storage);
        for (QColor& colour : colours)
            if (!colour.isValid())
                colour = preferences.theme.foreground;
        return colours;
    }

    std::vector<QColor> freshColours(const QString& text)
    {
        auto fresh = makePane();
        fresh->openFile(urlOf(writeFile(QStringLiteral("fresh%1.c").arg(++freshFiles), text.toUtf8())));
        EXPECT_EQ(fresh->textView()->string(), text);
        std::vector<QColor> colours = shownColours(*fresh->textView()->textStorage());
        std::erase(delegate.editors, fresh.get());
        return colours;
    }

    // Compares the pane's colours on `lines` (every line when none are
    // given) with those of a fresh colouring of its text.
    void expectColouredAfresh(
        CodeEditorView& pane, std::optional<std::set<int>> lines, const std::string& when)
    {
        const QString text = pane.textView()->string();
        const std::vector<QColor> expected = freshColours(text);
        const std::vector<QColor> actual = shownColours(*pane.textView()->textStorage());
        ASSERT_EQ(actual.size(), expected.size()) << when;
        const QStringList textLines = text.split(QLatin1Char('\n'));
        qsizetype start = 0;
        for (int line = 0; line < textLines.size(); ++line) {
            const qsizetype end = start + textLines[line].size(); // the line break is not drawn
            if (!lines || lines->contains(line)) {
                for (qsizetype at = start; at < end; ++at) {
                    if (actual[size_t(at)] != expected[size_t(at)]) {
                        ADD_FAILURE()
                            << when << ": line " << line << " \"" << textLines[line].toStdString()
                            << "\" column " << at - start << " is " << actual[size_t(at)].name().toStdString()
                            << ", freshly coloured " << expected[size_t(at)].name().toStdString();
                        break;
                    }
                }
            }
            start = end + 1;
        }
    }

    // Checks the step that changed the text from `before`: the lines it
    // touched now, every line once the pass it asked for has run.
    void expectStepColoured(CodeEditorView& pane, const QString& before, const std::string& when)
    {
        const QString after = pane.textView()->string();
        const std::set<int> touched
            = changedLines(before.split(QLatin1Char('\n')), after.split(QLatin1Char('\n')));
        EXPECT_FALSE(touched.empty()) << when;
        expectColouredAfresh(pane, touched, when + ", touched lines");
        HighlightScheduler& scheduler = pane.highlightScheduler();
        if (scheduler.isRefreshScheduled()) {
            QSignalSpy applied(&scheduler, &HighlightScheduler::backgroundResultApplied);
            scheduler.startBackgroundHighlightPass();
            ASSERT_TRUE(applied.wait(testsupport::kBackgroundWorkWait)) << when;
        }
        expectColouredAfresh(pane, std::nullopt, when + ", every line");
        expectDrawnAsStored(pane, when.c_str());
    }

    void makeMove(CodeEditorView& pane, const Move& move)
    {
        TollveraTextView& view = *pane.textView();
        const TextStorage& storage = *view.textStorage();
        const auto location = [&](Caret caret) {
            return caret.column < 0 ? storage.lineContentRange(caret.line).end()
                                    : storage.lineStart(caret.line) + caret.column;
        };
        pane.setSecondaryCursorLocations({});
        view.setSelectedRange({location(move.carets.front()), 0});
        std::vector<qsizetype> secondary;
        for (size_t i = 1; i < move.carets.size(); ++i)
            secondary.push_back(location(move.carets[i]));
        pane.setSecondaryCursorLocations(secondary);
        if (move.typed.isEmpty())
            ASSERT_TRUE(pane.eraseAtAllCursors()); // what Backspace runs at several carets
        else if (move.typed.contains(QLatin1Char('\n')))
            view.insertText(move.typed); // as a paste or an input method puts it
        else
            QTest::keyClicks(&view, move.typed);
    }

    int freshFiles = 0;
};

TEST_F(ScatteredEditColouringTest, UndoAndRedoColourEveryLineTheyTouch)
{
    const QString typed = QStringLiteral("ABC_");
    const std::vector<Shape> shapes {
        {"adjacent lines", {{{{1, 0}, {2, 0}, {3, 0}}, typed}}},
        {"far apart, the first and the last line", {{{{6, 0}, {0, 0}, {13, 0}}, typed}}},
        {"the end of the text", {{{{13, -1}, {12, 0}, {5, 0}}, typed}}},
        {"deleting a keyword's first letter", {{{{5, 1}, {6, 1}, {8, 1}}, QString()}}},
        {"deleting a directive's mark, the last line too", {{{{1, 1}, {12, 1}, {13, 1}}, QString()}}},
        {"multi-line inserts", {{{{1, 0}, {7, 0}, {13, 0}}, QStringLiteral("x;\nstatic ")}}},
        {"grouped typing in any order",
            {{{{13, 0}, {3, 0}, {8, 0}}, typed}, {{{0, 0}}, QStringLiteral("Z")},
                {{{10, 5}, {5, 1}, {13, 5}}, QString()}, {{{12, 0}, {6, 0}, {2, 0}}, QStringLiteral("q\n")}}},
        // Typing inside lines inserted just before: the inserted text grows.
        {"typing inside an earlier insertion",
            {{{{13, 0}, {1, 0}, {3, 0}}, QStringLiteral("ab\nc")},
                {{{15, 1}, {4, 1}, {1, 1}}, QStringLiteral("XY")}}},
        // A line break typed at the end of lines inserted just before puts
        // the rest of the line on a line of its own.
        {"a line break after an earlier insertion",
            {{{{13, 0}, {1, 0}, {3, 0}}, QStringLiteral("ab\nc")},
                {{{16, 1}, {4, 1}, {1, 1}}, QStringLiteral("\n")}}},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        auto pane = paneWithFile(QStringLiteral("core%1.c").arg(++freshFiles), baseText().toUtf8());
        pane->highlightScheduler().refreshDelay = 3600; // passes start only when the test starts them
        // Every move joins one undo step, however long the test takes.
        pane->activeDocument().undoHistory() = EditorUndoHistory([] { return EditorUndoTime {}; });
        ASSERT_EQ(
            colorAt(*pane, pane->textView()->textStorage()->lineStart(1)), preferences.theme.preprocessor);

        QString before = baseText();
        for (size_t i = 0; i < shape.moves.size(); ++i) {
            makeMove(*pane, shape.moves[i]);
            const QString after = pane->textView()->string();
            ASSERT_NE(after, before) << "move " << i;
            expectStepColoured(*pane, before, "after move " + std::to_string(i));
            before = after;
        }
        const QString edited = before;
        ASSERT_EQ(pane->activeDocument().undoStack().size(), 1u);

        pane->undo();
        ASSERT_EQ(pane->textView()->string(), baseText());
        expectStepColoured(*pane, edited, "after undo");
        pane->redo();
        ASSERT_EQ(pane->textView()->string(), edited);
        expectStepColoured(*pane, baseText(), "after redo");
        std::erase(delegate.editors, pane.get());
    }
}

} // namespace

TEST_F(HighlightSchedulingTest, AnEditInALongLineColoursAWindowAroundItNotTheWholeLine)
{
    // One line of 400,000 units of code; each edit site sits in its middle.
    QByteArray line;
    while (line.size() < 400000)
        line += "var a = f(1, 2); ";
    auto pane = paneWithFile(QStringLiteral("min.js"), line + "\nvar z;\n");
    const TextStorage* storage = pane->textView()->textStorage();
    const QColor keyword = preferences.theme.keyword;
    ASSERT_EQ(colorAt(*pane, 0), keyword);
    qsizetype from = storage->length();
    qsizetype to = 0;
    QObject::connect(storage, &TextStorage::attributesChanged, [&](TextRange range) {
        from = std::min(from, range.location);
        to = std::max(to, range.end());
    });
    const qsizetype middle = 200000 - 200000 % 17;
    const qsizetype window = HighlightScheduler::kScanBefore + HighlightScheduler::kScanAfter;
    pane->textView()->setSelectedRange({middle, 0});
    QTest::keyClicks(pane->textView(), QStringLiteral("x"));
    EXPECT_GE(from, middle - window);
    EXPECT_LE(to, middle + window);
    // What the window scanned is coloured as the whole text colours it.
    EXPECT_EQ(colorAt(*pane, middle + 1 + 17), keyword);
    EXPECT_EQ(colorAt(*pane, middle + 1 + 17 * 10), keyword);

    from = storage->length();
    to = 0;
    pane->highlightScheduler().highlightEditedRanges({{1000, 1}, {middle, 2}}, false);
    EXPECT_LE(to, middle + window);
}

TEST_F(HighlightSchedulingTest, ALongInsertionColoursItsEndsNowAndItsMiddleByTheWholeTextPass)
{
    // No character in it reaches other lines: the pass is due all the same.
    QString pasted;
    while (pasted.size() < 10 * HighlightScheduler::kLongEditEnds)
        pasted += QStringLiteral("var a; ");
    ASSERT_FALSE(HighlightScheduler::textAffectsDistantLines(pasted));
    auto pane = paneWithFile(QStringLiteral("paste.js"), "x\n");
    HighlightScheduler& scheduler = pane->highlightScheduler();
    QSignalSpy applied(&scheduler, &HighlightScheduler::backgroundResultApplied);
    pane->textView()->setSelectedRange({2, 0});
    pane->textView()->insertText(pasted);

    const QColor keyword = preferences.theme.keyword;
    const qsizetype middle = 2 + pasted.size() / 2 - (pasted.size() / 2) % 7;
    const qsizetype last = 2 + pasted.size() - 7;
    EXPECT_EQ(colorAt(*pane, 2), keyword);
    EXPECT_EQ(colorAt(*pane, last), keyword);
    EXPECT_EQ(colorAt(*pane, middle), preferences.theme.foreground);
    EXPECT_TRUE(scheduler.isRefreshScheduled());
    ASSERT_TRUE(applied.wait(30000));
    EXPECT_EQ(colorAt(*pane, middle), keyword);
    for (const qsizetype at : {qsizetype(2), middle, last})
        EXPECT_EQ(colorAt(*pane, at + 4), preferences.theme.foreground) << at;
}
