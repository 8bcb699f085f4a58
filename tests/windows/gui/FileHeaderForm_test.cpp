// The file header window on screen (offscreen platform): its caption, the read-only text that
// scrolls, Esc closing it, the place it keeps, and the modal showing "Show File Header" uses.
#include "TempSettings.h"
#include "foundation/Settings.h"
#include "windows/gui/FileHeaderForm.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace qm;

namespace {

// Builds the form from two suppliers, one for the header text and one for the caption, which
// return the fixture's own strings. A test can therefore change either string and see the form
// fetch it again when it is activated. Most tests show the form and wait until it is exposed
// before they examine it or send keys. The last one enters the blocking modal call instead and
// works on the form from a timer.
class FileHeaderFormTest : public ::testing::Test {
protected:
    test::TempSettings settings;
    QString header = QStringLiteral("QuillmarkVersion=2.82\r\nFileType=dat\r\nDeviceType=Merlin\r\n");
    QString caption = QStringLiteral("Quillmark - cast7.dat");
    // The caller owns the returned form. Its suppliers capture this fixture, so the form must be
    // destroyed before the fixture is.
    FileHeaderForm* make()
    {
        return new FileHeaderForm([this] { return header; }, [this] { return caption; });
    }
};

TEST_F(FileHeaderFormTest, ShowsTheActiveWindowsHeaderReadOnly)
{
    std::unique_ptr<FileHeaderForm> form(make());
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Header-Quillmark - cast7.dat"));
    // The header's CRLF line ends come back as single LF, since the text box keeps lines as blocks
    // and joins them with "\n".
    EXPECT_EQ(form->Text1->toPlainText(), QStringLiteral("QuillmarkVersion=2.82\nFileType=dat\nDeviceType=Merlin\n"));
    EXPECT_TRUE(form->Text1->isReadOnly());

    // Typing changes nothing.
    form->Text1->setFocus();
    QTest::keyClicks(form->Text1, QStringLiteral("abc"));
    QTest::keyClick(form->Text1, Qt::Key_Delete);
    QTest::keyClick(form->Text1, Qt::Key_Backspace);
    EXPECT_EQ(form->Text1->toPlainText(), QStringLiteral("QuillmarkVersion=2.82\nFileType=dat\nDeviceType=Merlin\n"));

    // Another window became active: its header and caption are taken on activation.
    header = QString();
    caption = QStringLiteral("Quillmark - Untitled");
    // Sent by hand, so the test does not depend on the platform moving the activation. sendEvent()
    // returns after delivery, so the result can be read at once.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(form.get(), &activate);
    EXPECT_EQ(form->Text1->toPlainText(), QString());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Header-Quillmark - Untitled"));
}

TEST_F(FileHeaderFormTest, ALongHeaderScrollsBothWays)
{
    header.clear();
    // 200 lines of more than 300 characters each exceed a 400 by 300 form in both directions. The
    // horizontal range exists only because lines are not wrapped.
    for (int i = 0; i < 200; ++i)
        header += QStringLiteral("Line%1=").arg(i) + QString(300, QLatin1Char('x')) + QStringLiteral("\r\n");
    std::unique_ptr<FileHeaderForm> form(make());
    form->resize(400, 300);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_GT(form->Text1->verticalScrollBar()->maximum(), 0);
    EXPECT_GT(form->Text1->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(form->Text1->lineWrapMode(), QPlainTextEdit::NoWrap);
}

TEST_F(FileHeaderFormTest, EscClosesAndThePlaceIsKept)
{
    {
        std::unique_ptr<FileHeaderForm> form(make());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->resize(520, 330);
        // The key goes to the text box, not to the form, so this also shows that the box does not
        // swallow Esc.
        QTest::keyClick(form->Text1, Qt::Key_Escape);
        EXPECT_FALSE(form->isVisible());
    }
    EXPECT_TRUE(HasSetting(QStringLiteral("FileHeaderForm"), QStringLiteral("Top")));
    EXPECT_TRUE(HasSetting(QStringLiteral("FileHeaderForm"), QStringLiteral("Width")));
    std::unique_ptr<FileHeaderForm> again(make());
    again->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(again.get()));
    // The first form is destroyed by now, so its size can only have come through the settings.
    // Widths from 518 to 522 pass.
    EXPECT_NEAR(again->width(), 520, 2);
    EXPECT_NEAR(again->height(), 330, 2);
}

TEST_F(FileHeaderFormTest, ShownModallyUntilClosed)
{
    bool wasModal = false;
    QString title;
    // ShowFileHeaderForm() returns only after the form closes, so the checks are queued first; the
    // timer fires inside the modal event loop, and its Esc is what lets the call return.
    QTimer::singleShot(0, [&] {
        auto* form = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        wasModal = form->isModal();
        title = form->windowTitle();
        QTest::keyClick(form->findChild<QPlainTextEdit*>(QStringLiteral("Text1")), Qt::Key_Escape);
    });
    ShowFileHeaderForm(nullptr, [this] { return header; }, [this] { return caption; });
    EXPECT_TRUE(wasModal);
    EXPECT_EQ(title, QStringLiteral("Header-Quillmark - cast7.dat"));
}

} // namespace
