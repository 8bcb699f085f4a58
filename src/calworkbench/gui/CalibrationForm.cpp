/*
 * Shows one calibration in a tabbed dialog and passes the operator's actions to an editor session,
 * which holds the texts, the lock, the channel and the layout. loadCalibration() gives the session
 * its source, sets up the tabs from the session's layout and calls refresh(). From then on a
 * typical action changes the session first, and refresh() redraws the boxes from it. OK and Save
 * As first commit the texts to the source and stop if the session refuses. Closing goes through
 * done(), which unloads the session once and saves the window's place.
 */
#include "calworkbench/gui/CalibrationForm.h"

#include "calworkbench/editor/ViewCalibration.h"
#include "foundation/Interaction.h"
#include "foundation/gui/DialogSupport.h"
#include "foundation/gui/WindowPersistence.h"
#include "windows/WindowManager.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QTabWidget>
#include <QVBoxLayout>

#include <vector>

namespace qm {

namespace {

using F = CalField;

const QString kCalibrationFormSection = QStringLiteral("CalibrationForm");

// Counts on the five gains being consecutive in CalField: gainField(2) is the field two after
// Gain1. offsetField() needs the same of the offsets.
CalField gainField(int g) { return CalField(int(F::Gain1) + g); }
CalField offsetField(int g) { return CalField(int(F::Offset1) + g); }

QLabel* captionLabel(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

} // namespace

// ---- The padlock --------------------------------------------------------------------------------

PadlockButton::PadlockButton(QWidget* parent) : QToolButton(parent)
{
    // Checked means locked throughout this window; the painting and the toggled handler both read
    // it that way.
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setAutoRaise(false);
}

QSize PadlockButton::sizeHint() const
{
    return QSize(Px(375), Px(375));
}

void PadlockButton::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    // Text and icon are emptied so that the style draws just the button's frame and state; the
    // lock goes on top.
    opt.text.clear();
    opt.icon = QIcon();
    p.drawComplexControl(QStyle::CC_ToolButton, opt);

    // The lock is drawn in the button's own pixels, so a scaled screen gets sharp lines.
    p.setRenderHint(QPainter::Antialiasing);
    // The margins are shares of the button's size. A button 100 by 100 leaves a drawing area 56
    // wide and 72 high, of which the body takes the lower 39.6.
    const QRectF r = QRectF(rect()).adjusted(width() * 0.22, height() * 0.14, -width() * 0.22, -height() * 0.14);
    const qreal w = r.width();
    const qreal h = r.height();
    const QRectF body(r.left(), r.top() + h * 0.45, w, h * 0.55);
    // Never thinner than one pixel, so the shackle stays visible on a very small button.
    const qreal pen = std::max<qreal>(1.0, w * 0.14);
    const QColor ink = isEnabled() ? palette().color(QPalette::ButtonText) : palette().color(QPalette::Disabled, QPalette::ButtonText);
    // The shackle: seated in the body when closed, lifted and swung open when released.
    const qreal shackleW = w * 0.62;
    // With the 56 by 72 area above, an open shackle rises by about 10 pixels and moves right by
    // about 12.
    const qreal lift = isChecked() ? 0.0 : h * 0.14;
    const qreal sx = body.center().x() - shackleW / 2 + (isChecked() ? 0.0 : w * 0.22);
    const QRectF arc(sx, r.top() - lift + pen / 2, shackleW, h * 0.55);
    QPainterPath shackle;
    shackle.moveTo(arc.left(), body.top() - (isChecked() ? 0.0 : lift * 0.2));
    shackle.lineTo(arc.left(), arc.center().y());
    // Starts at the left end of the arc, where the line before it stopped, and runs clockwise over
    // the top to the right end; Qt counts positive angles counter-clockwise.
    shackle.arcTo(arc, 180, -180);
    // Closed, the right leg reaches the body. Open, it ends just below the arc's middle, which
    // leaves the visible gap.
    shackle.lineTo(arc.right(), isChecked() ? body.top() : arc.center().y() + h * 0.05);
    p.setPen(QPen(ink, pen, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shackle);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? QColor(0xB0, 0x8A, 0x1E) : QColor(0x6A, 0x9F, 0x3A));
    p.drawRoundedRect(body, w * 0.12, w * 0.12);
    p.setBrush(ink);
    const qreal hole = w * 0.16;
    p.drawEllipse(QPointF(body.center().x(), body.center().y() - hole * 0.2), hole / 2, hole / 2);
}

// ---- Hooks ----------------------------------------------------------------------------------------

CalEditorHooks& calEditorHooks()
{
    // Made on the first call and shared by the whole program, so hooks can be set during start-up
    // whatever the order of static objects. The callers here test a hook before calling it, since
    // it may be unset.
    static CalEditorHooks hooks;
    return hooks;
}

// ---- The window -----------------------------------------------------------------------------------

CalibrationForm::CalibrationForm(QWidget* parent, CalEditorSession::Clock now)
    : QDialog(parent), session_(std::move(now))
{
    setObjectName(QStringLiteral("CalibrationForm"));
    setWindowTitle(QStringLiteral("Calibration"));
    MakeFixedDialog(this);
    build();
}

CalibrationForm::~CalibrationForm()
{
    // The boxes go after this window's part of the object: a box losing the focus then must
    // not reach the session.
    for (QObject* child : findChildren<QObject*>())
        child->disconnect(this);
    // done() has normally unloaded the session by now; this covers a window destroyed without
    // being closed.
    if (!unloaded_)
        session_.unload();
}

// Makes the box and caption of one field and files both under the field's index, but leaves
// placing them to the caller. Each field must be made exactly once: refresh() walks the full range
// of fields without a null check, and a second call would replace the pointers to the first pair.
QLineEdit* CalibrationForm::makeBox(CalField f, QWidget* parent)
{
    const CalFieldInfo& info = FieldInfo(f);
    auto* b = new QLineEdit(parent);
    b->setObjectName(QLatin1String(info.control));
    // Room for a value at six digits in exponent form, and no more: the window must fit a
    // small screen at 200%.
    b->setFixedWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("-1.23457E-07")) + Px(180));
    boxes[size_t(f)] = b;
    captions[size_t(f)] = captionLabel(QLatin1String(info.caption), parent);
    captions[size_t(f)]->setBuddy(b);
    // textEdited comes from the operator's typing and not from setText(), so refresh() can rewrite
    // a box without feeding its text back to the session.
    connect(b, &QLineEdit::textEdited, this, [this, f](const QString& t) { session_.edit(f, t); });
    return b;
}

QWidget* CalibrationForm::buildGeneral()
{
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    auto label = [page](const char* object) {
        auto* l = new QLabel(page);
        l->setObjectName(QLatin1String(object));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Makes the label paint its Window colour, which refresh() changes on CalTimeBox to show
        // the lock.
        l->setAutoFillBackground(true);
        l->setFrameShape(QFrame::StyledPanel);
        return l;
    };
    FileBox = label("FileBox");
    PathBox = label("PathBox");
    PathBox->setWordWrap(true);
    // Room for two lines from the start, so a path that wraps once does not change the height of
    // the page.
    PathBox->setMinimumHeight(2 * PathBox->fontMetrics().lineSpacing() + Px(60));
    PathBox->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    CalTimeBox = label("CalTimeBox");
    MaxDepthBox = label("MaxDepthBox");
    g->addWidget(captionLabel(QStringLiteral("File"), page), 0, 0);
    g->addWidget(FileBox, 0, 1, 1, 3);
    g->addWidget(captionLabel(QStringLiteral("Path"), page), 1, 0, Qt::AlignTop | Qt::AlignRight);
    g->addWidget(PathBox, 1, 1, 1, 3);
    g->addWidget(captionLabel(QStringLiteral("Calibration Time"), page), 2, 0);
    g->addWidget(CalTimeBox, 2, 1);
    g->addWidget(captionLabel(QStringLiteral("Maximum Depth"), page), 2, 2);
    g->addWidget(MaxDepthBox, 2, 3);
    int row = 3;
    // Each pair fills one row: the first field takes columns 0 and 1, the second columns 2 and 3.
    const CalField pairs[][2] = {{F::Model, F::Label}, {F::Serial, F::Config}};
    for (const auto& pair : pairs) {
        for (int k = 0; k < 2; ++k) {
            QLineEdit* b = makeBox(pair[k], page);
            // makeBox() fixed the width, which sets both minimum and maximum. Both are replaced
            // here so that the box can grow with its column.
            b->setMinimumWidth(Px(1800));
            b->setMaximumWidth(QWIDGETSIZE_MAX);
            g->addWidget(captions[size_t(pair[k])], row, 2 * k);
            g->addWidget(b, row, 2 * k + 1);
        }
        ++row;
    }
    QLineEdit* comment = makeBox(F::Comment, page);
    comment->setMinimumWidth(Px(5775));
    comment->setMaximumWidth(QWIDGETSIZE_MAX);
    auto* commentCaption = new QWidget(page);
    auto* cv = new QVBoxLayout(commentCaption);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->setSpacing(0);
    captions[size_t(F::Comment)]->setParent(commentCaption);
    cv->addWidget(captions[size_t(F::Comment)]);
    auto* stored = captionLabel(QStringLiteral("(stored only in files)"), commentCaption);
    stored->setObjectName(QStringLiteral("CommentNote"));
    cv->addWidget(stored);
    g->addWidget(commentCaption, row, 0);
    g->addWidget(comment, row, 1, 1, 3);
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);
    g->setRowStretch(row + 1, 1);
    return page;
}

QWidget* CalibrationForm::buildBackscattering()
{
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);

    // Column 0-1: the channel and its gains.
    ChannelLabel = captionLabel(QStringLiteral("Channel"), page);
    auto* channel = new QWidget(page);
    auto* ch = new QHBoxLayout(channel);
    ch->setContentsMargins(0, 0, 0, 0);
    ch->setSpacing(0);
    Channel_Num = new QLineEdit(channel);
    Channel_Num->setObjectName(QStringLiteral("Channel_Num"));
    // Wide enough for three digits in the current font.
    Channel_Num->setFixedWidth(std::max(Px(375), Channel_Num->fontMetrics().horizontalAdvance(QStringLiteral("888")) + Px(120)));
    Channel_Num->setAlignment(Qt::AlignCenter);
    SelectAllOnEntry(Channel_Num);
    ChannelLabel->setBuddy(Channel_Num);
    auto* spin = new QWidget(channel);
    auto* sv = new QVBoxLayout(spin);
    sv->setContentsMargins(0, 0, 0, 0);
    sv->setSpacing(0);
    SpinUp = new QToolButton(spin);
    SpinUp->setObjectName(QStringLiteral("UpDown1Up"));
    SpinUp->setArrowType(Qt::UpArrow);
    SpinDown = new QToolButton(spin);
    SpinDown->setObjectName(QStringLiteral("UpDown1Down"));
    SpinDown->setArrowType(Qt::DownArrow);
    // Two arrows stacked match the height of the number box, and neither gets lower than 8 pixels.
    // A box 26 high gives arrows of 13.
    const int half = std::max(Channel_Num->sizeHint().height() / 2, 8);
    for (QToolButton* b : {SpinUp, SpinDown}) {
        // Clicking an arrow leaves the focus where it was, so stepping does not end the editing of
        // the number box.
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedSize(Px(240), half);
        // A held arrow emits clicked again and again, and each one steps the channel once.
        b->setAutoRepeat(true);
        sv->addWidget(b);
    }
    ch->addWidget(Channel_Num);
    ch->addWidget(spin);
    ch->addStretch(1);
    g->addWidget(ChannelLabel, 0, 0);
    g->addWidget(channel, 0, 1);
    int row = 1;
    for (CalField f : {F::ChanName, F::Lambda}) {
        makeBox(f, page);
        g->addWidget(captions[size_t(f)], row, 0);
        g->addWidget(box(f), row++, 1);
    }
    for (int k = 0; k < 5; ++k) {
        makeBox(gainField(k), page);
        g->addWidget(captions[size_t(gainField(k))], row, 0);
        g->addWidget(box(gainField(k)), row++, 1);
    }

    // Column 2-3: the channel's constants.
    row = 0;
    for (CalField f : {F::RNom, F::Mu, F::Beta2bb, F::BCalTemp, F::BTempCoeff, F::MuRho}) {
        makeBox(f, page);
        g->addWidget(captions[size_t(f)], row, 2);
        g->addWidget(box(f), row++, 3);
    }
    // The scale factor's caption changes with the channel: room for the longer one.
    QLabel* scale = captions[size_t(F::Beta2bb)];
    scale->setMinimumWidth(std::max(scale->fontMetrics().horizontalAdvance(QLatin1String(kBbBetaCaption)),
                                    scale->fontMetrics().horizontalAdvance(QLatin1String(kFlScaleCaption))));
    // Column 4-5: the sigma corrections.
    row = 0;
    for (CalField f : {F::SigmaExp, F::Sigma1, F::Sigma2, F::Sigma3}) {
        makeBox(f, page);
        g->addWidget(captions[size_t(f)], row, 4);
        g->addWidget(box(f), row++, 5);
    }
    SigmaNote = new QLabel(QStringLiteral("*Calculated by Quillmark; value in file is not used"), page);
    SigmaNote->setObjectName(QStringLiteral("SigmaNote"));
    SigmaNote->setWordWrap(true);
    // Spans two rows below the four sigma rows, under both their captions and boxes.
    g->addWidget(SigmaNote, row, 4, 2, 2, Qt::AlignTop);

    // Column 6-7: the offsets and their kind.
    auto* kinds = new QWidget(page);
    auto* kv = new QVBoxLayout(kinds);
    kv->setContentsMargins(0, 0, 0, 0);
    kv->setSpacing(0);
    const char* kindNames[] = {"Dark Offsets", "Nominal Offsets", "Fl Offsets"};
    // The button's index is cast straight to OffsetKind, so the names above must stay in the order
    // of that enum.
    for (int k = 0; k < 3; ++k) {
        OffsetOption[size_t(k)] = new QRadioButton(QLatin1String(kindNames[k]), kinds);
        OffsetOption[size_t(k)]->setObjectName(QStringLiteral("OffsetOption%1").arg(k));
        kv->addWidget(OffsetOption[size_t(k)]);
        // Uses clicked, not toggled, so that refresh() can check a button without coming back
        // here. The click has already moved the mark when the session is asked; if the session
        // refuses, the mark returns to the kind still in force.
        connect(OffsetOption[size_t(k)], &QRadioButton::clicked, this, [this, k] {
            if (!session_.setOffsetKind(OffsetKind(k)))
                OffsetOption[size_t(session_.offsetKind())]->setChecked(true);
            refresh();
        });
    }
    g->addWidget(kinds, 0, 6, 2, 2, Qt::AlignTop);
    // Rows 0 and 1 belong to the kind buttons, so the five offsets take rows 2 to 6.
    row = 2;
    for (int k = 0; k < 5; ++k) {
        makeBox(offsetField(k), page);
        g->addWidget(captions[size_t(offsetField(k))], row, 6);
        g->addWidget(box(offsetField(k)), row++, 7);
    }
    for (int c : {1, 3, 5, 7})
        g->setColumnStretch(c, 1);
    g->setRowStretch(8, 1);

    connect(Channel_Num, &QLineEdit::textEdited, this, [this](const QString& t) {
        session_.channelTyped(t);
        // Compared before refresh(), which puts the session's text into the box. A difference
        // means the session replaced what was typed.
        const bool rewritten = session_.channelText() != t;
        refresh();
        // The number put in place of what was typed is selected, so the next key replaces it.
        if (rewritten)
            Channel_Num->selectAll();
    });
    // The box may be empty while a number is being typed. If it is still empty when editing ends,
    // the current channel returns; channel() counts from 0 and the box from 1, so channel 0 is
    // written as "1".
    connect(Channel_Num, &QLineEdit::editingFinished, this, [this] {
        if (Channel_Num->text().trimmed().isEmpty()) {
            session_.channelTyped(QString::number(session_.channel() + 1));
            refresh();
        }
    });
    // Needed for the Up and Down keys. The loop in build() covers just the field boxes, and this
    // one is not among them.
    Channel_Num->installEventFilter(this);
    connect(SpinUp, &QToolButton::clicked, this, [this] {
        session_.channelStep(1);
        refresh();
    });
    connect(SpinDown, &QToolButton::clicked, this, [this] {
        session_.channelStep(-1);
        refresh();
    });
    return page;
}

QWidget* CalibrationForm::buildDepth()
{
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    int row = 0;
    for (CalField f : {F::DepthCal, F::DepthOffset}) {
        makeBox(f, page);
        g->addWidget(captions[size_t(f)], row, 0);
        g->addWidget(box(f), row++, 1);
    }
    g->setColumnStretch(2, 1);
    g->setRowStretch(row, 1);
    return page;
}

QWidget* CalibrationForm::buildAttenuation()
{
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    // Each inner list fills one pair of grid columns from the top: the third list has its captions
    // in column 4 and its boxes in column 5.
    const std::vector<std::vector<CalField>> columns = {
        {F::KLambda, F::KDeltaLambda, F::TrNought, F::TrPure, F::TrAir, F::PathLength, F::AttnCalTemp},
        {F::Chi0, F::Chi1, F::Chi2, F::Chi3, F::APure, F::BetaPure},
        {F::TempCo1, F::TempCo2, F::TempCo3, F::TempCo4, F::TempCo5, F::TempCo6},
        {F::KDepthCoeff1, F::KDepthThresh, F::KDepthCoeff2},
    };
    int col = 0;
    for (const auto& column : columns) {
        int row = 0;
        for (CalField f : column) {
            makeBox(f, page);
            g->addWidget(captions[size_t(f)], row, col);
            g->addWidget(box(f), row++, col + 1);
        }
        g->setColumnStretch(col + 1, 1);
        col += 2;
    }
    // The longest list has seven fields, in rows 0 to 6, so row 7 is the first free one to take
    // the spare height. A longer list needs a higher number here.
    g->setRowStretch(7, 1);
    return page;
}

QWidget* CalibrationForm::buildFile()
{
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    FileText = new QPlainTextEdit(page);
    FileText->setObjectName(QStringLiteral("FileText"));
    FileText->setReadOnly(true);
    FileText->setLineWrapMode(QPlainTextEdit::NoWrap);
    v->addWidget(FileText);
    return page;
}

void CalibrationForm::build()
{
    SSTab = new QTabWidget(this);
    SSTab->setObjectName(QStringLiteral("SSTab"));
    // The order must match CalTab: its values are used as tab positions in applyLayout() and
    // loadCalibration(). These calls also create the field boxes that the loops further down use.
    SSTab->addTab(buildGeneral(), QStringLiteral("General"));
    SSTab->addTab(buildBackscattering(), QStringLiteral("Backscattering"));
    SSTab->addTab(buildDepth(), QStringLiteral("Depth"));
    SSTab->addTab(buildAttenuation(), QStringLiteral("Attenuation"));
    SSTab->addTab(buildFile(), QStringLiteral("File"));

    EditCheck = new PadlockButton(this);
    EditCheck->setObjectName(QStringLiteral("EditCheck"));
    // Set before the toggled signal is connected, so no lock change or refresh() reaches a session
    // that has nothing loaded yet.
    EditCheck->setChecked(true);
    auto button = [this](const char* object, const QString& text, int widthTwips) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(object));
        b->setAutoDefault(false);
        // The given width is a minimum; a caption that needs more in the current font gets it.
        b->setMinimumSize(std::max(Px(widthTwips), b->sizeHint().width()), Px(375));
        return b;
    };
    SelectFileButton = button("SelectFileButton", QStringLiteral("Select..."), 1215);
    CompareButton = button("CompareButton", QStringLiteral("Compare..."), 1215);
    SaveButton = button("SaveButton", QStringLiteral("Save As..."), 1215);
    StoreButton = button("StoreButton", QStringLiteral("To Instrument"), 1455);
    OK_Button = button("OK_Button", QStringLiteral("OK"), 975);
    Cancel_Button = button("Cancel_Button", QStringLiteral("Close"), 975);
    OK_Button->setDefault(true);
    // Storing into an instrument is the workbench's command; the editor offers none.
    StoreButton->hide();
    // At least as tall as the OK button and square at that size, so the padlock lines up with the
    // row.
    EditCheck->setFixedSize(EditCheck->sizeHint().expandedTo(QSize(OK_Button->minimumHeight(), OK_Button->minimumHeight())));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(EditCheck);
    buttons->addSpacing(Px(120));
    for (QPushButton* b : {SelectFileButton, CompareButton, SaveButton, StoreButton})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(OK_Button);
    buttons->addWidget(Cancel_Button);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(Px(90), Px(90), Px(90), Px(90));
    v->addWidget(SSTab, 1);
    v->addLayout(buttons);
    // The window follows its layout's size and cannot be dragged larger. Anything that changes the
    // layout's needs therefore resizes the window, which is why hidden boxes keep their place
    // below.
    v->setSizeConstraint(QLayout::SetFixedSize);

    connect(EditCheck, &QToolButton::toggled, this, [this](bool pressed) {
        session_.setLocked(pressed);
        EditCheck->setToolTip(pressed ? QStringLiteral("Unlock the fields to edit them") : QStringLiteral("Lock the fields"));
        refresh();
    });
    // The toggled signal has not fired yet, so the tip for the initial locked state is set by
    // hand.
    EditCheck->setToolTip(QStringLiteral("Unlock the fields to edit them"));
    connect(OK_Button, &QPushButton::clicked, this, [this] { okClicked(); });
    connect(Cancel_Button, &QPushButton::clicked, this, [this] { closeClicked(); });
    connect(SaveButton, &QPushButton::clicked, this, [this] { saveAsClicked(); });
    connect(SelectFileButton, &QPushButton::clicked, this, [this] { selectClicked(); });
    connect(CompareButton, &QPushButton::clicked, this, [this] { compareClicked(); });
    // The sigma corrections worked out again; the window sees the keys whichever box has the
    // focus.
    sigmaKey_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_S), this);
    sigmaKey_->setContext(Qt::WindowShortcut);
    connect(sigmaKey_, &QShortcut::activated, this, [this] { recomputeSigmas(); });
    // Lets eventFilter() see the sigma key combination before a focused box can claim it.
    for (QLineEdit* b : boxes)
        b->installEventFilter(this);
    // Boxes that come and go with the channel keep their place, so the window keeps its size
    // and the other boxes stay where the operator saw them. (Those of another family go
    // altogether: the family does not change while the window shows a calibration.)
    std::vector<QWidget*> keepPlace{SigmaNote};
    for (CalField f : {F::SigmaExp, F::Sigma1, F::Sigma2, F::Sigma3, F::MuRho}) {
        keepPlace.push_back(boxes[size_t(f)]);
        keepPlace.push_back(captions[size_t(f)]);
    }
    for (QWidget* w : keepPlace) {
        QSizePolicy p = w->sizePolicy();
        p.setRetainSizeWhenHidden(true);
        w->setSizePolicy(p);
    }
}

// Can be called again on an open window, as selectClicked() does: the session's earlier
// calibration is unloaded first. The layout is read after load(), and the tabs are set before one
// of them is made current. refresh() comes last and brings the boxes in line with the session.
void CalibrationForm::loadCalibration(CalibrationDataClass* source, int parentSlot)
{
    if (!unloaded_)
        session_.unload();
    parentSlot_ = parentSlot;
    session_.setSource(source);
    session_.load();
    unloaded_ = false;
    result_ = -1;
    applyLayout();
    {
        // Without the blocker a changed check mark would run the toggled handler, which sets the
        // lock and refreshes in the middle of loading.
        const QSignalBlocker b(EditCheck);
        EditCheck->setChecked(session_.locked());
    }
    // Just a starting mark; refresh() below moves it if the session holds another kind.
    OffsetOption[0]->setChecked(true);
    SSTab->setCurrentIndex(int(session_.layout().firstTab));
    // The session is asked for the file's text only when the File tab is shown; otherwise text
    // left from an earlier calibration is cleared.
    FileText->setPlainText(session_.layout().tabShown[int(CalTab::File)] ? session_.sourceFileText() : QString());
    showCaption();
    refresh();
}

void CalibrationForm::setFixedCaption(const QString& caption)
{
    fixedCaption_ = caption;
    showCaption();
}

// With SavePositionByCaption set, windows of different captions remember separate places;
// otherwise they share one.
QString CalibrationForm::positionSection() const
{
    return SavePositionByCaption ? windowTitle() : kCalibrationFormSection;
}

void CalibrationForm::showCaption()
{
    // A fixed caption wins over the source's. Setting it to an empty string brings the source's
    // caption back.
    setWindowTitle(fixedCaption_.isEmpty() ? session_.sourceCaption() : fixedCaption_);
}

// Covers what is settled once per load. Whatever can change with the channel, such as the shown
// fields and the scale factor's caption, is left to refresh().
void CalibrationForm::applyLayout()
{
    const CalLayout& l = session_.layout();
    for (int t = 0; t < kCalTabCount; ++t)
        SSTab->setTabVisible(t, l.tabShown[size_t(t)]);
    SSTab->setTabText(int(CalTab::Backscattering), l.backscatterCaption);
    for (QWidget* w : {static_cast<QWidget*>(ChannelLabel), static_cast<QWidget*>(Channel_Num),
                       static_cast<QWidget*>(SpinUp), static_cast<QWidget*>(SpinDown)})
        w->setVisible(l.channelSelector);
    for (int k = 0; k < 3; ++k)
        OffsetOption[size_t(k)]->setVisible(l.offsetOptions[size_t(k)]);
}

// Redraws the window from the session and writes nothing back, so it can be called after any
// change and more than once.
void CalibrationForm::refresh()
{
    const CalLayout& l = session_.layout();
    const QColor greyed = palette().color(QPalette::Window);
    for (int i = 0; i < kCalFieldCount; ++i) {
        const CalField f = FieldAt(i);
        QLineEdit* b = boxes[size_t(i)];
        const QString t = session_.text(f);
        // Setting the text moves the cursor, so a box that already agrees is left alone and the
        // operator can go on typing in it.
        if (b->text() != t) {
            b->setText(t);
            // Shows the beginning of a text too long for its box, not its end.
            b->setCursorPosition(0);
        }
        const bool editable = session_.fieldEditable(f);
        b->setReadOnly(!editable);
        QPalette pal = b->palette();
        pal.setColor(QPalette::Base, editable ? palette().color(QPalette::Base) : greyed);
        b->setPalette(pal);
        const bool shown = l.fieldShown[size_t(i)];
        b->setVisible(shown);
        captions[size_t(i)]->setVisible(shown);
    }
    captions[size_t(F::Beta2bb)]->setText(l.beta2bbCaption);
    SigmaNote->setVisible(l.fieldShown[size_t(F::Sigma1)]);
    // Same care as for the field boxes: an unchanged number keeps its cursor and selection.
    if (Channel_Num->text() != session_.channelText())
        Channel_Num->setText(session_.channelText());
    const int kind = int(session_.offsetKind());
    // The three buttons share a parent, so Qt unchecks the others when one is checked.
    if (!OffsetOption[size_t(kind)]->isChecked())
        OffsetOption[size_t(kind)]->setChecked(true);
    FileBox->setText(session_.fileLabel());
    PathBox->setText(session_.pathLabel());
    CalTimeBox->setText(session_.calTimeLabel());
    MaxDepthBox->setText(session_.maxDepthLabel());
    QPalette timePal = CalTimeBox->palette();
    timePal.setColor(QPalette::Window, session_.locked() ? greyed : palette().color(QPalette::Base));
    CalTimeBox->setPalette(timePal);
}

bool CalibrationForm::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == Channel_Num && e->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) {
            // The number in the box is handed over first, so the step starts from what the
            // operator sees there. Returning true keeps the key from the box itself.
            session_.channelTyped(Channel_Num->text());
            session_.channelStep(k->key() == Qt::Key_Up ? 1 : -1);
            refresh();
            return true;
        }
    }
    // A box keeps the key combination of the sigma command from being taken as typing.
    if (e->type() == QEvent::ShortcutOverride) {
        const auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_S && (k->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier))
                                         == (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)) {
            // An accepted override would send the keys to the box as an ordinary key press. Left
            // ignored and stopped here, they go on to the shortcut and sigmaKey_ fires.
            e->ignore();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

bool CalibrationForm::saveChangesToSourceCal()
{
    // The boxes are refreshed whether or not the session committed; the caller learns which from
    // the return value.
    const bool committed = session_.saveChangesToSourceCal();
    refresh();
    return committed;
}

void CalibrationForm::loadDataIntoCalForm()
{
    session_.loadDataIntoCalForm();
    refresh();
}

void CalibrationForm::okClicked()
{
    // A refusal leaves the window open with its texts as they are.
    if (!session_.saveChangesToSourceCal())
        return;
    // The new calibration time shows before the window goes.
    refresh();
    // Both results are set before accept(), which runs done() and closes the window; done() leaves
    // them alone for an accepted close.
    DialogResult = 1;
    result_ = 1;
    accept();
}

void CalibrationForm::closeClicked()
{
    DialogResult = -1;
    result_ = -1;
    reject();
}

void CalibrationForm::saveAsClicked()
{
    // The save command below is given just the slot and not the texts in this window, so they must
    // be in the source first.
    if (!session_.saveChangesToSourceCal())
        return;
    // A hook, when set, takes the place of the data window's own command. Without one, the command
    // runs only if the slot has a window in use.
    if (calEditorHooks().saveCalFile) {
        calEditorHooks().saveCalFile(parentSlot_);
    } else if (DataWindowController* w = windowManager().window(parentSlot_);
               w && windowManager().WindowInUse(parentSlot_)) {
        w->saveCalFileCommand();
    }
    // The session takes its copy from the source again after the save, so the caption and boxes
    // drawn next match the source.
    session_.copySrcCal();
    showCaption();
    refresh();
}

void CalibrationForm::selectClicked()
{
    if (!calEditorHooks().selectCalFile)
        return;
    calEditorHooks().selectCalFile(parentSlot_, this);
    // Loads from the start, because another calibration can mean other tabs, fields and caption.
    loadCalibration(session_.source(), parentSlot_);
}

void CalibrationForm::compareClicked()
{
    if (!calEditorHooks().compare)
        return;
    // The source goes to the hook as it stands; nothing is committed from the boxes first.
    if (CalibrationDataClass* src = session_.source())
        calEditorHooks().compare(*src, this);
}

void CalibrationForm::recomputeSigmas()
{
    session_.recomputeSigmas();
    refresh();
}

// Accepting, rejecting, Esc and the close box all end here, so this is the place for work that
// must happen on every close.
void CalibrationForm::done(int r)
{
    // The close box and Esc close as "Close" does.
    if (r != QDialog::Accepted) {
        DialogResult = -1;
        result_ = -1;
    }
    // The flag keeps the destructor, or a later loadCalibration(), from unloading the same session
    // twice.
    if (!unloaded_) {
        session_.unload();
        unloaded_ = true;
    }
    SaveWindowPos(this, positionSection());
    QDialog::done(r);
}

// ---- Opening it from a data window ------------------------------------------------------------

int ViewCalibration(CalibrationDataClass& cal, int slot, QWidget* parent)
{
    // Stands for "closed" until OK sets it to 1.
    DialogResult = -1;
    CalibrationForm form(parent);
    // Loaded before sizing, since the calibration decides which tabs and boxes are shown and so
    // how large the window is.
    form.loadCalibration(&cal, slot);
    // Its size first, so that the place restored keeps the whole window on the screen.
    form.adjustSize();
    RestoreWindowPos(&form, kCalibrationFormSection);
    // Blocks until the window closes. The form works on the caller's calibration by pointer, so
    // `cal` must live until then.
    form.exec();
    return form.result();
}

void ViewCalibrationCommand(int slot, QWidget* parent)
{
    DataWindowController* w = windowManager().window(slot);
    // A slot without a window in use makes the command do nothing.
    if (!w || !windowManager().WindowInUse(slot))
        return;
    // The editor is passed in as a function, so the command itself decides whether and on which
    // calibration to open it.
    ViewCalItemCommand(
        *w, [parent](CalibrationDataClass& cal, int s) { return ViewCalibration(cal, s, parent); },
        windowReprocessor());
}

} // namespace qm
