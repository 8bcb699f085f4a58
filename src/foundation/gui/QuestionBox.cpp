/*
 * Asks the operator one question with up to three buttons and returns 1, 0 or -1. AskUserBox
 * builds the box, prepare fills it and ask runs it modally; the first show event then calls
 * activate, which sets the focus and has arrangeButtons fit the box to its message. prepare must
 * come before ask, because activate runs only once. pending_ links these steps: it holds the
 * default button until activate reads it, then -1, then the number of the button pressed. The
 * layout is reckoned in twips and the widgets are set in pixels, so sizes are converted on the way
 * in and out.
 */
#include "foundation/gui/QuestionBox.h"

#include "foundation/Interaction.h"
#include "foundation/OperatorText.h"
#include "foundation/QuestionBoxLayout.h"
#include "foundation/gui/Accelerators.h"
#include "foundation/gui/DialogSupport.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

namespace qm {

using namespace questionbox;

YesNoCancelForm::YesNoCancelForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("YesNoCancelForm"));
    MakeFixedDialog(this);
    setWindowTitle(QStringLiteral("Quillmark"));
    setModal(true);
    setFixedSize(PxSize(kClientWidth, kClientHeight));

    messageArea = new QScrollArea(this);
    messageArea->setObjectName(QStringLiteral("messageArea"));
    messageArea->setFrameShape(QFrame::NoFrame);
    messageArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    messageArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // arrangeButtons sizes the label by hand; a resizable area would override that size.
    messageArea->setWidgetResizable(false);
    messageArea->setFocusPolicy(Qt::NoFocus);
    messageArea->setBackgroundRole(QPalette::Window);
    messageArea->viewport()->setBackgroundRole(QPalette::Window);
    messageArea->setGeometry(Px(kMessageLeft), Px(kMessageTop), Px(kMessageWidth), Px(kMessageHeight));
    Question_text = new QLabel;
    Question_text->setObjectName(QStringLiteral("Question_text"));
    Question_text->setWordWrap(true);
    Question_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Plain text shows characters such as "<" as they are and keeps the drawn text in step with
    // the height measured by QFontMetrics.
    Question_text->setTextFormat(Qt::PlainText);
    Question_text->setFont(QFont(QStringLiteral("Tahoma"), 9));
    Question_text->resize(Px(kMessageWidth), Px(kMessageHeight));
    // The label was made without a parent; the scroll area takes ownership of it here.
    messageArea->setWidget(Question_text);

    const auto makeButton = [this](const char* name, const QString& caption, int left, int width) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        // Push buttons in a dialog are auto-default by themselves, and one would then be marked as
        // the default even when the question names none.
        b->setAutoDefault(false);
        b->setGeometry(Px(left), Px(kButtonTop), Px(width), Px(kButtonHeight));
        return b;
    };
    YesButton = makeButton("YesButton", QStringLiteral("&Yes"), kFirstButtonLeft, kWideButtonWidth);
    NoButton = makeButton("NoButton", QStringLiteral("&No"), kSecondButtonLeft, kWideButtonWidth);
    Cancel_Button = makeButton("Cancel_Button", QStringLiteral("Cancel"), kThirdButtonLeft, kThirdButtonWidth);
    connect(YesButton, &QPushButton::clicked, this, [this] { answer(1); });
    connect(NoButton, &QPushButton::clicked, this, [this] { answer(0); });
    connect(Cancel_Button, &QPushButton::clicked, this, [this] { answer(-1); });

    const auto makeIcon = [this](const char* name, MessageIconKind kind, int size) {
        auto* l = new MessageIcon(kind, Px(size), this);
        l->setObjectName(QLatin1String(name));
        l->move(Px(kIconLeft), Px(kIconTop));
        return l;
    };
    InfoIcon = makeIcon("InfoIcon", MessageIconKind::Information, kInfoIconSize);
    QuestionIcon = makeIcon("QuestionIcon", MessageIconKind::Question, kQuestionIconSize);

    InstallAcceleratorKeys(this);
}

void YesNoCancelForm::prepare(const QString& message, const QString& caption1, const QString& caption2,
                              const QString& caption3, int defaultButton, QWidget* centreOn)
{
    // activate turns this back into the default button, so it has to be set before the box is
    // first shown.
    pending_ = QString::number(defaultButton);
    centreOn_ = centreOn;
    place();
    asker_ = nullptr;
    if (centreOn) {
        // The window the operator is working in when the question comes (a cast memory window
        // over its data window, say) gives the front to the data window for as long as the box
        // is open, and takes it back when the box closes: what it goes on to do is not hidden
        // behind the data window.
        if (QWidget* active = QApplication::activeWindow(); active && active != centreOn->window())
            asker_ = active;
        // Bring the window forward so that the box shows over the right data window.
        centreOn->activateWindow();
    }

    QPushButton* buttons[3] = {YesButton, NoButton, Cancel_Button};
    const QStringList captions = WithDistinctAccessKeys({caption1, caption2, caption3});
    // Each button is hidden or shown explicitly, so isVisibleTo(this) gives the right answer even
    // before the box itself is visible. The icon, the focus and the layout all depend on it.
    for (int i = 0; i < 3; ++i) {
        if (captions[i].isEmpty()) {
            buttons[i]->setText(QString());
            buttons[i]->hide();
        } else {
            buttons[i]->setText(captions[i]);
            buttons[i]->show();
        }
    }
    Question_text->setText(message);
}

void YesNoCancelForm::place()
{
    // The outer size: before the box is first shown its frame is not known yet, so the box is
    // placed again once it is.
    const TwipsRect box = PixelsToTwips(QRect(QPoint(0, 0), frameGeometry().size()));
    TwipsRect placed;
    // centreOn_ is a QPointer, so if that window is destroyed before the second placing, the box
    // falls back to the parent's screen.
    if (centreOn_) {
        const TwipsRect window = PixelsToTwips(centreOn_->frameGeometry());
        placed = CentreOnWindow(box, window, PixelsToTwips(ScreenRectFor(centreOn_)));
    } else {
        placed = CentreOnScreen(box, PixelsToTwips(ScreenRectFor(parentWidget())));
    }
    move(Px(placed.left), Px(placed.top));
}

int YesNoCancelForm::ask()
{
    // The result of exec() is ignored, since the buttons all end the box with done(0); the answer
    // is read from pending_.
    exec();
    // The asker may have been closed or hidden meanwhile; only a window that still shows is
    // brought back.
    if (asker_ && asker_->isVisible()) {
        asker_->raise();
        asker_->activateWindow();
    }
    bool ok = false;
    const int value = pending_.toInt(&ok);
    return ok ? value : -1;
}

void YesNoCancelForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Show events can come again. A second run would take the -1 left in pending_ for the default
    // and move the focus to the third button.
    if (!activated_) {
        activated_ = true;
        activate();
    }
}

void YesNoCancelForm::activate()
{
    // The two sizes are equal while the frame is unknown, so a difference means that the real
    // outer size can now be used for centring.
    if (frameGeometry().size() != size())
        place();
    bool ok = false;
    defaultButton_ = pending_.toInt(&ok);
    // toInt gives 0 on failure, which would name the second button, hence the separate value.
    if (!ok)
        defaultButton_ = 2; // names no button
    // A box closed by its close box reads as a cancel.
    DialogResult = -1;
    // Set only after the default has been read from it above. Closing the box without a button
    // leaves this value for ask to return.
    pending_ = QStringLiteral("-1");

    // A box with only its first button asks nothing and gets the information icon.
    const bool question = NoButton->isVisibleTo(this) || Cancel_Button->isVisibleTo(this);
    QuestionIcon->setVisible(question);
    InfoIcon->setVisible(!question);

    QPushButton* focus = defaultButton_ == 1 ? YesButton : defaultButton_ == 0 ? NoButton
                                           : defaultButton_ == -1 ? Cancel_Button : nullptr;
    // A default that names a hidden button counts as none: with default 0 and an empty second
    // caption, no button gets the focus.
    if (focus && focus->isVisibleTo(this)) {
        focus->setFocus(Qt::OtherFocusReason);
    } else {
        // No button named: nothing is focused, so Enter does nothing until the operator moves
        // the focus.
        setFocusPolicy(Qt::StrongFocus);
        setFocus(Qt::OtherFocusReason);
    }
    arrangeButtons();
}

// Gathers the captions, button widths, box and screen sizes, lets ArrangeQuestionBox work out the
// places, and applies them in pixels. It needs the buttons already shown or hidden, as a hidden
// one is passed with an empty caption.
void YesNoCancelForm::arrangeButtons()
{
    QuestionLayoutInput in;
    in.message = Question_text->text();
    QPushButton* buttons[3] = {YesButton, NoButton, Cancel_Button};
    for (int i = 0; i < 3; ++i) {
        in.captions[i] = buttons[i]->isVisibleTo(this) ? buttons[i]->text() : QString();
        // A caption longer than the design width widens its button rather than being cut.
        in.buttonWidths[i] = std::max(in.buttonWidths[i], PixelsToTwips(buttons[i]->sizeHint().width()));
    }
    // The second button's slot sets the first button's place; both keep one width.
    in.buttonWidths[0] = in.buttonWidths[1] = std::max(in.buttonWidths[0], in.buttonWidths[1]);
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    in.window = PixelsToTwips(QRect(frame.left(), frame.top(), frame.width(), frame.height()));
    in.clientWidth = PixelsToTwips(client.width());
    in.clientHeight = PixelsToTwips(client.height());
    in.messageWidth = PixelsToTwips(messageArea->width());
    const QFontMetrics fm(Question_text->font());
    const QString text = in.message;
    // Height of the wrapped message at a given width. The very tall rectangle sets no practical
    // limit, and an empty message still counts as one line. Font metrics and text are captured by
    // value, so the function does not depend on these locals.
    const auto heightAt = [fm, text](int widthPixels) {
        const QRect r = fm.boundingRect(QRect(0, 0, widthPixels, 1000000), Qt::TextWordWrap, text);
        return std::max(r.height(), fm.height());
    };
    in.messageHeightAt = [heightAt](int widthTwips) { return PixelsToTwips(heightAt(Px(widthTwips))); };
    in.screen = PixelsToTwips(ScreenRectFor(this));
    const QuestionLayout l = ArrangeQuestionBox(in);

    const QRect message = TwipsToPixels(l.message);
    messageArea->setGeometry(message);
    if (l.messageScrolls) {
        // The whole message, scrolled within the room the screen leaves it.
        messageArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // The scroll bar takes part of the width, so the text wraps anew and is measured again: an
        // area 400 wide with a bar of 16 leaves 384. The height for 400 could cut off the last
        // lines.
        const int width = message.width() - messageArea->verticalScrollBar()->sizeHint().width();
        Question_text->resize(width, heightAt(width));
    } else {
        messageArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        Question_text->resize(message.size());
    }
    // The layout gives the outer window, but setFixedSize takes the size without the frame. With a
    // frame of 416 by 339 around a client of 400 by 300 the extras are 16 and 39, so an outer 500
    // by 400 becomes a client of 484 by 361.
    const int frameExtraW = frame.width() - client.width();
    const int frameExtraH = frame.height() - client.height();
    const int clientW = Px(l.window.width) - frameExtraW;
    const int clientH = Px(l.window.height) - frameExtraH;
    if (clientW != client.width() || clientH != client.height())
        setFixedSize(clientW, clientH);
    // move() places the frame's corner, so the outer position needs no correction for the frame.
    const QPoint corner(Px(l.window.left), Px(l.window.top));
    if (corner != frame.topLeft())
        move(corner);
    for (int i = 0; i < 3; ++i)
        buttons[i]->setGeometry(TwipsToPixels(l.buttons[i]));
}

void YesNoCancelForm::answer(int value)
{
    // Both results are set before done() ends exec(): pending_ for ask, DialogResult for code that
    // reads it afterwards.
    DialogResult = value;
    pending_ = QString::number(value);
    done(0);
}

void YesNoCancelForm::keyPressEvent(QKeyEvent* e)
{
    // Shift is not in this list, so a capital letter still works as an access key.
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        QDialog::keyPressEvent(e);
        return;
    }
    switch (e->key()) {
    case Qt::Key_Escape:
        // Escape is the third button's key while it is shown, and nothing otherwise.
        if (Cancel_Button->isVisibleTo(this))
            Cancel_Button->click();
        // Not passed on, because QDialog would close the box on Escape even with the third button
        // hidden.
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter presses the button that has the focus. When the box itself has it, the cast gives
        // null and the key is dropped.
        if (auto* b = qobject_cast<QPushButton*>(focusWidget()); b && b->isVisibleTo(this))
            b->click();
        return;
    default:
        break;
    }
    // Space is left out, being the key that presses a focused button. A result of 0 ends the key
    // here; any other lets QDialog have it.
    if (const QString t = e->text(); t.size() == 1 && t[0].isPrint() && !t[0].isSpace()) {
        if (AcceleratorKeyPress(this, t[0].unicode()) == 0)
            return;
    }
    QDialog::keyPressEvent(e);
}

int AskUserBox(const QString& message, const QString& caption1, const QString& caption2, const QString& caption3,
               int defaultButton, QWidget* centreOn)
{
    // The parent is the top-level window around centreOn, so the box stays above it; without one,
    // the parent also decides on which screen the box is centred.
    QWidget* parent = centreOn ? centreOn->window() : DialogOwner();
    YesNoCancelForm box(parent);
    box.prepare(message, caption1, caption2, caption3, defaultButton, centreOn);
    return box.ask();
}

} // namespace qm
