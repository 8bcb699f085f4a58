#pragma once
// The data window the calibration workbench works on (its owner), as the workbench and its gain,
// dark-offset and Mu procedures reach it: the text queued on its line, its recording, its chart,
// its files, and the dialogs and windows of the program around it. Each operation has one name
// here, whoever calls it.
//
// The defaults act on the program's own windows and links; the workbench window overrides what
// it shows on screen, and tests give a fake that records what each run asks of the window.
#include "calibration/CalibrationData.h"

#include <QString>

#include <functional>
#include <memory>

namespace qm {

class ChartModel;
class MuStepRecorder;
class StringQueue;

// What a calibration editor window is to the workbench: it shows one calibration object
// (the object itself), marks it as being edited while open, and commits typed values into it.
class WorkbenchEditor {
public:
    virtual ~WorkbenchEditor();
    // Sets the window up on cal unless it already shows it, then shows it without modality (an
    // open one comes to the front). readOnly hides the edit switch and OK.
    virtual void show(CalibrationDataClass& cal, const QString& caption, bool readOnly) = 0;
    virtual bool isOpen() const = 0;
    // The categories whose boxes differ from the calibration as last copied into the window.
    virtual int32_t localChanged() = 0;
    // Commits the typed boxes into the calibration; false when a box was refused.
    virtual bool saveChangesToSourceCal() = 0;
    // The calibration was changed from outside: copy it again and fill the boxes.
    virtual void reload() = 0;
    virtual void setCaption(const QString& caption) = 0;
    virtual void close() = 0;
};

// What a run records into the owner's files.
enum class OwnerRecording {
    Raw,       // the raw file only
    RawAndDat, // the raw file and the processed file
    MuSteps,   // a raw file of the kind "rmu", its lines held by a step recorder that puts each step's
               // distance in front of the step's record
};

class OwnerWindow {
public:
    OwnerWindow();
    virtual ~OwnerWindow();
    OwnerWindow(const OwnerWindow&) = delete;
    OwnerWindow& operator=(const OwnerWindow&) = delete;

    // ---- The window and the program around it ----
    virtual bool connected(int slot);
    // Lets the message loop run once.
    virtual void yield();
    // The Windows menus of every data window are built again.
    virtual void rebuildWindowMenus();
    // The owner's record loop hands its data lines to queue (nullptr: to nobody).
    virtual void attachReplyQueue(int slot, StringQueue* queue);
    virtual void openHelp(const QString& page);
    virtual void beep(int slot);

    // ---- Instrument text ----
    // Appends instrument text to the owner's outgoing text.
    virtual void queueOutput(int slot, const QString& text);
    // The gain of one channel (0-based), in the words of the instrument's family.
    virtual void setChannelGain(int slot, int channel, int gain);
    // A backscattering sensor's measuring-mode sequence (flag true: mode 3, else mode 1), count
    // times each way; its pauses end early when stopRequested() becomes true.
    virtual void sendModeSequence(int slot, bool flag, int count, const std::function<bool()>& stopRequested);
    // The Brillon-6's fluorescence settings read, and later put back.
    virtual bool queryFlStatus(int slot);
    virtual void sendFlSettings(int slot);

    // ---- The recording ----
    // Starts a recording of the given kind; false when the operator kept the previous one open
    // (or there is no window).
    virtual bool openRecording(int slot, OwnerRecording kind);
    // The owner's raw or processed file is open.
    virtual bool recordingOpen(int slot);
    // "Save" and "Save As..." of the recording: -1 when it did not save.
    virtual int saveRecording(int slot);
    virtual int saveRecordingAs(int slot);
    // Ends the recording (noQuestions: without asking); -1 when the operator cancelled.
    virtual int closeRecording(int slot, bool noQuestions);
    // Where the recording's raw data now are (its saved name, else its temporary file).
    virtual QString recordingFile(int slot);
    // The step recorder of a Mu recording holds the bytes of a step until its record is known
    // (both do nothing without one).
    virtual void beginStep(int slot);
    virtual void endStep(int slot, float distanceCm, const QString& record);

    // ---- The chart ----
    // The owner plots against time.
    virtual void plotVsTime(int slot);
    // The owner's chart plots the normalised signal against elapsed minutes.
    virtual void plotNormalizedVsTime(int slot);
    // Ticks or unticks the owner's channel box `index` (0-11), which shows or hides that
    // channel's curve as the operator's click does.
    virtual void setGraphChannel(int slot, int index, bool on);
    virtual ChartModel& chart(int slot);
    // The chart laid out for a Mu run: normalised signal against distance, emptied.
    virtual void prepareMuChart(int slot);
    virtual void autoScale(int slot);
    // The target's distance from the sensor face (cm): the X of every live point of a Mu run.
    virtual float calRange(int slot);
    virtual void setCalRange(int slot, float cm);

    // ---- Files ----
    // The operator's choice of a Mu run's data file; empty when cancelled or refused.
    virtual QString chooseRunFile(int slot);
    // Loads a run file into the owner's chart (kind "rmu"); false when it was not shown.
    virtual bool loadRunFile(int slot, const QString& path);

    // ---- Calibrations ----
    // The owner's save-changes question for its own calibration: 1 saved, 0 not, -1 cancel.
    virtual int promptSaveWindowCalibration(int slot);
    // Reconnects the owner reading the instrument's calibration into the window's record;
    // false when the operator cancelled it.
    virtual bool reconnectReadingCalibration(int slot);
    // The save dialog and the file: 1 saved, -1 cancelled, 0 failed (reported).
    virtual int saveCalibrationAs(int slot, CalibrationDataClass& cal);
    // Stores cal into the owner's instrument; true when it was stored permanently.
    virtual bool sendToInstrument(int slot, CalibrationDataClass& cal);
    // The comparison window, modal.
    virtual void compare(const CalibrationDataClass& baseline, const CalibrationDataClass& revised);
    // A calibration editor window of the workbench's own; nullptr where there is no screen.
    virtual std::unique_ptr<WorkbenchEditor> makeEditor();

private:
    // The step recorder of the Mu recording opened last, and its slot.
    std::shared_ptr<MuStepRecorder> recorder_;
    int recorderSlot_ = -1;
    std::unique_ptr<ChartModel> spareChart_;
};

} // namespace qm
