#pragma once
// The printer options dialog: the printer, the page orientation (with a picture of the page),
// whether the chart keeps its shape, and the lines printed around it (title, date and time, the
// data and calibration files, the instrument, the legend). It prints nothing itself: the print
// command shows it, then reads DialogResult (1 "Print", -1 "Cancel" or closed) and options().
//
// One dialog serves the whole run: it is loaded when first shown and hidden, not deleted, by
// both buttons, so its boxes keep their states from one print to the next. "Print" stores them
// in the settings section "PrinterForm"; loading reads them back. Choosing a printer in the
// list makes it the program's current printer at once.
#include "plotting/GraphPrintLayout.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qm {

class PrinterForm : public QDialog {
public:
    explicit PrinterForm(QWidget* parent = nullptr);

    // Loading: DialogResult -1, the printers listed with the current one selected, its
    // orientation, "Legend" checked when the channel panel is open, then the stored states.
    // False when the printers cannot be read: the error window has said so.
    bool load(bool channelPanelOpen);
    // What the boxes say now.
    GraphPrintOptions options() const;

    QLabel* Label1 = nullptr;
    QComboBox* PrinterCombo = nullptr;
    QGroupBox* Frame1 = nullptr;
    std::array<QRadioButton*, 2> OrientationOption{};
    std::array<QLabel*, 2> OrientationImage{};
    QCheckBox* AspectCheck = nullptr;
    QGroupBox* Frame2 = nullptr;
    QCheckBox* ShowTitleCheck = nullptr;
    QLineEdit* TitleText = nullptr;
    QCheckBox* ShowDateCheck = nullptr;
    QCheckBox* ShowTimeCheck = nullptr;
    QCheckBox* ShowDataFileCheck = nullptr;
    QCheckBox* ShowCalFileCheck = nullptr;
    QCheckBox* ShowInstCheck = nullptr;
    QCheckBox* ShowLegendCheck = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* Cancel_Button = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void reject() override;
    bool event(QEvent* e) override;

private:
    void orientationChosen(int index);
    void drawOrientationImages();
    void printClicked();
};

// The run's dialog, loaded when first asked for; nullptr when loading failed (the error window
// has said why and nothing stays loaded).
PrinterForm* LoadedPrinterForm(bool channelPanelOpen);
// The run's dialog if it is loaded.
PrinterForm* ExistingPrinterForm();
// Unloads it (the end of the run; tests).
void UnloadPrinterForm();

// A picture of a page, portrait or landscape, of `size` device-independent pixels along its
// long side, drawn for the device pixel ratio.
QPixmap PagePicture(bool portrait, int size, qreal devicePixelRatio);

} // namespace qm
