/*
 * Shows a ConnectDialogModel as a dialog and passes the operator's input to it. Edits in the boxes
 * are copied into the model's text fields and button clicks call its methods; the model answers
 * through its changed callback, which runs refresh() and repaints the widgets from the model.
 * refreshing_ keeps that repaint from being taken for the operator's edits. Closing is also the
 * model's decision: Escape and the close box only ask it, and its closeWindow callback ends the
 * modal loop. showModal() loads first, then runs the dialog and reads the result from the window's
 * record.
 */
#include "link/gui/ConnectForm.h"

#include "foundation/gui/DialogSupport.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"
#include "link/gui/TermulatorForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qm {

namespace {

// Puts text into a combo box: selects the entry that reads so, or shows the text in its edit
// field when the box is editable.
void setComboText(QComboBox* box, const QString& text)
{
    // findText matches the whole text and its case, and gives -1 when no entry reads so.
    const int i = box->findText(text);
    if (i >= 0) {
        box->setCurrentIndex(i);
        if (box->isEditable())
            box->setEditText(text);
    } else if (box->isEditable()) {
        box->setEditText(text);
    } else if (box->count() > 0) {
        // A box that is not editable cannot show a text outside its list, so it falls back to the
        // last entry: index 2 of three. An empty box is left alone.
        box->setCurrentIndex(box->count() - 1);
    }
}

// Refills the box only when its entries differ from the wanted ones, because clear() also drops
// the selection and any typed text, and refresh() comes here on every change of the model.
void setItems(QComboBox* box, const QStringList& items)
{
    QStringList now;
    for (int i = 0; i < box->count(); ++i)
        now << box->itemText(i);
    if (now != items) {
        box->clear();
        box->addItems(items);
    }
}

} // namespace

ConnectForm::ConnectForm(int slot, QWidget* parent) : QDialog(parent), model_(slot)
{
    setObjectName(QStringLiteral("ConnectForm"));
    setWindowTitle(QStringLiteral("Connect To Instrument"));
    MakeFixedDialog(this);

    NoQueryCheck = new QCheckBox(QStringLiteral("Open port without identifying instrument"), this);
    NoQueryCheck->setObjectName(QStringLiteral("NoQueryCheck"));
    UploadCal_Check = new QCheckBox(QStringLiteral("Load Calibration From Instrument"), this);
    UploadCal_Check->setObjectName(QStringLiteral("UploadCal_Check"));

    BAUD_box = new QComboBox(this);
    BAUD_box->setObjectName(QStringLiteral("BAUD_box"));
    BAUD_box->setEditable(true);
    BAUD_box->setToolTip(QStringLiteral("Select Comm Rate (BAUD)"));

    Cancel = new QPushButton(QStringLiteral("Close"), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    // Without this a focused push button in a dialog becomes the default one, and Enter would
    // press it instead of Connect.
    Cancel->setAutoDefault(false);

    Instrument_Box = new QComboBox(this);
    Instrument_Box->setObjectName(QStringLiteral("Instrument_Box"));
    Instrument_Box->setToolTip(QStringLiteral("Select Instrument"));

    CommPort_Box = new QComboBox(this);
    CommPort_Box->setObjectName(QStringLiteral("CommPort_Box"));
    CommPort_Box->setEditable(true);
    // What is typed (a port number or a device path) is read when Connect is pressed; it joins
    // the list only once it names a port.
    CommPort_Box->setInsertPolicy(QComboBox::NoInsert);
    CommPort_Box->setToolTip(QStringLiteral("Select Comm Port"));
    CommPort_Box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    CommPort_Box->setMinimumContentsLength(16);

    AutoDetect = new QPushButton(kSearchCaption, this);
    AutoDetect->setObjectName(QStringLiteral("AutoDetect"));
    AutoDetect->setToolTip(QStringLiteral("Automatically detect instrument and connect"));
    AutoDetect->setAutoDefault(false);

    OK = new QPushButton(QStringLiteral(" Connect"), this);
    OK->setObjectName(QStringLiteral("OK"));
    OK->setToolTip(QStringLiteral("Connect using settings above"));
    OK->setDefault(true);

    StatusBox = new QLabel(this);
    StatusBox->setObjectName(QStringLiteral("StatusBox"));
    StatusBox->setFrameShape(QFrame::StyledPanel);
    StatusBox->setFrameShadow(QFrame::Sunken);
    StatusBox->setMinimumWidth(Px(3600));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(Px(180));
    grid->setVerticalSpacing(Px(90));
    grid->addWidget(new QLabel(QStringLiteral("Com Port"), this), 0, 0);
    grid->addWidget(CommPort_Box, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Baud Rate"), this), 1, 0);
    grid->addWidget(BAUD_box, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Instrument Type"), this), 2, 0);
    grid->addWidget(Instrument_Box, 2, 1);
    grid->setColumnStretch(1, 1);

    auto* status = new QHBoxLayout;
    status->addWidget(new QLabel(QStringLiteral("Status:"), this));
    status->addWidget(StatusBox, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(AutoDetect);
    buttons->addStretch(1);
    buttons->addWidget(OK);
    buttons->addWidget(Cancel);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(Px(180), Px(180), Px(180), Px(150));
    v->setSpacing(Px(105));
    v->addLayout(grid);
    v->addWidget(NoQueryCheck);
    v->addWidget(UploadCal_Check);
    v->addLayout(status);
    v->addLayout(buttons);
    // The dialog follows its layout's size hint, so it adapts when a text grows and cannot be
    // resized by hand.
    v->setSizeConstraint(QLayout::SetFixedSize);

    // The order of the dialog's controls.
    setTabOrder(NoQueryCheck, UploadCal_Check);
    setTabOrder(UploadCal_Check, BAUD_box);
    setTabOrder(BAUD_box, Cancel);
    setTabOrder(Cancel, Instrument_Box);
    setTabOrder(Instrument_Box, CommPort_Box);
    setTabOrder(CommPort_Box, AutoDetect);
    setTabOrder(AutoDetect, OK);

    // The operator's edits go to the model; the model's changes come back through refresh().
    connect(CommPort_Box, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        // refresh() changes the boxes too, and these signals fire for that as well. Without the
        // guard, refilling a list would write passing texts, such as the empty one after clear(),
        // back into the model.
        if (!refreshing_)
            model_.portText = t;
    });
    connect(BAUD_box, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        if (!refreshing_)
            model_.baudText = t;
    });
    connect(Instrument_Box, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        if (!refreshing_)
            model_.instrumentText = t;
    });
    connect(UploadCal_Check, &QCheckBox::toggled, this, [this](bool on) {
        if (!refreshing_)
            model_.loadCal = on;
    });
    // clicked comes only from the operator, not from setChecked(), so this handler needs no
    // refreshing_ guard, unlike the toggled one above.
    connect(NoQueryCheck, &QCheckBox::clicked, this, [this](bool on) { model_.noQueryClicked(on); });
    connect(OK, &QPushButton::clicked, this, [this] { model_.connectClicked(); });
    connect(AutoDetect, &QPushButton::clicked, this, [this] { model_.searchClicked(); });
    connect(Cancel, &QPushButton::clicked, this, [this] { model_.cancelClicked(); });

    model_.changed = [this] { refresh(); };
    // done() ends exec() without going through closeEvent(), which refuses to close. The result
    // code follows the connection as it stands at that moment.
    model_.closeWindow = [this] { done(LinkFor(model_.slot()).record().Connected != 0 ? Accepted : Rejected); };
    model_.visible = [this] { return isVisible(); };
    model_.focusConnectButton = [this] {
        if (OK->isEnabled())
            OK->setFocus();
    };
    model_.showTerminal = [](int slot) { ShowTerminal(slot); };
    // Looks the terminal up without creating one; a slot that has none reports false.
    model_.terminalDetectFlag = [this] {
        TermulatorForm* t = ExistingTerminal(model_.slot());
        return t && TerminalDetectFlag(t);
    };
    // Gives the widgets a first state from the model before load() has run.
    refresh();
}

ConnectForm::~ConnectForm()
{
    // The model outlives nothing it reports to.
    model_.changed = nullptr;
    // These callbacks hold a pointer to the form, so they are emptied while the form is still
    // whole.
    model_.closeWindow = nullptr;
    model_.visible = nullptr;
}

void ConnectForm::load() { model_.load(); }

bool ConnectForm::showModal()
{
    load();
    exec();
    // The answer comes from the record and not from exec(): a window that was connected before the
    // dialog opened still gives true if the operator merely closes it.
    return WindowRecords(model_.slot()).Connected != 0;
}

void ConnectForm::refresh()
{
    refreshing_ = true;
    // Entries go in before the text, since setComboText() looks the text up in the list; the other
    // two boxes keep the same order.
    setItems(CommPort_Box, model_.portItems);
    setComboText(CommPort_Box, model_.portText);
    setItems(BAUD_box, model_.baudItems);
    setComboText(BAUD_box, model_.baudText);
    setItems(Instrument_Box, model_.instrumentItems);
    setComboText(Instrument_Box, model_.instrumentText);
    NoQueryCheck->setChecked(model_.noQuery);
    UploadCal_Check->setChecked(model_.loadCal);
    UploadCal_Check->setEnabled(model_.loadCalEnabled());
    StatusBox->setText(model_.statusText);
    Cancel->setText(model_.cancelCaption);
    // Cancel is left out of this list, so it can still be pressed while the choices are locked.
    for (QWidget* w : {static_cast<QWidget*>(BAUD_box), static_cast<QWidget*>(CommPort_Box),
                       static_cast<QWidget*>(Instrument_Box), static_cast<QWidget*>(OK)})
        w->setEnabled(model_.choicesEnabled);
    AutoDetect->setEnabled(model_.searchEnabled());
    if (model_.busy)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
    // Must be reset on the way out; while it is set, the operator's edits do not reach the model.
    refreshing_ = false;
}

void ConnectForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Runs at each showing, after the base class has handled the event.
    model_.activate();
}

// QDialog::reject() is deliberately not called: the dialog goes away only when the model calls
// closeWindow.
void ConnectForm::reject() { model_.closeBoxClicked(); }

void ConnectForm::closeEvent(QCloseEvent* e)
{
    // The model decides: a running attempt is stopped and the dialog stays.
    e->ignore();
    model_.closeBoxClicked();
}

bool ShowConnectDialog(int slot, QWidget* parent)
{
    // The form lives on the stack, so the model and its callbacks end with this call; only the
    // connected state is handed back.
    ConnectForm form(slot, parent);
    return form.showModal();
}

} // namespace qm
