/*
 * Builds the chart settings dialog and moves values between its controls and a GraphSettings
 * record; the decisions about the chart, the stored defaults and the colour picking are left to
 * functions called from here. The controls themselves hold the edits: settings() reads them into a
 * record, a called function works on that record, and showSettings() puts it back. The constructor
 * must create the three tab pages first, since they fill entries 1 to 3 of the button arrays that
 * it then connects. Which fields are enabled or visible is decided once, on opening. The accept
 * and reject paths both end in done(), which stores the tab shown.
 */
#include "plotting/gui/GraphPropertiesForm.h"

#include "foundation/WindowPlacement.h"
#include "foundation/gui/ColourPick.h"
#include "foundation/gui/DialogSupport.h"
#include "plotting/ChartModel.h"
#include "plotting/GraphDefaults.h"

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
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace qm {

namespace {

// Key of the dynamic property in which a colour button carries its colour number. paintColour()
// writes it and buttonColour() reads it back; the visible face is no substitute, because a
// negative colour leaves it unpainted.
const char* const kColourProperty = "qmColour";

// Gives a new control its object name and returns the same pointer, so creation and assignment fit
// in one expression. Members of a control array share one name and are told apart by the "qmIndex"
// property; the default index of -1 sets no such property.
template <class T>
T* named(T* w, const char* name, int index = -1)
{
    w->setObjectName(QString::fromLatin1(name));
    // Index 0 is a real array position, so only negative values mean "no index".
    if (index >= 0)
        w->setProperty("qmIndex", index);
    return w;
}

QLabel* label(const char* text, const char* name, QWidget* parent)
{
    return named(new QLabel(QString::fromLatin1(text), parent), name);
}

// Takes the larger of the design size and the size hint in each direction, so a wide font or
// caption grows the button instead of being cut off. The caption must be set beforehand, as the
// hint depends on it.
void setButtonSize(QPushButton* b)
{
    b->setMinimumSize(std::max(Px(1095), b->sizeHint().width()), std::max(Px(375), b->sizeHint().height()));
}

// Room for a scale number such as "-0.0012345" whatever the font.
void setNumberBoxWidth(QLineEdit* box)
{
    box->setMinimumWidth(std::max(Px(1000), box->fontMetrics().horizontalAdvance(QStringLiteral("-0.00123456")) + Px(150)));
}

} // namespace

// The owner is kept only for slots 0 to 5: slot -1 or 6 gives a null owner_ even if a window was
// passed, and ParentIsMainForm() is then false. The chart is held by reference and must outlive
// the dialog. owner_ and chart_ are set before the body runs, which buildMarkersTab() relies on
// for the row names.
GraphPropertiesForm::GraphPropertiesForm(int slot, GraphWindow* owner, ChartModel& chart, bool chartVisible,
                                         QWidget* parent)
    : QDialog(parent), owner_(slot >= 0 && slot <= 5 ? owner : nullptr), chart_(chart)
{
    setObjectName(QStringLiteral("GraphPropertiesForm"));
    MakeFixedDialog(this);
    setWindowTitle(QStringLiteral("Graph Properties"));

    SSTab = named(new QTabWidget(this), "SSTab");
    // The doubled ampersand shows as a single one; alone it would mark a keyboard shortcut.
    SSTab->addTab(buildGridTab(), QStringLiteral("Graph && Grid"));
    SSTab->addTab(buildMarkersTab(), QStringLiteral("Data Markers"));
    SSTab->addTab(buildScalesTab(), QStringLiteral("Scales"));
    // Connected after the pages are added because adding the first page already changes the
    // current tab, and OKButton is still null then. Making OK the default again on each switch
    // keeps the Enter key on it.
    connect(SSTab, &QTabWidget::currentChanged, this, [this] { OKButton->setDefault(true); });

    OKButton = named(new QPushButton(QStringLiteral("OK"), this), "OKButton");
    // Entry 0 of each button array acts on all sections; entries 1 to 3 were created by the tab
    // pages above.
    ApplyButton[0] = named(new QPushButton(QStringLiteral("Apply"), this), "ApplyButton", 0);
    SaveDefaultsButton[0] = named(new QPushButton(QStringLiteral("Save All Defaults"), this), "SaveDefaultsButton", 0);
    RecallDefaultsButton[0] =
        named(new QPushButton(QStringLiteral("Recall All Defaults"), this), "RecallDefaultsButton", 0);
    Cancel_Button = named(new QPushButton(QStringLiteral("Close"), this), "Cancel_Button");
    for (QPushButton* b : {OKButton, ApplyButton[0], SaveDefaultsButton[0], RecallDefaultsButton[0], Cancel_Button})
        setButtonSize(b);
    OKButton->setDefault(true);
    // Applies all sections before closing. accept() goes through done(), so the tab is stored on
    // this path as well.
    connect(OKButton, &QPushButton::clicked, this, [this] {
        ApplyButton_Click(AllGraphSections);
        accept();
    });
    connect(Cancel_Button, &QPushButton::clicked, this, &QDialog::reject);
    // The array position doubles as the section number handed to the handlers: button 2 on "Data
    // Markers" calls ApplyButton_Click(2). All four entries must exist by now, and i is captured
    // by value because the loop variable is gone when a click arrives.
    for (int i = 0; i < 4; ++i) {
        connect(ApplyButton[size_t(i)], &QPushButton::clicked, this, [this, i] { ApplyButton_Click(i); });
        connect(SaveDefaultsButton[size_t(i)], &QPushButton::clicked, this, [this, i] { SaveDefaultsButton_Click(i); });
        connect(RecallDefaultsButton[size_t(i)], &QPushButton::clicked, this,
                [this, i] { RecallDefaultsButton_Click(i); });
    }

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(Px(120), Px(120), Px(120), Px(120));
    v->setSpacing(Px(120));
    v->addWidget(SSTab);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(OKButton);
    buttons->addWidget(ApplyButton[0]);
    buttons->addStretch(1);
    buttons->addWidget(SaveDefaultsButton[0]);
    buttons->addWidget(RecallDefaultsButton[0]);
    buttons->addStretch(1);
    buttons->addWidget(Cancel_Button);
    v->addLayout(buttons);
    // Ties the dialog to its layout's size hint, so it shrinks or grows by itself when
    // showStates() hides or shows buttons and the on/off column.
    v->setSizeConstraint(QLayout::SetFixedSize);

    // The two edit boxes of the visibility frame are left out of this list.
    for (QLineEdit* box : {DataMax, DataMin, DataMax2, DataMin2, DepthMax, DepthMin, TimeMax, TimeMin, MarkerSize[0],
                           MarkerSize[1]})
        SelectAllOnEntry(box);

    // Returns to the tab stored by done(). This comes after OKButton exists, since the change of
    // tab runs the handler connected above; an index without a tab is ignored by QTabWidget.
    SSTab->setCurrentIndex(ReadDialogTab());
    GraphSettings s;
    // Fills the record and returns the enabled and visible states in one call. This is the only
    // place the states are shown, so later applying or recalling changes values but not which
    // fields are offered.
    const GraphFieldStates st = OpenGraphProperties(s, chart_, owner_, chartVisible);
    showSettings(s);
    showStates(st);
}

// Makes the button row of one tab and stores the buttons at the given index, which must be 1 to 3
// because entry 0 belongs to the row below the tabs. The clicks are connected later, in the
// constructor.
QWidget* GraphPropertiesForm::sectionButtons(int index, QWidget* page)
{
    auto* row = new QWidget(page);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    ApplyButton[size_t(index)] = named(new QPushButton(QStringLiteral("Apply"), row), "ApplyButton", index);
    SaveDefaultsButton[size_t(index)] =
        named(new QPushButton(QStringLiteral("Save As Defaults"), row), "SaveDefaultsButton", index);
    RecallDefaultsButton[size_t(index)] =
        named(new QPushButton(QStringLiteral("Recall Defaults"), row), "RecallDefaultsButton", index);
    for (QPushButton* b : {ApplyButton[size_t(index)], SaveDefaultsButton[size_t(index)], RecallDefaultsButton[size_t(index)]}) {
        setButtonSize(b);
        h->addWidget(b);
    }
    h->addStretch(1);
    return row;
}

// Builds the page with the grid style and the three plain colours. The colour buttons stay
// unpainted here; showSettings() gives them their colours.
QWidget* GraphPropertiesForm::buildGridTab()
{
    auto* page = new QWidget;
    Frame1 = named(new QGroupBox(QStringLiteral("Grid Style"), page), "Frame1");
    GridLinesOn_Check = named(new QCheckBox(QStringLiteral("Grid On"), Frame1), "GridLinesOn_Check");
    // Besides making the styles exclude one another, the group is fetched again in showSettings()
    // through the first button's group(), so the buttons have to be in one.
    auto* styles = new QButtonGroup(this);
    auto* f1 = new QVBoxLayout(Frame1);
    f1->addWidget(GridLinesOn_Check);
    const char* captions[] = {"Solid", "Dashed", "Dotted"};
    for (int i = 0; i < 3; ++i) {
        auto* b = named(new QRadioButton(QString::fromLatin1(captions[i]), Frame1), "GridStyleOption", i);
        styles->addButton(b, i);
        f1->addWidget(b);
        GridStyleOption[size_t(i)] = b;
    }
    f1->addStretch(1);
    // toggled fires only on a change of state. Showing a record with the grid off in a box that is
    // already unchecked emits nothing, which is why showSettings() also calls gridChanged()
    // itself.
    connect(GridLinesOn_Check, &QCheckBox::toggled, this, [this] { gridChanged(); });

    Frame2 = named(new QGroupBox(QStringLiteral("Colors"), page), "Frame2");
    auto* f2 = new QGridLayout(Frame2);
    ExteriorColor_Button = named(new QPushButton(Frame2), "ExteriorColor_Button");
    ExteriorColor_Button->setToolTip(QStringLiteral("Set Chart Background Color"));
    BackgroundColor_Button = named(new QPushButton(Frame2), "BackgroundColor_Button");
    BackgroundColor_Button->setToolTip(QStringLiteral("Set Chart Background Color"));
    GridColor_Button = named(new QPushButton(Frame2), "GridColor_Button");
    GridColor_Button->setToolTip(QStringLiteral("Set Grid Color"));
    const std::pair<const char*, QPushButton*> rows[] = {
        {"Graph Exterior", ExteriorColor_Button}, {"Graph Interior", BackgroundColor_Button}, {"Grid", GridColor_Button}};
    int r = 0;
    for (const auto& [text, button] : rows) {
        QLabel* l = label(text, "ColourLabel", Frame2);
        l->setBuddy(button);
        button->setMinimumSize(Px(700), Px(330));
        f2->addWidget(button, r, 0);
        f2->addWidget(l, r, 1);
        ++r;
        // A plain copy for the lambda, as C++17 does not allow a structured binding to be
        // captured.
        QPushButton* b = button;
        connect(b, &QPushButton::clicked, this, [this, b] { pickPlain(b); });
    }
    f2->setColumnStretch(1, 1);

    auto* v = new QVBoxLayout(page);
    auto* h = new QHBoxLayout;
    h->addWidget(Frame1);
    h->addWidget(Frame2);
    h->addStretch(1);
    v->addLayout(h);
    v->addStretch(1);
    v->addWidget(sectionButtons(1, page));
    return page;
}

// Builds one row per channel plus the two size boxes. Row 0 of the grid holds the headings, so
// channel i sits in row i + 1: channel 0 in row 1, channel 7 in row 8.
QWidget* GraphPropertiesForm::buildMarkersTab()
{
    auto* page = new QWidget;
    auto* g = new QGridLayout;
    g->addWidget(label("Channel", "ChannelLabel", page), 0, 0);
    g->addWidget(label("Color", "ColorLabel", page), 0, 1, Qt::AlignHCenter);
    DataOnOffLabel = label("Data On/Off", "DataOnOffLabel", page);
    g->addWidget(DataOnOffLabel, 0, 2, Qt::AlignHCenter);
    g->addWidget(label("Marker Style", "MarkerStyleLabel", page), 0, 3);
    // Read once while building; the row names do not follow later changes to the chart.
    const std::array<QString, 8> channels = MarkerRowNames(chart_, owner_);
    const QStringList shapes = {QStringLiteral("Circle"), QStringLiteral("Square"), QStringLiteral("Triangle"),
                                QStringLiteral("Cross")};
    for (int i = 0; i < 8; ++i) {
        auto* colour = named(new QPushButton(page), "ChannelColor_Button", i);
        colour->setToolTip(QStringLiteral("Set Data Color"));
        // Wide enough for "Auto", the text paintColour() puts on a button with the automatic
        // colour.
        colour->setMinimumSize(std::max(Px(700), colour->fontMetrics().horizontalAdvance(QStringLiteral("Auto")) + Px(240)),
                               Px(300));
        connect(colour, &QPushButton::clicked, this, [this, i] { pickChannel(i); });
        auto* on = named(new QCheckBox(page), "ChannelMarkerOn_Check", i);
        on->setToolTip(QStringLiteral("Turn On or Off Data Plotting"));
        auto* combo = named(new QComboBox(page), "MarkerStyleCombo", i);
        // Being editable, the box accepts text outside the four shapes, and setCurrentText() can
        // show a stored marker that is not in the list; a fixed list would silently keep its old
        // selection. settings() passes on whatever text stands there.
        combo->setEditable(true);
        combo->addItems(shapes);
        combo->setToolTip(QStringLiteral("Set Shape of the Data Marker"));
        combo->setMinimumWidth(std::max(Px(1400), combo->sizeHint().width()));
        // Each row says whose it is.
        auto* name = named(new QLabel(channels[size_t(i)], page), "ChannelName_Label", i);
        g->addWidget(name, i + 1, 0);
        g->addWidget(colour, i + 1, 1);
        g->addWidget(on, i + 1, 2, Qt::AlignHCenter);
        g->addWidget(combo, i + 1, 3);
        ChannelName_Label[size_t(i)] = name;
        ChannelColor_Button[size_t(i)] = colour;
        ChannelMarkerOn_Check[size_t(i)] = on;
        MarkerStyleCombo[size_t(i)] = combo;
    }

    auto* sizes = new QGridLayout;
    const char* names[] = {"Marker Size", "Line Width"};
    for (int i = 0; i < 2; ++i) {
        auto* box = named(new QLineEdit(page), "MarkerSize", i);
        box->setMinimumWidth(std::max(Px(700), box->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + Px(150)));
        QLabel* l = label(names[i], i == 0 ? "MarkerSizeLabel" : "LineWidthLabel", page);
        l->setBuddy(box);
        sizes->addWidget(l, i, 0);
        sizes->addWidget(box, i, 1);
        MarkerSize[size_t(i)] = box;
    }
    // The empty third column takes up the spare width, so the boxes stay next to their labels.
    sizes->setColumnStretch(2, 1);

    auto* v = new QVBoxLayout(page);
    auto* h = new QHBoxLayout;
    h->addLayout(g);
    h->addStretch(1);
    v->addLayout(h);
    v->addLayout(sizes);
    v->addStretch(1);
    v->addWidget(sectionButtons(2, page));
    return page;
}

// Builds one axis frame and hands the new controls back through the pointer references, so the
// caller's members are set on return. Boxes go in column 0 and automatic flags in column 1, with
// the maximum in row 1 and the minimum in row 2; column 2 stays free, and the depth frame uses it
// for its units.
QGroupBox* GraphPropertiesForm::rangeFrame(QWidget* parent, const char* name, const char* caption, QLineEdit*& maxBox,
                                           const char* maxName, QLineEdit*& minBox, const char* minName,
                                           QCheckBox*& autoMax, const char* autoMaxName, QCheckBox*& autoMin,
                                           const char* autoMinName, QLabel*& autoLabel, const char* labelName)
{
    auto* frame = named(new QGroupBox(QString::fromLatin1(caption), parent), name);
    // The starting values 100 and 0 are overwritten by showSettings() for the scattering,
    // attenuation, depth and time frames. The visibility frame keeps them, as no record field
    // belongs to it.
    maxBox = named(new QLineEdit(QStringLiteral("100"), frame), maxName);
    minBox = named(new QLineEdit(QStringLiteral("0"), frame), minName);
    setNumberBoxWidth(maxBox);
    setNumberBoxWidth(minBox);
    autoMax = named(new QCheckBox(QStringLiteral(" Max"), frame), autoMaxName);
    autoMin = named(new QCheckBox(QStringLiteral(" Min"), frame), autoMinName);
    autoLabel = label("Auto", labelName, frame);
    auto* g = new QGridLayout(frame);
    g->addWidget(autoLabel, 0, 1);
    g->addWidget(maxBox, 1, 0);
    g->addWidget(autoMax, 1, 1);
    g->addWidget(minBox, 2, 0);
    g->addWidget(autoMin, 2, 1);
    g->setRowStretch(4, 1);
    return frame;
}

QWidget* GraphPropertiesForm::buildScalesTab()
{
    auto* page = new QWidget;
    Data = rangeFrame(page, "Data", "Scattering", DataMax, "DataMax", DataMin, "DataMin", AutoDataMax, "AutoDataMax",
                      AutoDataMin, "AutoDataMin", ScatteringAutoLabel, "ScatteringAutoLabel");
    Attenuation = rangeFrame(page, "Attenuation", "Attenuation/Absorption", DataMax2, "DataMax2", DataMin2, "DataMin2",
                             AutoDataMax2, "AutoDataMax2", AutoDataMin2, "AutoDataMin2", AttenuationAutoLabel,
                             "AttenuationAutoLabel");
    Depth = rangeFrame(page, "Depth", "Depth", DepthMax, "DepthMax", DepthMin, "DepthMin", AutoDepthMax, "AutoDepthMax",
                       AutoDepthMin, "AutoDepthMin", DepthAutoLabel, "DepthAutoLabel");
    Time = rangeFrame(page, "Time", "Time", TimeMax, "TimeMax", TimeMin, "TimeMin", AutoTimeMax, "AutoTimeMax", AutoTimeMin,
                      "AutoTimeMin", TimeAutoLabel, "TimeAutoLabel");
    Visibility = rangeFrame(page, "Visibility", "Visibility Distance", Text1, "Text1", Text2, "Text2", Check1, "Check1",
                            Check2, "Check2", Label2, "Label2");
    auto* units = new QButtonGroup(this);
    // The cast holds because rangeFrame() gives each frame a QGridLayout; a different layout there
    // would break this line.
    auto* depthGrid = static_cast<QGridLayout*>(Depth->layout());
    const char* unitCaptions[] = {"meters", "feet"};
    for (int i = 0; i < 2; ++i) {
        auto* b = named(new QRadioButton(QString::fromLatin1(unitCaptions[i]), Depth), "MetersOption", i);
        units->addButton(b, i);
        // "meters" lands in row 1 beside the maximum, "feet" in row 2 beside the minimum.
        depthGrid->addWidget(b, 1 + i, 2);
        MetersOption[size_t(i)] = b;
    }

    auto* g = new QGridLayout;
    g->addWidget(Data, 0, 0);
    g->addWidget(Attenuation, 0, 1);
    g->addWidget(Depth, 1, 0);
    g->addWidget(Time, 1, 1);
    g->addWidget(Visibility, 2, 0);
    auto* v = new QVBoxLayout(page);
    v->addLayout(g);
    v->addStretch(1);
    v->addWidget(sectionButtons(3, page));
    return page;
}

// A button that was never painted has no such property and yields 0, which is an ordinary colour
// number and not the automatic one.
qint32 GraphPropertiesForm::buttonColour(const QPushButton* button)
{
    return button->property(kColourProperty).value<qint32>();
}

// Stores the colour on the button and makes its face match. The number is stored before the early
// return below, so system colours are kept too. Only channel buttons carry text: "Auto" for the
// automatic colour, otherwise none, which also clears an earlier "Auto".
void GraphPropertiesForm::paintColour(QPushButton* button, qint32 colour, bool channel)
{
    button->setProperty(kColourProperty, colour);
    if (channel)
        button->setText(colour == kAutomaticColour ? QStringLiteral("Auto") : QString());
    // A negative value is a system colour (the automatic one among them): the button keeps its
    // own face.
    if (colour < 0) {
        // An empty style sheet removes the paint left by an earlier colour.
        button->setStyleSheet(QString());
        return;
    }
    // The border is part of the rule because a native button frame can cover a background colour
    // set without one.
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 1px solid palette(dark); }")
                              .arg(ColourToQColor(colour).name()));
}

// Greys out the styles while the grid is off but leaves the selection alone, so settings() still
// reports the style and it is there again when the grid is switched on.
void GraphPropertiesForm::gridChanged()
{
    for (QRadioButton* b : GridStyleOption)
        b->setEnabled(GridLinesOn_Check->isChecked());
}

// Reads the controls into a fresh record without changing anything. Sizes, ranges and markers are
// passed on as typed, unchecked, so whoever receives the record must cope with empty or
// non-numeric text.
GraphSettings GraphPropertiesForm::settings() const
{
    GraphSettings s;
    s.gridOn = GridLinesOn_Check->isChecked();
    // Stays -1 when no style is selected, a state showSettings() can show again.
    s.gridStyle = -1;
    for (int i = 0; i < 3; ++i)
        if (GridStyleOption[size_t(i)]->isChecked())
            s.gridStyle = i;
    s.plotColour = buttonColour(BackgroundColor_Button);
    s.exteriorColour = buttonColour(ExteriorColor_Button);
    s.gridColour = buttonColour(GridColor_Button);
    s.markerSize = MarkerSize[0]->text();
    s.lineWidth = MarkerSize[1]->text();
    for (size_t i = 0; i < 8; ++i) {
        s.channels[i].on = ChannelMarkerOn_Check[i]->isChecked();
        s.channels[i].colour = buttonColour(ChannelColor_Button[i]);
        s.channels[i].marker = MarkerStyleCombo[i]->currentText();
    }
    s.AutoDataMax = AutoDataMax->isChecked();
    s.AutoDataMin = AutoDataMin->isChecked();
    s.AutoDataMax2 = AutoDataMax2->isChecked();
    s.AutoDataMin2 = AutoDataMin2->isChecked();
    s.AutoDepthMax = AutoDepthMax->isChecked();
    s.AutoDepthMin = AutoDepthMin->isChecked();
    s.AutoTimeMax = AutoTimeMax->isChecked();
    s.AutoTimeMin = AutoTimeMin->isChecked();
    s.DataMax = DataMax->text();
    s.DataMin = DataMin->text();
    s.DataMax2 = DataMax2->text();
    s.DataMin2 = DataMin2->text();
    s.DepthMax = DepthMax->text();
    s.DepthMin = DepthMin->text();
    s.TimeMax = TimeMax->text();
    s.TimeMin = TimeMin->text();
    s.metres = MetersOption[0]->isChecked();
    return s;
}

// The reverse of settings(): a field added to one must be added to the other, or the value is lost
// on the next apply or recall, since both read the controls and show the record again.
void GraphPropertiesForm::showSettings(const GraphSettings& s)
{
    GridLinesOn_Check->setChecked(s.gridOn);
    // No style may be selected: the group lets go of its selection for a moment.
    QButtonGroup* styles = GridStyleOption[0]->group();
    // An exclusive group refuses to uncheck its selected button. With "Solid" selected and a style
    // of -1, the loop would leave "Solid" on; now all three are cleared, while a style of 1 leaves
    // just "Dashed" checked.
    styles->setExclusive(false);
    for (int i = 0; i < 3; ++i)
        GridStyleOption[size_t(i)]->setChecked(i == s.gridStyle);
    styles->setExclusive(true);
    gridChanged();
    paintColour(BackgroundColor_Button, s.plotColour, false);
    paintColour(ExteriorColor_Button, s.exteriorColour, false);
    paintColour(GridColor_Button, s.gridColour, false);
    MarkerSize[0]->setText(s.markerSize);
    MarkerSize[1]->setText(s.lineWidth);
    for (size_t i = 0; i < 8; ++i) {
        ChannelMarkerOn_Check[i]->setChecked(s.channels[i].on);
        paintColour(ChannelColor_Button[i], s.channels[i].colour, true);
        MarkerStyleCombo[i]->setCurrentText(s.channels[i].marker);
    }
    AutoDataMax->setChecked(s.AutoDataMax);
    AutoDataMin->setChecked(s.AutoDataMin);
    AutoDataMax2->setChecked(s.AutoDataMax2);
    AutoDataMin2->setChecked(s.AutoDataMin2);
    AutoDepthMax->setChecked(s.AutoDepthMax);
    AutoDepthMin->setChecked(s.AutoDepthMin);
    AutoTimeMax->setChecked(s.AutoTimeMax);
    AutoTimeMin->setChecked(s.AutoTimeMin);
    DataMax->setText(s.DataMax);
    DataMin->setText(s.DataMin);
    DataMax2->setText(s.DataMax2);
    DataMin2->setText(s.DataMin2);
    DepthMax->setText(s.DepthMax);
    DepthMin->setText(s.DepthMin);
    TimeMax->setText(s.TimeMax);
    TimeMin->setText(s.TimeMin);
    // Both buttons are set because unchecking "meters" alone is refused while it is the selected
    // one. For feet, the first line may do nothing, and checking "feet" in the second then
    // releases "meters".
    MetersOption[0]->setChecked(s.metres);
    MetersOption[1]->setChecked(!s.metres);
}

// Shows which controls the operator may use, without touching their values. Disabled or hidden
// controls are still read by settings().
void GraphPropertiesForm::showStates(const GraphFieldStates& st)
{
    for (QPushButton* b : ApplyButton)
        b->setEnabled(st.applyEnabled);
    for (QPushButton* b : SaveDefaultsButton)
        b->setVisible(st.defaultsButtonsShown);
    for (QPushButton* b : RecallDefaultsButton)
        b->setVisible(st.defaultsButtonsShown);
    DataOnOffLabel->setVisible(st.onOffColumnShown);
    for (QCheckBox* c : ChannelMarkerOn_Check)
        c->setVisible(st.onOffColumnShown);
    AutoDataMax->setEnabled(st.autoDataEnabled);
    AutoDataMin->setEnabled(st.autoDataEnabled);
    // This caption is more than decoration: SaveDefaultsButton_Click() reads it back from the
    // frame and passes it to SaveGraphDefaults().
    Data->setTitle(st.dataFrameCaption);
    // The frame and its contents have separate states. A disabled frame disables everything in it,
    // while an enabled frame can still hold greyed-out fields.
    Attenuation->setEnabled(st.attenuationFrameEnabled);
    // The element type is spelled out because the list mixes edit boxes, check boxes and a label,
    // from which no common type can be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{DataMax2, DataMin2, AutoDataMax2, AutoDataMin2, AttenuationAutoLabel})
        w->setEnabled(st.attenuationEnabled);
    Depth->setEnabled(st.depthFrameEnabled);
    for (QWidget* w : std::initializer_list<QWidget*>{DepthMax, DepthMin, AutoDepthMax, AutoDepthMin, DepthAutoLabel,
                                                      MetersOption[0], MetersOption[1]})
        w->setEnabled(st.depthEnabled);
    Time->setEnabled(st.timeFrameEnabled);
    for (QWidget* w : std::initializer_list<QWidget*>{TimeMax, TimeMin, AutoTimeMax, AutoTimeMin, TimeAutoLabel})
        w->setEnabled(st.timeEnabled);
    Visibility->setEnabled(st.visibilityFrameEnabled);
}

// Applies one section, or all for index 0, from what the controls hold now. The whole record is
// handed over whatever the index, and it is shown again afterwards so that anything changed in it
// during the call reaches the controls.
void GraphPropertiesForm::ApplyButton_Click(int index)
{
    GraphSettings s = settings();
    ApplyGraphProperties(s, index, chart_, owner_);
    showSettings(s);
}

// Saves what the controls hold, including edits not yet applied to the chart.
void GraphPropertiesForm::SaveDefaultsButton_Click(int index)
{
    SaveGraphDefaults(settings(), index, Data->title());
}

// Starts from the current contents instead of an empty record, so fields the recall leaves alone
// keep the operator's edits. The chart is not passed along; the recalled values reach it through
// Apply or OK.
void GraphPropertiesForm::RecallDefaultsButton_Click(int index)
{
    GraphSettings s = settings();
    RecallGraphDefaults(s, index);
    showSettings(s);
}

// Result in twips, as the pickers are given it, not pixels. The frame geometry includes the title
// bar: a top edge at 3000 twips gives 4700.
int GraphPropertiesForm::pickTop() const
{
    return PixelsToTwips(frameGeometry().top()) + 1700;
}

int GraphPropertiesForm::pickLeft() const
{
    return PixelsToTwips(frameGeometry().left()) + 2000;
}

// The picker works on a local copy, and the button is repainted only when it reports a choice;
// otherwise the old colour stays. The new colour is held by the button until the next apply or
// save reads it.
void GraphPropertiesForm::pickPlain(QPushButton* button)
{
    qint32 colour = buttonColour(button);
    if (PickPlainColour(colour, pickTop(), pickLeft()))
        paintColour(button, colour, false);
}

// The channel picker needs the whole record, so one is read from the controls. Only this channel's
// colour is copied back; any other change to the record is dropped with it.
void GraphPropertiesForm::pickChannel(int channel)
{
    GraphSettings s = settings();
    if (PickChannelColour(s, channel, owner_, pickTop(), pickLeft()))
        paintColour(ChannelColor_Button[size_t(channel)], s.channels[size_t(channel)].colour, true);
}

// accept(), reject(), the Escape key and the window's close button all arrive here, so storing the
// tab at this point covers each of them. The base call must follow, as it is what ends exec().
void GraphPropertiesForm::done(int result)
{
    SaveDialogTab(SSTab->currentIndex());
    QDialog::done(result);
}

// The form lives on the stack and exec() returns only after it has closed, so the owner and chart
// need to stay alive just for the length of this call.
int ShowGraphProperties(int slot, GraphWindow* owner, ChartModel& chart, bool chartVisible, QWidget* parent)
{
    GraphPropertiesForm form(slot, owner, chart, chartVisible, parent);
    return form.exec();
}

} // namespace qm
