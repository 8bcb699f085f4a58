#include "operations/gui/InstErrorForm.h"

#include "foundation/WindowPlacement.h"
#include "foundation/gui/DialogSupport.h"
#include "foundation/gui/WindowPersistence.h"
#include "operations/InstrumentMessages.h"
#include "windows/WindowManager.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace qm {

namespace {

// The data window of a slot as a window on the screen; none when the slot has none.
QWidget* dataWindowOf(int slot)
{
    if (!windowManager().WindowInUse(slot))
        return nullptr;
    DataWindowController* c = windowManager().window(slot);
    if (!c || !c->hasView())
        return nullptr;
    auto* w = dynamic_cast<QWidget*>(&c->view());
    return w && w->isVisible() ? w : nullptr;
}

InstErrorForm*& sharedErrorForm()
{
    static InstErrorForm* form = nullptr;
    return form;
}

} // namespace

InstErrorForm::InstErrorForm() : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("InstErrorForm"));
    setWindowIcon(ProgramIcon());
    setWindowTitle(QStringLiteral("Message from Instrument"));

    ErrorText = new QPlainTextEdit(this);
    ErrorText->setObjectName(QStringLiteral("ErrorText"));
    ErrorText->setReadOnly(true);
    ErrorText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    ClearButton = new QPushButton(QStringLiteral("Clear"), this);
    ClearButton->setObjectName(QStringLiteral("ClearButton"));
    CloseButton = new QPushButton(QStringLiteral("Close"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    for (QPushButton* b : {ClearButton, CloseButton})
        b->setMinimumSize(std::max(Px(1000), b->sizeHint().width()), Px(375));

    // The text fills the window; the buttons keep to its lower right edge.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->setSpacing(Px(75));
    buttons->addWidget(ClearButton);
    buttons->addWidget(CloseButton);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(Px(120), Px(120), Px(120), Px(90));
    v->setSpacing(Px(90));
    v->addWidget(ErrorText, 1);
    v->addLayout(buttons);
    setMinimumSize(Px(3000), Px(1200));

    connect(ClearButton, &QPushButton::clicked, this, [] { InstrumentMessageLog::instance().clear(); });
    connect(CloseButton, &QPushButton::clicked, this, [] { InstrumentMessageLog::instance().hide(); });
}

void InstErrorForm::attach()
{
    InstrumentMessageLog& log = InstrumentMessageLog::instance();
    log.changed = [this] { refresh(); };
    log.showRequested = [this](bool show) { showWindow(show); };
}

InstErrorForm& InstErrorForm::shared()
{
    if (!sharedErrorForm()) {
        sharedErrorForm() = new InstErrorForm;
        // The window lives until the program ends; its place is kept then if it is open.
        if (QCoreApplication::instance()) {
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
                InstErrorForm* f = sharedErrorForm();
                if (f && f->isVisible())
                    f->savePlacement();
            });
        }
    }
    // The log is the window's only writer; it follows this window whatever was attached before.
    sharedErrorForm()->attach();
    return *sharedErrorForm();
}

bool InstErrorForm::exists() { return sharedErrorForm() != nullptr; }

void InstErrorForm::refresh()
{
    const InstrumentMessageLog& log = InstrumentMessageLog::instance();
    if (!log.title().isEmpty())
        setWindowTitle(log.title());
    if (ErrorText->toPlainText() != log.text()) {
        // Line ends are shown as the lines they are.
        QString shown = log.text();
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        ErrorText->setPlainText(shown);
        ErrorText->verticalScrollBar()->setValue(ErrorText->verticalScrollBar()->maximum());
    }
}

void InstErrorForm::showWindow(bool show)
{
    if (!show) {
        savePlacement();
        hide();
        return;
    }
    refresh();
    if (HasInstErrPlacement()) {
        // Where it was left, frame included, held on a screen.
        SetOuterGeometry(this, TwipsToPixels(LoadInstErrPlacement()));
    } else if (QWidget* owner = dataWindowOf(ownerSlot_)) {
        // The first time beside the data window it speaks for, clear of that window's menus.
        const QSize size = TwipsToPixels(LoadInstErrPlacement()).size();
        SetOuterGeometry(this, PlaceBeside(OuterGeometry(owner), size, ScreenList()));
    } else {
        SetOuterGeometry(this, TwipsToPixels(LoadInstErrPlacement()));
    }
    KeepFormOnScreen(this);
    QWidget::show();
    raise();
}

void InstErrorForm::savePlacement()
{
    SaveInstErrPlacement(PixelsToTwips(OuterGeometry(this)));
}

void InstErrorForm::closeEvent(QCloseEvent* e)
{
    // The close box hides the window like Close; it is never destroyed while a tick may write.
    e->ignore();
    InstrumentMessageLog::instance().hide();
}

void InstErrorForm::keyPressEvent(QKeyEvent* e)
{
    // Escape closes the window as Close does, as it closes every other box of the program.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        CloseButton->click();
        return;
    }
    QWidget::keyPressEvent(e);
}

void ReportInstrumentError(int slot, const QString& text)
{
    InstErrorForm::shared().setOwnerSlot(slot);
    InstrumentMessageLog::instance().report(text);
}

bool InstrumentErrorVisible() { return InstrumentMessageLog::instance().visible(); }

} // namespace qm
