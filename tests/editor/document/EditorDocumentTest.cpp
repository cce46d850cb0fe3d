// Documents and tabs: whole-text replacement, titles, the pristine rule, the
// same-file test and the change notification.
#include "editor/document/EditorDocument.h"
#include "editor/pane/EditorTab.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace
{

TEST(EditorDocument, SetTextReplacesOnlyADifferentText)
{
    EditorDocument document(QUrl(), QStringLiteral("same"));
    int changes = 0;
    QObject::connect(
        &document.textStorage(), &TextStorage::textChanged, [&](TextRange range, qsizetype inserted) {
            ++changes;
            EXPECT_EQ(range, (TextRange {0, 4}));
            EXPECT_EQ(inserted, 5);
        });
    document.setText(QStringLiteral("same"));
    EXPECT_EQ(changes, 0);
    document.setText(QStringLiteral("other"));
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(document.isModified());
    EXPECT_TRUE(document.undoStack().empty());
}

TEST(EditorTab, TitlesAndThePristineRule)
{
    const auto tab = makeUntitledEditorTab();
    EXPECT_TRUE(isPristineUntitledTab(*tab));
    EXPECT_EQ(editorTabTitle(*tab), QStringLiteral("No File"));
    EXPECT_EQ(tab->language.id, QStringLiteral("text"));

    tab->document->setText(QStringLiteral("x"));
    EXPECT_EQ(editorTabTitle(*tab), QStringLiteral("Untitled"));
    tab->document->setModified(true);
    EXPECT_EQ(editorTabTitle(*tab), QStringLiteral("Untitled*"));
    tab->document->setText(QString()); // typed into and emptied again
    EXPECT_FALSE(isPristineUntitledTab(*tab));

    const auto file
        = makeEditorTab(std::make_shared<EditorDocument>(QUrl::fromLocalFile(QStringLiteral("/p/main.cpp"))),
            LanguageMode::plainText());
    EXPECT_EQ(editorTabTitle(*file), QStringLiteral("main.cpp"));
    EXPECT_FALSE(isPristineUntitledTab(*file)); // an empty file is a file
    file->document->setModified(true);
    EXPECT_EQ(editorTabTitle(*file), QStringLiteral("main.cpp*"));
}

TEST(EditorDocument, SameFileComparesStandardizedPathsOnly)
{
    const auto url = [](const char* path) { return QUrl::fromLocalFile(QString::fromUtf8(path)); };
    EXPECT_TRUE(isSameFileURL(url("/a/./b.txt"), url("/a/b.txt")));
    EXPECT_TRUE(isSameFileURL(url("/a/c/../b.txt"), url("/a/b.txt")));
    EXPECT_FALSE(isSameFileURL(url("/A/b.txt"), url("/a/b.txt")));
    EXPECT_FALSE(isSameFileURL(QUrl(), url("/a/b.txt")));
}

TEST(EditorDocument, TheChangeNotificationComesFromTheDocumentWithSourceAndStyling)
{
    EditorDocument document;
    EditorDocument other;
    QObject pane;
    QSignalSpy told(&document, &EditorDocument::didChange);
    QSignalSpy otherTold(&other, &EditorDocument::didChange);
    postEditorDocumentDidChange(&document, &pane, true);
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0][0].value<QObject*>(), &pane);
    EXPECT_TRUE(told[0][1].toBool());
    EXPECT_EQ(otherTold.size(), 0);
}

} // namespace
