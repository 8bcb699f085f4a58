#pragma once
// "Graph Properties": the modal dialog in which the operator edits one chart's grid, background
// colours, channel colours, on/off boxes, marker shapes, marker size and line width, and the axis
// ranges with their automatic flags and the depth unit. Its three tabs ("Graph & Grid", "Data
// Markers", "Scales") each carry Apply, "Save As Defaults" and "Recall Defaults" for their own
// section; the buttons below the tabs do the same for all three. OK applies everything and
// closes, Close discards; every close remembers the tab shown. The logic is GraphProperties.h;
// this only shows it.
#include "plotting/GraphProperties.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace qm {

class ChartModel;
class GraphWindow;

class GraphPropertiesForm : public QDialog {
public:
    // slot: the owning data window's slot, -1 for a chart of no data window (owner nullptr).
    // chartVisible: whether the chart is shown; a hidden chart is not read, the fields come from
    // the stored defaults and the Apply buttons are disabled.
    GraphPropertiesForm(int slot, GraphWindow* owner, ChartModel& chart, bool chartVisible, QWidget* parent = nullptr);

    // The buttons' actions, by section (0 all, 1 "Graph & Grid", 2 "Data Markers", 3 "Scales").
    void ApplyButton_Click(int index);
    void SaveDefaultsButton_Click(int index);
    void RecallDefaultsButton_Click(int index);

    // What the controls hold, and showing a record in them.
    GraphSettings settings() const;
    void showSettings(const GraphSettings& s);
    // The colour a colour button holds (kAutomaticColour for "Auto").
    static qint32 buttonColour(const QPushButton* button);

    // A data window (slot 0-5) owns the chart: the defaults buttons and the on/off column are offered.
    bool ParentIsMainForm() const { return owner_ != nullptr; }

    QTabWidget* SSTab = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* Cancel_Button = nullptr;
    // [0] below the tabs (all sections), [n] on tab n - 1.
    std::array<QPushButton*, 4> ApplyButton{};
    std::array<QPushButton*, 4> SaveDefaultsButton{};
    std::array<QPushButton*, 4> RecallDefaultsButton{};

    // "Graph & Grid"
    QGroupBox* Frame1 = nullptr;
    QCheckBox* GridLinesOn_Check = nullptr;
    std::array<QRadioButton*, 3> GridStyleOption{};
    QGroupBox* Frame2 = nullptr;
    QPushButton* ExteriorColor_Button = nullptr;
    QPushButton* BackgroundColor_Button = nullptr;
    QPushButton* GridColor_Button = nullptr;

    // "Data Markers"
    QLabel* DataOnOffLabel = nullptr;
    std::array<QLabel*, 8> ChannelName_Label{};
    std::array<QPushButton*, 8> ChannelColor_Button{};
    std::array<QCheckBox*, 8> ChannelMarkerOn_Check{};
    std::array<QComboBox*, 8> MarkerStyleCombo{};
    std::array<QLineEdit*, 2> MarkerSize{};  // [0] marker size, [1] line width

    // "Scales"
    QGroupBox* Data = nullptr;
    QGroupBox* Attenuation = nullptr;
    QGroupBox* Depth = nullptr;
    QGroupBox* Time = nullptr;
    QGroupBox* Visibility = nullptr;
    QLineEdit *DataMax = nullptr, *DataMin = nullptr, *DataMax2 = nullptr, *DataMin2 = nullptr;
    QLineEdit *DepthMax = nullptr, *DepthMin = nullptr, *TimeMax = nullptr, *TimeMin = nullptr;
    QCheckBox *AutoDataMax = nullptr, *AutoDataMin = nullptr, *AutoDataMax2 = nullptr, *AutoDataMin2 = nullptr;
    QCheckBox *AutoDepthMax = nullptr, *AutoDepthMin = nullptr, *AutoTimeMax = nullptr, *AutoTimeMin = nullptr;
    QLabel *ScatteringAutoLabel = nullptr, *AttenuationAutoLabel = nullptr, *DepthAutoLabel = nullptr,
           *TimeAutoLabel = nullptr;
    std::array<QRadioButton*, 2> MetersOption{};  // [0] "meters", [1] "feet"
    // The visibility frame's controls: shown, but nothing reads or writes them.
    QLineEdit *Text1 = nullptr, *Text2 = nullptr;
    QCheckBox *Check1 = nullptr, *Check2 = nullptr;
    QLabel* Label2 = nullptr;

    void done(int result) override;

protected:

private:
    QWidget* buildGridTab();
    QWidget* buildMarkersTab();
    QWidget* buildScalesTab();
    QWidget* sectionButtons(int index, QWidget* page);
    QGroupBox* rangeFrame(QWidget* parent, const char* name, const char* caption, QLineEdit*& maxBox, const char* maxName,
                          QLineEdit*& minBox, const char* minName, QCheckBox*& autoMax, const char* autoMaxName,
                          QCheckBox*& autoMin, const char* autoMinName, QLabel*& autoLabel, const char* labelName);
    void showStates(const GraphFieldStates& st);
    void paintColour(QPushButton* button, qint32 colour, bool channel);
    void pickPlain(QPushButton* button);
    void pickChannel(int channel);
    void gridChanged();
    // Where the colour dialog goes: 1700 twips below and 2000 right of this dialog's corner.
    int pickTop() const;
    int pickLeft() const;

    GraphWindow* owner_;
    ChartModel& chart_;
};

// Opens the dialog modally on a chart: a data window passes its slot and itself, the spectrum
// window -1 and nullptr. Returns the dialog's result (QDialog::Accepted after OK).
int ShowGraphProperties(int slot, GraphWindow* owner, ChartModel& chart, bool chartVisible, QWidget* parent);

} // namespace qm
