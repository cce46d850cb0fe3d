// A question the pane asks unprompted (a file changed on disk while its
// tab has unsaved edits) never takes a key meant for the text: it waits
// while keys come, and once it is open every key that reaches it goes on to
// the text; only a click answers it.
#include "EditorPaneFixture.h"

#include "editor/pane/PaneSaving.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <utime.h>

#include <chrono>

namespace
{

using namespace std::chrono_literals;

class UnpromptedQuestionTest : public EditorPaneTest
{
protected:
    // A pane on `name` (holding "one\n") whose typing pauses are read from
    // `now`.
    std::unique_ptr<CodeEditorView> paneOn(const QString& name)
    {
        path = writeFile(name, "one\n");
        auto pane = makePane();
        pane->saving().typingPause().setClock([this] { return now; });
        pane->openFile(urlOf(path));
        pane->textView()->setSelectedRange({0, 0});
        return pane;
    }

    // The file is rewritten outside, its date a few seconds on.
    void changeOutside()
    {
        ASSERT_TRUE(testsupport::writeFile(path, "two\n"));
        struct stat info {
        };
        ASSERT_EQ(stat(QFile::encodeName(path).constData(), &info), 0);
        struct utimbuf times {
        };
        times.actime = info.st_atime;
        times.modtime = info.st_mtime + 5;
        ASSERT_EQ(utime(QFile::encodeName(path).constData(), &times), 0);
    }

    QString path;
    std::chrono::steady_clock::time_point now {};
};

QMessageBox* openQuestion()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible())
            return box;
    }
    return nullptr;
}

QPushButton* buttonOf(QMessageBox* box, const QString& title)
{
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == title)
            return qobject_cast<QPushButton*>(button);
    }
    return nullptr;
}

// Keys typed while the change is found wait it out: each one within the
// quiet period of the one before holds the question back, and it is asked
// once that period has passed since the last key. Every key is in the text.
TEST_F(UnpromptedQuestionTest, AQuestionWaitsUntilTheKeysPause)
{
    auto pane = paneOn(QStringLiteral("a.txt"));
    QTest::keyClicks(pane->textView(), QStringLiteral("ab"));
    ASSERT_NO_FATAL_FAILURE(changeOutside());
    pane->saving().checkFilesChangedOnDisk();
    EXPECT_TRUE(dialogs->alerts.isEmpty());
    EXPECT_TRUE(pane->saving().typingPause().isWaiting());
    for (int key = 0; key < 4; ++key) {
        now += TypingPause::kQuietPeriod - 1ms;
        pane->saving().typingPause().check();
        EXPECT_TRUE(dialogs->alerts.isEmpty()) << key;
        QTest::keyClicks(pane->textView(), QStringLiteral("c"));
    }
    // Autosave leaves the changed file alone meanwhile.
    EXPECT_FALSE(pane->saving().autosaveActiveDocument());
    now += TypingPause::kQuietPeriod - 1ms;
    pane->saving().typingPause().check();
    EXPECT_TRUE(dialogs->alerts.isEmpty());
    now += 1ms;
    pane->saving().typingPause().check();
    EXPECT_EQ(dialogs->alerts, QStringList {QStringLiteral("a.txt changed on disk")});
    EXPECT_FALSE(pane->saving().typingPause().isWaiting());
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("abccccone\n"));
    EXPECT_EQ(testsupport::readFile(path), "two\n");
}

// The question as it shows: Return, Enter, Space, Escape and letters sent
// to it, and Space to each of its buttons, answer nothing; each goes on to
// the text. A click answers it: keep the editor's text, or reload.
TEST_F(UnpromptedQuestionTest, NoKeyAnswersTheOpenQuestionAndEveryKeyGoesToTheText)
{
    struct Click {
        const char* button;
        bool keeps;
    };
    const Click clicks[] = {{"Keep Editor Version", true}, {"Reload From Disk", false}};
    for (const Click& click : clicks) {
        SCOPED_TRACE(click.button);
        auto pane = paneOn(click.keeps ? QStringLiteral("keep.txt") : QStringLiteral("reload.txt"));
        pane->setDialogs(standardPaneDialogs());
        pane->textView()->insertText(QStringLiteral("ab"));
        ASSERT_NO_FATAL_FAILURE(changeOutside());

        QString textWhileOpen;
        bool openAfterKeys = false;
        bool asked = false;
        QTimer::singleShot(0, pane.get(), [&] {
            const QPointer<QMessageBox> box = openQuestion();
            asked = bool(box);
            if (!box)
                return;
            QTest::keyClick(box, Qt::Key_X);
            QTest::keyClick(box, Qt::Key_Space);
            QTest::keyClick(box, Qt::Key_Return);
            QTest::keyClick(box, Qt::Key_Y);
            QTest::keyClick(box, Qt::Key_Escape);
            for (QAbstractButton* button : box->buttons())
                QTest::keyClick(button, Qt::Key_Space);
            QTest::keyClick(box, Qt::Key_Enter);
            openAfterKeys = box && box->isVisible();
            textWhileOpen = pane->textView()->string();
            if (box) {
                if (QPushButton* button = buttonOf(box, QString::fromUtf8(click.button)))
                    QTest::mouseClick(button, Qt::LeftButton);
            }
        });
        pane->saving().checkFilesChangedOnDisk();
        ASSERT_TRUE(asked);
        EXPECT_TRUE(openAfterKeys);
        // Enter (on the keypad) is a line break as Return is.
        EXPECT_EQ(textWhileOpen, QStringLiteral("abx \ny  \none\n"));
        EXPECT_EQ(openQuestion(), nullptr);
        EXPECT_EQ(pane->textView()->string(), click.keeps ? textWhileOpen : QStringLiteral("two\n"));
        EXPECT_EQ(pane->activeDocument().isModified(), click.keeps);
        pane.reset();
        delegate.editors.clear();
    }
}

} // namespace
