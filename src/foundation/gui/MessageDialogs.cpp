/*
 * Message text goes into a MessageArea, which measures the wrapped text and fixes its own size;
 * the dialogs' layouts use SetFixedSize, so each window follows that size. The error window is one
 * shared instance reached through showMessage, which either shows it and returns or runs it
 * modally, with waiting_ telling a nested call that the shared window is busy. The confirmation
 * answers through DialogResult, which its buttons set before they close it. The failed-save alert
 * closes on either button, one of them opening the folder first.
 */
#include "foundation/gui/MessageDialogs.h"

#include "foundation/Interaction.h"
#include "foundation/PathUtils.h"
#include "foundation/ShellServices.h"
#include "foundation/gui/DialogSupport.h"
#include "foundation/gui/WindowPersistence.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace qm {

namespace {

MessageIcon* makeIcon(QWidget* parent, MessageIconKind kind)
{
    auto* l = new MessageIcon(kind, Px(480), parent);
    l->setObjectName(QStringLiteral("icon"));
    return l;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, int widthTwips)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    // The design width is only a floor: a caption whose size hint is wider widens the button, so
    // it is not cut off.
    b->setMinimumSize(std::max(Px(widthTwips), b->sizeHint().width()), Px(375));
    return b;
}

} // namespace

// ---- MessageArea ------------------------------------------------------------------------

MessageArea::MessageArea(const QString& labelName, QSize designSize, QWidget* parent)
    : QWidget(parent), design_(designSize)
{
    setObjectName(labelName + QStringLiteral("Area"));
    // Made without a parent because setWidget below hands it to the scroll area, which then owns
    // and deletes it.
    label_ = new QLabel;
    label_->setObjectName(labelName);
    label_->setWordWrap(true);
    // Plain text shows characters such as < in a message as written instead of letting the label
    // read them as markup.
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Must be set before fit runs, since fit measures with the label's own font.
    label_->setFont(QFont(QStringLiteral("Tahoma"), 9));
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidget(label_);
    scroll_->setBackgroundRole(QPalette::Window);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(scroll_);
    fit();
}

void MessageArea::setText(const QString& text)
{
    label_->setText(text);
    fit();
}

QString MessageArea::text() const
{
    return label_->text();
}

// Runs from the constructor and after each setText, so the limit comes from the screen the window
// is on at that moment; a later move to another screen does not refit it. With a design height of
// 93 and a screen 1000 high, the limit is 600: text needing 52 gets 93, text needing 300 gets 300,
// and text needing 702 gets 600 and a scroll bar.
void MessageArea::fit()
{
    const QFontMetrics fm(label_->font());
    const int width = design_.width();
    // The huge height leaves the wrapped text unbounded, so only the width shapes the result; the
    // 2 is spare room below the last line.
    const int needed = fm.boundingRect(QRect(0, 0, width, 1000000), Qt::TextWordWrap, label_->text()).height() + 2;
    // Never below the design height, even on a small screen: std::clamp requires its lower bound
    // not to exceed the upper one.
    const int maxHeight = std::max(design_.height(), ScreenRectFor(window()).height() * 6 / 10);
    int height = std::clamp(needed, design_.height(), maxHeight);
    int total = width;
    if (needed > maxHeight) {
        // The rest scrolls; make room for the bar so no text hides behind it.
        total += scroll_->verticalScrollBar()->sizeHint().width();
        scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    } else {
        scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    setFixedSize(total, height);
}

// ---- ErrorForm --------------------------------------------------------------------------

ErrorForm::ErrorForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ErrorForm"));
    MakeFixedDialog(this);
    setWindowTitle(QStringLiteral("Quillmark"));
    icon = makeIcon(this, MessageIconKind::Error);
    msgText = new MessageArea(QStringLiteral("msgText"), PxSize(4695, 1395), this);
    Cancel = makeButton(this, "Cancel", QStringLiteral("OK"), 975);
    Cancel->setDefault(true);
    // Hiding also ends the event loop of exec, so this one handler serves both the waiting and the
    // non-waiting showing.
    connect(Cancel, &QPushButton::clicked, this, [this] { hide(); });

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(Px(120), Px(180), Px(195), Px(120));
    grid->setHorizontalSpacing(Px(360));
    grid->setVerticalSpacing(Px(105));
    grid->addWidget(icon, 0, 0, Qt::AlignTop);
    grid->addWidget(msgText, 0, 1);
    grid->addWidget(Cancel, 1, 1, Qt::AlignRight);
    grid->setSizeConstraint(QLayout::SetFixedSize);
}

ErrorForm& ErrorForm::shared()
{
    // A QPointer turns null when the window is deleted, so a later call makes a new one instead of
    // returning a dangling reference.
    static QPointer<ErrorForm> form;
    if (!form) {
        form = new ErrorForm;
        if (qApp)
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, form.data(), &QObject::deleteLater);
    }
    return *form;
}

void ErrorForm::setMessage(const QString& message)
{
    msgText->setText(message);
    // Takes up the new text's size at once, because the placement code reads the window's size
    // before it is shown.
    adjustSize();
}

QString ErrorForm::message() const
{
    return msgText->text();
}

// Runs when the window goes from hidden to shown. Replacing the text of a window that is already
// open sends no show event and therefore gives no beep.
void ErrorForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    ++beeps_;
    QApplication::beep();
    Cancel->setFocus(Qt::OtherFocusReason);
}

namespace {

// The shared error window has no owner of its own: it opens centred over the window the
// operator is working in (else on the screen's centre), wholly on that window's screen, as the
// question box does, not wherever the window manager puts a window without a place.
void placeOverActiveWindow(ErrorForm& form)
{
    form.adjustSize();
    PlaceOverWindow(&form, DialogOwner());
}

} // namespace

void ErrorForm::showMessage(const QString& message, bool wait)
{
    ErrorForm& form = shared();
    // The shared window is inside exec further up the call stack. The extra window lives on this
    // stack frame, runs its own modal loop and is gone on return, leaving the shared text and
    // waiting_ untouched.
    if (form.waiting_) {
        ErrorForm extra(DialogOwner());
        extra.setMessage(message);
        extra.waiting_ = true;
        extra.exec();
        return;
    }
    form.setMessage(message);
    // A window already open keeps its place, which the operator may have chosen by dragging it.
    if (!form.isVisible())
        placeOverActiveWindow(form);
    if (!wait) {
        form.setModal(false);
        form.show();
        form.raise();
        return;
    }
    form.hide(); // a window shown without waiting is shown again, modally
    // Set only around exec, whose event loop can deliver timers and other events that call
    // showMessage again; those calls must find the flag set.
    form.waiting_ = true;
    form.exec();
    form.waiting_ = false;
}

// ---- OKCancelForm -----------------------------------------------------------------------

OKCancelForm::OKCancelForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("OKCancelForm"));
    MakeFixedDialog(this);
    setWindowTitle(QStringLiteral("Caption"));
    DialogResult = -1;
    msgText = new MessageArea(QStringLiteral("msgText"), PxSize(4455, 1695), this);
    OKButton = makeButton(this, "OKButton", QStringLiteral("OK"), 1095);
    Cancel_Button = makeButton(this, "Cancel_Button", QStringLiteral("Cancel"), 1095);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, [this] {
        // Set before accept, so the result is in place when exec returns to ask.
        DialogResult = 1;
        accept();
    });
    connect(Cancel_Button, &QPushButton::clicked, this, [this] {
        DialogResult = -1;
        reject();
    });

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(Px(120), Px(120), Px(105), Px(105));
    v->setSpacing(Px(105));
    v->addWidget(msgText);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->setSpacing(Px(105));
    row->addWidget(Cancel_Button);
    row->addWidget(OKButton);
    v->addLayout(row);
    v->setSizeConstraint(QLayout::SetFixedSize);
}

// The answer is read from DialogResult, not from exec's return value. It is reset before each
// showing because closing by Escape or the close box runs neither button handler, and a 1 left
// from an earlier OK would otherwise count as consent.
bool OKCancelForm::ask(const QString& title, const QString& message)
{
    // An empty title keeps the one the window already has, which may come from an earlier call.
    if (!title.isEmpty())
        setWindowTitle(title);
    msgText->setText(message);
    DialogResult = -1;
    exec();
    return DialogResult == 1;
}

// ---- SaveErrorAlert ---------------------------------------------------------------------

SaveErrorAlert::SaveErrorAlert(const QString& tempFolder, QWidget* parent) : QDialog(parent), tempFolder_(tempFolder)
{
    setObjectName(QStringLiteral("SaveErrorAlert"));
    MakeFixedDialog(this);
    setWindowTitle(QStringLiteral("Save File Error"));
    icon = makeIcon(this, MessageIconKind::Warning);
    MessageLabel = new MessageArea(QStringLiteral("MessageLabel"), PxSize(5895, 2295), this);
    OKButton = makeButton(this, "OKButton", QStringLiteral("OK"), 1215);
    OpenDirButton = makeButton(this, "OpenDirButton", QStringLiteral("Open Temp Folder"), 1935);
    OKButton->setDefault(true);
    // Decided once, at construction: a folder created or removed later does not change the button.
    // An explicitly hidden child stays hidden when the dialog is shown.
    OpenDirButton->setVisible(FolderExists(tempFolder_));
    connect(OKButton, &QPushButton::clicked, this, [this] { accept(); });
    connect(OpenDirButton, &QPushButton::clicked, this, [this] {
        // ownerSlot is read at the click, so the caller can set it after construction, up to the
        // time the alert is shown.
        OpenFolderWithShell(tempFolder_, ownerSlot);
        accept();
    });

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(Px(120), Px(120), Px(60), Px(135));
    grid->setHorizontalSpacing(Px(240));
    grid->setVerticalSpacing(Px(105));
    grid->addWidget(icon, 0, 0, Qt::AlignTop);
    grid->addWidget(MessageLabel, 0, 1);
    auto* row = new QHBoxLayout;
    row->setSpacing(Px(225));
    row->addStretch(1);
    row->addWidget(OpenDirButton);
    row->addWidget(OKButton);
    grid->addLayout(row, 1, 0, 1, 2);
    grid->setSizeConstraint(QLayout::SetFixedSize);
}

void SaveErrorAlert::setMessage(const QString& message)
{
    MessageLabel->setText(message);
}

} // namespace qm
