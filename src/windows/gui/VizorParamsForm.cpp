/*
 * Builds and runs the "Vizor Settings" dialog, a single window that lets the user enter
 * attenuation values, sun angle and viewing direction. The constructor lays out the controls,
 * fills in defaults, lets stored values replace them and then enables the boxes that belong to the
 * chosen options. "Calculate" hands the target reflectivity, the contrast threshold and the
 * orientation to VizorPrefs and leaves the dialog open. The window lists are refreshed on show and
 * on activation, since data windows can come and go meanwhile. What the controls show is saved
 * once, by whichever comes first: closing, program end or destruction.
 */
#include "windows/gui/VizorParamsForm.h"

#include "calibration/ProcessingParams.h"
#include "foundation/Conversions.h"
#include "foundation/Interaction.h"
#include "foundation/gui/DialogSupport.h"
#include "foundation/gui/WindowPersistence.h"
#include "windows/VizorSettings.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qm {

namespace {

// The one dialog. The form deletes itself on closing, and the QPointer then reads null, so the
// next ShowVizorParamsForm builds a new one.
QPointer<VizorParamsForm> g_form;

// A box wide enough for `chars` digits in the dialog's font, and never narrower than designed.
QLineEdit* numberBox(QWidget* parent, const char* name, int chars, int designTwips)
{
    // The width is the larger of the design width and the measured digits plus 180 twips for frame
    // and margins. With chars = 8 the string "00000000" is measured, so a large font widens the
    // box instead of cutting the number off.
    auto* box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    const int text = box->fontMetrics().horizontalAdvance(QString(chars, QLatin1Char('0')));
    box->setFixedWidth(std::max(Px(designTwips), text + Px(180)));
    return box;
}

// Fills the caller's array with one radio button per caption, in an exclusive group owned by the
// dialog. All buttons of a group share one object name and differ in "qmIndex", which equals both
// the array index and the group id. Reordering captions therefore changes what option[0] or
// option[1] means in followOptions and calculate.
template <size_t N>
void optionGroup(QWidget* owner, std::array<QRadioButton*, N>& buttons, QWidget* parent, const char* name,
                 const std::array<const char*, N>& captions)
{
    auto* group = new QButtonGroup(owner);
    for (size_t i = 0; i < N; ++i) {
        auto* b = new QRadioButton(QString::fromLatin1(captions[i]), parent);
        b->setObjectName(QLatin1String(name));
        b->setProperty("qmIndex", static_cast<int>(i));
        group->addButton(b, static_cast<int>(i));
        buttons[i] = b;
    }
}

// A list that starts with just the "Open..." item. windowChosen takes the last item for that
// command, so window captions have to go before it.
QComboBox* windowCombo(QWidget* parent, const char* name)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    combo->addItem(VizorOpenItem());
    // The combo grows with long window captions but keeps room for about 18 characters while it is
    // nearly empty.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    combo->setMinimumContentsLength(18);
    return combo;
}

} // namespace

// The order matters: build creates the widgets and connects their signals, the defaults go in
// next, and the stored values come last so that they win over the defaults.
VizorParamsForm::VizorParamsForm(QWidget* parent) : QDialog(parent)
{
    // Also the key under which ShowVizorParamsForm looks up the stored window position; under
    // another name the stored place would no longer be found.
    setObjectName(QStringLiteral("VizorParamsForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    MakeFixedDialog(this);
    setWindowTitle(QStringLiteral("Vizor Settings"));
    build();

    // The dialog still opens after this error, filled in as usual, but "Calculate" stays disabled.
    if (!params_.InitOK()) {
        ShowError(QStringLiteral("Vizor data were not initialized properly"));
        OKButton->setEnabled(false);
    }
    fillDefaults();
    RestoreFormControls(this);
    // Adding the first item to an empty combo makes Qt select it, and a restored index would refer
    // to an earlier list. Clearing the choice keeps "Open..." from appearing as the selected
    // window.
    for (QComboBox* combo : {aWindowCombo, cWindowCombo, KLWindowCombo})
        combo->setCurrentIndex(-1);
    // Run once more at the end, so that the enabled boxes match the restored options whether or
    // not restoring raised a toggled signal.
    followOptions();
    // A dialog still open when the program ends keeps what it shows as well.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { saveControls(); });
}

// The child widgets are still alive here, because the base class destructor deletes them
// afterwards. After a normal close the saved_ flag turns this call into a no-op.
VizorParamsForm::~VizorParamsForm()
{
    // A dialog that goes with the program or its parent still keeps what it showed.
    saveControls();
}

// Creates the widgets first and connects the signals last. followOptions touches nearly all
// option-dependent controls, so none of its radio buttons may be connected before those controls
// exist.
void VizorParamsForm::build()
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(Px(180), Px(180), Px(180), Px(180));
    v->setSpacing(Px(120));
    auto* columns = new QHBoxLayout;
    columns->setSpacing(Px(180));
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right);
    v->addLayout(columns);

    // ---- Absorption and beam attenuation: a fixed value or a window's graph ----
    auto sourceFrame = [&](QGroupBox*& frame, const char* title, const char* frameName,
                           std::array<QRadioButton*, 2>& option, const char* optionName, QLineEdit*& text,
                           const char* textName, QComboBox*& combo, const char* comboName) {
        // frame, option, text and combo are references to members, so the lambda fills in the
        // form's own pointers. Option 0 sits beside the number box and option 1 beside the window
        // list, the pairing followOptions relies on.
        frame = new QGroupBox(QString::fromLatin1(title), this);
        frame->setObjectName(QLatin1String(frameName));
        optionGroup<2>(this, option, frame, optionName, {"Fixed value", "From Graph"});
        text = numberBox(frame, textName, 8, 900);
        combo = windowCombo(frame, comboName);
        auto* g = new QGridLayout(frame);
        g->addWidget(option[0], 0, 0);
        g->addWidget(text, 0, 1, Qt::AlignLeft);
        g->addWidget(option[1], 1, 0);
        g->addWidget(combo, 1, 1);
        g->setColumnStretch(2, 1);
        left->addWidget(frame);
    };
    sourceFrame(aFrame, "Absorption (a)", "aFrame", aOption, "aOption", aText, "aText", aWindowCombo, "aWindowCombo");
    sourceFrame(cFrame, "Beam Attenuation (c)", "cFrame", cOption, "cOption", cText, "cText", cWindowCombo,
                "cWindowCombo");

    KLFrame = new QGroupBox(QStringLiteral("Radiance Attenuation (KL)"), this);
    KLFrame->setObjectName(QStringLiteral("KLFrame"));
    // The doubled ampersand shows as a single one; a lone "&" would be taken as a shortcut mark.
    optionGroup<3>(this, KLOption, KLFrame, "KLOption", {"Fixed value", "From Graph", "From a && c"});
    KLText = numberBox(KLFrame, "KLText", 8, 900);
    KLWindowCombo = windowCombo(KLFrame, "KLWindowCombo");
    KLMultiplierText = numberBox(KLFrame, "KLMultiplierText", 6, 700);
    KLGammaText = numberBox(KLFrame, "KLGammaText", 6, 700);
    auto* multiplierLabel = new QLabel(QStringLiteral("Multiplier:"), KLFrame);
    multiplierLabel->setBuddy(KLMultiplierText);
    auto* gammaLabel = new QLabel(QStringLiteral("gamma:"), KLFrame);
    gammaLabel->setBuddy(KLGammaText);
    {
        auto* g = new QGridLayout(KLFrame);
        g->addWidget(KLOption[0], 0, 0);
        g->addWidget(KLText, 0, 1, Qt::AlignLeft);
        g->addWidget(KLOption[1], 1, 0);
        g->addWidget(KLWindowCombo, 1, 1);
        // The multiplier stands under the window list and is enabled with "From Graph"; gamma
        // stands beside "From a & c" and is enabled with that option.
        auto* multiplier = new QHBoxLayout;
        multiplier->addWidget(multiplierLabel);
        multiplier->addWidget(KLMultiplierText);
        multiplier->addStretch(1);
        g->addLayout(multiplier, 2, 1);
        g->addWidget(KLOption[2], 3, 0);
        auto* gamma = new QHBoxLayout;
        gamma->addWidget(gammaLabel);
        gamma->addWidget(KLGammaText);
        gamma->addStretch(1);
        g->addLayout(gamma, 3, 1);
        g->setColumnStretch(2, 1);
    }
    left->addWidget(KLFrame);
    left->addStretch(1);

    // ---- Sun zenith angle: typed, or worked out from date, time and place ----
    SunZenithFrame = new QGroupBox(QStringLiteral("Sun Zenith Angle"), this);
    SunZenithFrame->setObjectName(QStringLiteral("SunZenithFrame"));
    optionGroup<2>(this, SunZenithOption, SunZenithFrame, "SunZenithOption", {"Manual", "Calculated"});
    SunZenithText = numberBox(SunZenithFrame, "SunZenithText", 5, 600);
    DateText = numberBox(SunZenithFrame, "DateText", 7, 900);
    TodayButton = new QPushButton(QStringLiteral("Today"), SunZenithFrame);
    TodayButton->setObjectName(QStringLiteral("TodayButton"));
    TimeText = numberBox(SunZenithFrame, "TimeText", 5, 900);
    NowButton = new QPushButton(QStringLiteral("Now"), SunZenithFrame);
    NowButton->setObjectName(QStringLiteral("NowButton"));
    for (int i = 0; i < 2; ++i) {
        // Index 0 and index 1 are the two parts of one coordinate; the second box lands in the
        // column headed "minutes". Both parts share an object name, so "qmIndex" is what tells
        // them apart.
        LatitudeText[static_cast<size_t>(i)] = numberBox(SunZenithFrame, "LatitudeText", 4, 500);
        LatitudeText[static_cast<size_t>(i)]->setProperty("qmIndex", i);
        LongitudeText[static_cast<size_t>(i)] = numberBox(SunZenithFrame, "LongitudeText", 4, 500);
        LongitudeText[static_cast<size_t>(i)]->setProperty("qmIndex", i);
    }
    LatitudeCombo = new QComboBox(SunZenithFrame);
    LatitudeCombo->setObjectName(QStringLiteral("LatitudeCombo"));
    LatitudeCombo->addItems({QStringLiteral("N"), QStringLiteral("S")});
    LongitudeCombo = new QComboBox(SunZenithFrame);
    LongitudeCombo->setObjectName(QStringLiteral("LongitudeCombo"));
    LongitudeCombo->addItems({QStringLiteral("E"), QStringLiteral("W")});
    {
        auto* g = new QGridLayout(SunZenithFrame);
        g->addWidget(SunZenithOption[0], 0, 0);
        auto* manual = new QHBoxLayout;
        manual->addWidget(SunZenithText);
        manual->addWidget(new QLabel(QStringLiteral("deg"), SunZenithFrame));
        manual->addStretch(1);
        g->addLayout(manual, 0, 1, 1, 4);
        g->addWidget(SunZenithOption[1], 1, 0);
        auto* dateLabel = new QLabel(QStringLiteral("Date (DDMMYY)"), SunZenithFrame);
        dateLabel->setBuddy(DateText);
        g->addWidget(dateLabel, 2, 0, Qt::AlignRight);
        g->addWidget(DateText, 2, 1, 1, 2);
        g->addWidget(TodayButton, 2, 3);
        auto* timeLabel = new QLabel(QStringLiteral("Local Time (HHMM)"), SunZenithFrame);
        timeLabel->setBuddy(TimeText);
        g->addWidget(timeLabel, 3, 0, Qt::AlignRight);
        g->addWidget(TimeText, 3, 1, 1, 2);
        g->addWidget(NowButton, 3, 3);
        g->addWidget(new QLabel(QStringLiteral("minutes"), SunZenithFrame), 4, 2, Qt::AlignLeft);
        auto* latitudeLabel = new QLabel(QStringLiteral("Latitude"), SunZenithFrame);
        latitudeLabel->setBuddy(LatitudeText[0]);
        g->addWidget(latitudeLabel, 5, 0, Qt::AlignRight);
        g->addWidget(LatitudeText[0], 5, 1);
        g->addWidget(LatitudeText[1], 5, 2);
        g->addWidget(LatitudeCombo, 5, 3);
        auto* longitudeLabel = new QLabel(QStringLiteral("Longitude"), SunZenithFrame);
        longitudeLabel->setBuddy(LongitudeText[0]);
        g->addWidget(longitudeLabel, 6, 0, Qt::AlignRight);
        g->addWidget(LongitudeText[0], 6, 1);
        g->addWidget(LongitudeText[1], 6, 2);
        g->addWidget(LongitudeCombo, 6, 3);
        g->setColumnStretch(4, 1);
    }
    right->addWidget(SunZenithFrame);

    LineOfSightFrame = new QGroupBox(QStringLiteral("Line of sight orientation"), this);
    LineOfSightFrame->setObjectName(QStringLiteral("LineOfSightFrame"));
    optionGroup<2>(this, VerticalOption, LineOfSightFrame, "VerticalOption", {"Vertical", "Horizontal"});
    const char* looks[] = {"look away from sun", "90 degrees from sun", "look toward sun"};
    // Check boxes outside any button group, so several look angles can be ticked at once. The
    // first one shares the grid row of "Horizontal", the option that enables them.
    for (int i = 0; i < 3; ++i) {
        auto* box = new QCheckBox(QString::fromLatin1(looks[i]), LineOfSightFrame);
        box->setObjectName(QStringLiteral("LookAngleCheck"));
        box->setProperty("qmIndex", i);
        LookAngleCheck[static_cast<size_t>(i)] = box;
    }
    {
        auto* g = new QGridLayout(LineOfSightFrame);
        g->addWidget(VerticalOption[0], 0, 0);
        g->addWidget(VerticalOption[1], 1, 0);
        for (int i = 0; i < 3; ++i)
            g->addWidget(LookAngleCheck[static_cast<size_t>(i)], 1 + i, 1);
        g->setColumnStretch(2, 1);
    }
    right->addWidget(LineOfSightFrame);

    // ---- The two numbers "Calculate" stores, and the buttons ----
    ContrastThresholdBox = numberBox(this, "ContrastThresholdBox", 8, 900);
    InherentContrastBox = numberBox(this, "InherentContrastBox", 8, 900);
    auto* thresholdLabel = new QLabel(QStringLiteral("Contrast Threshold:"), this);
    thresholdLabel->setBuddy(ContrastThresholdBox);
    auto* reflectivityLabel = new QLabel(QStringLiteral("Target reflectivity:"), this);
    reflectivityLabel->setBuddy(InherentContrastBox);
    auto* numbers = new QGridLayout;
    numbers->addWidget(thresholdLabel, 0, 0, Qt::AlignRight);
    numbers->addWidget(ContrastThresholdBox, 0, 1);
    numbers->addWidget(reflectivityLabel, 1, 0, Qt::AlignRight);
    numbers->addWidget(InherentContrastBox, 1, 1);
    numbers->setColumnStretch(2, 1);
    right->addLayout(numbers);
    right->addStretch(1);

    OKButton = new QPushButton(QStringLiteral("Calculate"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    Cancel_Button = new QPushButton(QStringLiteral("Close"), this);
    Cancel_Button->setObjectName(QStringLiteral("Cancel_Button"));
    for (QPushButton* b : {OKButton, Cancel_Button})
        b->setMinimumSize(std::max(Px(1095), b->sizeHint().width()), Px(375));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(Cancel_Button);
    v->addLayout(buttons);
    // Ties the dialog to its layout's size hint, so it resizes by itself when a window list grows
    // wider with a long caption.
    v->setSizeConstraint(QLayout::SetFixedSize);

    for (QLineEdit* box : {ContrastThresholdBox, InherentContrastBox, DateText, TimeText, LatitudeText[0],
                           LatitudeText[1], LongitudeText[0], LongitudeText[1]})
        SelectAllOnEntry(box);
    // The form watches this box for loss of focus, which is when its text is brought within
    // limits.
    InherentContrastBox->installEventFilter(this);

    // toggled also fires when code changes a button, so setting defaults updates the enabled state
    // too. A change of option signals twice, for the button going off and the one coming on;
    // followOptions reads all states afresh, so the repeat does no harm.
    for (auto* b : {aOption[0], aOption[1], cOption[0], cOption[1], KLOption[0], KLOption[1], KLOption[2],
                    SunZenithOption[0], SunZenithOption[1], VerticalOption[0], VerticalOption[1]})
        connect(b, &QRadioButton::toggled, this, [this] { followOptions(); });
    // activated reports user choices only. The setCurrentIndex calls made while a list is rebuilt
    // therefore do not reach windowChosen and cannot start a file opening.
    for (QComboBox* combo : {aWindowCombo, cWindowCombo, KLWindowCombo})
        connect(combo, &QComboBox::activated, this, [this, combo](int index) { windowChosen(combo, index); });
    connect(TodayButton, &QPushButton::clicked, this,
            [this] { DateText->setText(VizorDateText(vizorSettingsHost().now().date())); });
    connect(NowButton, &QPushButton::clicked, this,
            [this] { TimeText->setText(VizorTimeText(vizorSettingsHost().now().time())); });
    connect(OKButton, &QPushButton::clicked, this, [this] { calculate(); });
    connect(Cancel_Button, &QPushButton::clicked, this, &QDialog::reject);
}

// Reflectivity and threshold start from the current VizorPrefs, the rest from fixed values. Option
// 0 of each group is checked, which means fixed values, a typed sun angle and a vertical line of
// sight.
void VizorParamsForm::fillDefaults()
{
    InherentContrastBox->setText(VizorNumberText(VizorPrefs.InherentC));
    ContrastThresholdBox->setText(VizorNumberText(VizorPrefs.CThreshold));
    for (QRadioButton* b : {VerticalOption[0], SunZenithOption[0], KLOption[0], aOption[0], cOption[0]})
        b->setChecked(true);
    aText->setText(NumberToText(0.1));
    cText->setText(NumberToText(0.17));
    KLGammaText->setText(NumberToText(0.8));
    KLText->setText(NumberToText(0.15));
    SunZenithText->setText(NumberToText(45));
    KLMultiplierText->setText(NumberToText(1));
}

// Derives the enabled state of the dependent controls from the radio buttons alone, so it can be
// called at any time and in any order. Disabled boxes keep their text, and switching back brings
// the earlier entry up again.
void VizorParamsForm::followOptions()
{
    aText->setEnabled(aOption[0]->isChecked());
    aWindowCombo->setEnabled(aOption[1]->isChecked());
    cText->setEnabled(cOption[0]->isChecked());
    cWindowCombo->setEnabled(cOption[1]->isChecked());
    KLText->setEnabled(KLOption[0]->isChecked());
    KLWindowCombo->setEnabled(KLOption[1]->isChecked());
    KLMultiplierText->setEnabled(KLOption[1]->isChecked());
    KLGammaText->setEnabled(KLOption[2]->isChecked());
    SunZenithText->setEnabled(SunZenithOption[0]->isChecked());
    const bool calculated = SunZenithOption[1]->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(LatitudeText[0]), static_cast<QWidget*>(LatitudeText[1]),
                       static_cast<QWidget*>(LongitudeText[0]), static_cast<QWidget*>(LongitudeText[1]),
                       static_cast<QWidget*>(LatitudeCombo), static_cast<QWidget*>(LongitudeCombo),
                       static_cast<QWidget*>(TimeText), static_cast<QWidget*>(DateText),
                       static_cast<QWidget*>(NowButton), static_cast<QWidget*>(TodayButton)})
        w->setEnabled(calculated);
    for (QCheckBox* box : LookAngleCheck)
        box->setEnabled(VerticalOption[1]->isChecked());
}

void VizorParamsForm::refreshWindowLists()
{
    // The host's caption function is optional; without it the lists are refreshed as if no data
    // window were open.
    const QStringList open = vizorSettingsHost().openWindowCaptions ? vizorSettingsHost().openWindowCaptions()
                                                                     : QStringList();
    for (QComboBox* combo : {aWindowCombo, cWindowCombo, KLWindowCombo}) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        const QStringList wanted = RefreshVizorWindowList(items, open);
        // An unchanged list is left alone, which also leaves its current choice untouched.
        if (wanted == items)
            continue;
        // The choice is carried over by caption, because positions shift. If "B" was chosen at
        // index 1 of A, B and the new list begins with B, findText gives 0. If B is gone it gives
        // -1, and nothing is selected.
        const QString chosen = combo->currentIndex() >= 0 ? combo->currentText() : QString();
        combo->clear();
        combo->addItems(wanted);
        const int again = chosen.isEmpty() || chosen == VizorOpenItem() ? -1 : combo->findText(chosen);
        // Needed even when nothing was chosen: refilling the cleared combo selects its first item,
        // which would look like a choice the user never made.
        combo->setCurrentIndex(again);
    }
}

// Choosing a window needs no action here. With three items, index 2 is the "Open..." command and
// indexes 0 and 1 return at once.
void VizorParamsForm::windowChosen(QComboBox* combo, int index)
{
    if (index != combo->count() - 1)
        return;
    // "Open...": a data file into a window, whose caption the lists then show.
    combo->setCurrentIndex(-1);
    if (vizorSettingsHost().openFile)
        vizorSettingsHost().openFile();
    // Brings a newly opened window into all three lists. It is not selected automatically; the
    // user still picks it.
    refreshWindowLists();
}

// ClampInherentContrast corrects the text in place and returns true when there is something to put
// back. The beep then tells the user that the entry was altered; an acceptable entry passes
// silently.
void VizorParamsForm::inherentContrastLeft()
{
    QString text = InherentContrastBox->text();
    if (!ClampInherentContrast(text))
        return;
    InherentContrastBox->setText(text);
    if (vizorSettingsHost().beep)
        vizorSettingsHost().beep();
    else
        QApplication::beep();
}

// Reads the boxes as they stand at the click. The orientation goes over as one flag, true for
// "Vertical".
void VizorParamsForm::calculate()
{
    CalculateVizorPrefs(InherentContrastBox->text(), ContrastThresholdBox->text(), VerticalOption[0]->isChecked(),
                        VizorPrefs);
}

void VizorParamsForm::saveControls()
{
    if (saved_)
        return;
    // Closing, aboutToQuit and the destructor all lead here, and the first one wins. Changes made
    // to the controls after that are not stored.
    saved_ = true;
    SaveFormControls(this);
}

bool VizorParamsForm::event(QEvent* e)
{
    // While another window was in front, data windows may have been opened, closed or renamed, so
    // the lists are renewed each time the dialog becomes active.
    if (e->type() == QEvent::WindowActivate)
        refreshWindowLists();
    return QDialog::event(e);
}

bool VizorParamsForm::eventFilter(QObject* watched, QEvent* e)
{
    // The box is corrected first and the event then goes on to the base class, so the line edit
    // still handles its own loss of focus.
    if (watched == InherentContrastBox && e->type() == QEvent::FocusOut)
        inherentContrastLeft();
    return QDialog::eventFilter(watched, e);
}

void VizorParamsForm::showEvent(QShowEvent* e)
{
    refreshWindowLists();
    QDialog::showEvent(e);
}

// The Close button, Escape and the title bar's close button all pass through here. The limits come
// before saving, or an out-of-range text would be stored; saving comes before QDialog::done, which
// hides the form and can set off its deletion.
void VizorParamsForm::done(int result)
{
    // The box being left when the dialog closes keeps its limits too.
    if (InherentContrastBox->hasFocus())
        inherentContrastLeft();
    saveControls();
    QDialog::done(result);
}

// If the dialog is already visible it is just brought to the front, and the modal request has no
// effect. Otherwise it is created, placed and shown.
void ShowVizorParamsForm(QWidget* from, bool modal)
{
    if (g_form && g_form->isVisible()) {
        g_form->raise();
        g_form->activateWindow();
        return;
    }
    if (!g_form) {
        // Not a child of the window it was opened from: the one dialog outlives any window.
        g_form = new VizorParamsForm(nullptr);
        // Starts 1500 twips right of and 1200 below the calling window's corner, so that window's
        // title stays in view.
        if (from)
            MoveOuter(g_form, OuterGeometry(from).topLeft() + QPoint(Px(1500), Px(1200)));
        // A stored place wins over the one near the window.
        RestoreWindowPos(g_form, g_form->objectName());
        // Comes last, because a stored place may lie on a screen that is no longer connected.
        KeepFormOnScreen(g_form);
    }
    if (modal) {
        // Blocks until the dialog closes. Because of WA_DeleteOnClose, exec deletes the form
        // before it returns, so g_form must not be used after this call without a null check.
        g_form->exec();
    } else {
        g_form->show();
        g_form->raise();
        g_form->activateWindow();
    }
}

// Returns null while no dialog exists. The pointer stays owned by the form itself and should not
// be kept beyond its closing.
VizorParamsForm* OpenVizorParamsForm()
{
    return g_form.data();
}

} // namespace qm
