#pragma once
// The spectrum window of a data window: its chart of one value per optical channel against
// wavelength, the slider over the data window's samples with the point label and the X title,
// "Live Update", "Capture" and "Clear", and the "&Graph" menu. A thin view over SpectrumModel,
// which reads the data window's chart; the window only shows it and hands it the operator's
// actions. It closes for good (and is deleted) when closed.
#include "plotting/Spectrum.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QCustomPlot;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;

namespace qm {

class LiveChart;
class SelectionSlider;

class SpectrumGraphForm : public QMainWindow {
public:
    // Loads the spectrum of the data window that parent stands for (kept for the window's life).
    explicit SpectrumGraphForm(std::unique_ptr<SpectrumParent> parent, QWidget* parentWidget = nullptr);
    ~SpectrumGraphForm() override;

    // The slot of the owning data window.
    int ParentFormIndex() const;
    SpectrumModel& model() { return *model_; }
    LiveChart* liveChart() const { return liveChart_; }

    // Every activation: the spectrum follows the data window (also run when the window is shown).
    void Form_Activate();
    // The spectrum is worked out again from the slider.
    void SliderScrollCommand();
    // A live sample of the data window arrived (the serial-input tick).
    void liveSample(int lastShownPoint);

    // "Print..." and "&Export...": the window's owner supplies them; while one is missing its item
    // is disabled.
    void setPrintCommand(std::function<void(SpectrumGraphForm&)> print);
    void setExportCommand(std::function<void(SpectrumGraphForm&)> exportGraph);
    // Runs when the window has closed (it is deleted soon after).
    std::function<void()> onClosed;
    // Asks for a captured trace's legend text (the legend text dialog unless a test replaces it).
    std::function<bool(QString& text)> askLegendText;

    // Lays the controls out for the current size (also run by every resize).
    void layOut();

    // ---- Controls (named as the window's own) ----
    QFrame* GraphFrame = nullptr;
    QCustomPlot* Chart = nullptr;
    SelectionSlider* Slider1 = nullptr;
    QLabel* PointLabel = nullptr;
    QLabel* XLabel = nullptr;
    QCheckBox* LiveUpdateCheck = nullptr;
    QPushButton* CaptureButton = nullptr;
    QPushButton* ClearButton = nullptr;
    QMenu* FileMenu = nullptr;
    QAction* CopyScalesItem = nullptr;
    QAction* AutoScaleItem = nullptr;
    QAction* PropertiesItem = nullptr;
    QAction* PrintMenu = nullptr;
    QAction* ExportGraphmenu = nullptr;
    QAction* CloseMenu = nullptr;

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void buildControls();
    void buildMenu();
    // Shows what the model holds: caption, offered controls, slider, labels.
    void showState();
    void showSlider();
    void showProperties();

    std::unique_ptr<SpectrumParent> parent_;
    std::unique_ptr<SpectrumModel> model_;
    QWidget* client_ = nullptr;
    LiveChart* liveChart_ = nullptr;
    std::function<void(SpectrumGraphForm&)> print_;
    std::function<void(SpectrumGraphForm&)> export_;
};

} // namespace qm
