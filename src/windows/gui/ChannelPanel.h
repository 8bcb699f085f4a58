#pragma once
// The channel panel at the right of a data window's chart: one row per channel with its on/off
// box, its colour button, its name and its live value, and the "X" that hides the panel. The
// "Show Channels" button that brings it back lives in the chart's frame; the panel makes it and
// shows exactly one of the two. Opening and closing by the operator is remembered for the next
// window. What a row switches or colours on the chart is the window's (callbacks below); the
// window lays itself out again when the panel opens or closes.
#include "foundation/Interaction.h"
#include "foundation/InstrumentTypes.h"

#include <QFrame>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace qm {

class CalibrationDataClass;

class ChannelPanel : public QFrame {
public:
    // graphFrame: where the "Show Channels" button goes (the chart's frame).
    ChannelPanel(QWidget* parent, QWidget* graphFrame);

    struct Row {
        QCheckBox* ChannelOnOff_Check = nullptr;
        QPushButton* Color_sel = nullptr;
        QLineEdit* Channel_Text = nullptr;
        QLineEdit* DataBox = nullptr;
        QFrame* Line1 = nullptr; // the separator under the row
        qint32 colour = kAutomaticColour;
        bool autoColour = true;
    };
    std::array<Row, 12> rows;
    QToolButton* Close_Channel = nullptr;
    QPushButton* Channel_Open = nullptr;

    // ---- Rows ----
    // Shows the rows the instrument has, named from the calibration, their values emptied.
    void configure(InstrumentType type, const CalibrationDataClass* cal);
    int shownRows() const { return shown_; }
    void setValue(int row, const QString& text);
    // The colour the row's button shows; automatic marks the automatic choice (the colour then
    // being the one the chart gave the channel).
    void setColour(int row, qint32 colour, bool automatic);
    bool channelOn(int row) const;

    // ---- Open and closed ----
    bool isOpen() const { return open_; }
    // Shows or hides the panel without storing the choice (loading, export).
    void openView();
    void closeView();
    // Opens or closes as the operator last chose.
    void restoreStoredView();
    // The operator's "Show Channels" and "X": the choice is stored, then the panel opens or closes.
    void userOpen();
    void userClose();

    // ---- What the window does ----
    std::function<void(bool open)> onOpenChanged;        // lay the window out again
    std::function<void(int row, bool on)> onChannelSwitched; // the row's series on or off
    std::function<void(int row, qint32 colour)> onColourChosen; // kAutomaticColour: automatic
    std::function<void(int row, const QString& name)> onNameEdited;

private:
    void colourClicked(int row);
    void setOpen(bool open);

    int shown_ = 0;
    bool open_ = true;
};

} // namespace qm
