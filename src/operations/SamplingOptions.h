#pragma once
// The sampling options of one data window's instrument: what the dialog shows for each family,
// loading the settings from the instrument, the rate/period rule of the two rate boxes, and the
// commands Apply queues for the instrument. The dialog's widget is a thin view over this model;
// tests drive the model alone.
//
// Every number the operator types is read in the regional format; every number sent goes out
// with "." whatever the locale. A box that holds no number is never sent: Apply refuses, and
// after a load that did not complete Apply stays disabled, because the boxes then hold
// " loading" rather than the instrument's values.
#include "link/LineOwner.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace qm {

// Which controls the family shows, decided once when the dialog loads.
struct SamplingOptionsLayout {
    bool sleepOnFull = true;    // "Sleep when memory fills"
    bool autoStart = true;      // "Start on power-up"
    bool nonvolatile = true;    // "Make these settings nonvolatile"
    bool warmup = true;         // "Burst Warmup:" box with its label and unit
    bool totalDuration = true;  // "Total Duration:" box with its label and unit
    bool dataFormat = false;    // "Raw data format:" with "Decimal" / "Hexadecimal"
    bool shutterFrame = false;  // "Shutter Control"
    std::array<bool, 2> flFrame{false, false};
    std::array<QString, 2> flCaption; // e.g. "470nm bb/fluorescence sharing"
    // No right-hand column: the nonvolatile box and the buttons go under the burst frame.
    bool compact = false;
};

// What the controls hold. Option groups hold the index of the selected option, -1 when none is.
struct SamplingControls {
    QString rate;          // RateBox(0), samples per second
    QString period;        // RateBox(1), seconds
    QString delay;         // DelayBox
    QString burstLength;   // BurstLengthBox
    QString burstCycle;    // BurstCycleBox (minutes)
    QString warmup;        // WarmupBox
    QString totalDuration; // TotalDurationBox (hours; empty: none)
    QString shutterTime;   // ShutterTimeBox
    bool autoStart = false;
    bool sleepOnFull = false;
    bool burstMode = false;
    bool shutterEnabled = false;
    bool shutterAuto = false;
    bool nonvolatile = false;
    int dataFormat = -1;       // 0 "Decimal", 1 "Hexadecimal"
    int shutterDirection = -1; // 0 "Open clockwise", 1 "Open counter-clockwise"
    std::array<int, 2> fl{-1, -1}; // 0 "bb only", 1 "fl only", 2 "time-share"
};

// Which controls can be used at the moment.
struct SamplingEnabled {
    bool basic = false;         // both rate boxes, delay, the check boxes of the sampling frame,
                                // the burst check box, the data format and fluorescence options
    bool burstBoxes = false;    // burst length, interval, warm-up, total duration (with labels)
    bool shutterEnable = false; // "Shutter Enabled"
    bool shutterControls = false; // automatic, direction, operate time (with labels)
    bool apply = false;
    bool reload = false;
};

// The text " loading" (with its leading blank) that boxes show while the settings load.
QString LoadingBoxText();
// x written with two decimals in the regional format (the rate boxes' "0.00").
QString TwoDecimalText(double x);

class SamplingOptionsModel {
public:
    // Lays the dialog out for the instrument of the window slot (0-5). Creates the window's
    // calibration when it has none, as the fluorescence captions read it.
    explicit SamplingOptionsModel(int slot);

    int slot() const { return slot_; }
    const SamplingOptionsLayout& layout() const { return layout_; }
    const SamplingControls& controls() const { return controls_; }
    const SamplingEnabled& enabled() const { return enabled_; }
    bool loading() const { return loading_; }
    // The last load filled every box from the instrument's reply.
    bool loaded() const { return loaded_; }

    // Asks the instrument for its settings and shows them: waits up to 20 s for the outgoing
    // text to drain, queries, waits up to 10 s for the reply, fills the boxes, and for a
    // Brillon-6 reads the fluorescence sharing. Returns when done or when the dialog closes.
    // Like Apply, it holds the window's line while it runs; the line's owner stops it (the
    // window closing) as it would time out.
    void load();

    // Turns the controls into the family's commands, queues them, waits until they have left
    // and the instrument has stopped answering, then loads again. False when nothing was sent
    // (Apply disabled, a box without a number, the port closed, the sharing question
    // cancelled). An instrument of unknown type gets nothing and is reloaded (true).
    bool apply();

    // The dialog is going: every wait ends and nothing more is sent.
    void close();
    bool closed() const { return closed_; }

    // ---- What the operator does ----
    // Typing in the rate box (index 0) or the period box (index 1); the other box follows.
    void editRate(int index, const QString& text);
    // Leaving the rate box shows the rate of the period that will be sent.
    void leaveRateBox();
    void setDelay(const QString& t) { controls_.delay = t; }
    void setBurstLength(const QString& t) { controls_.burstLength = t; }
    void setBurstCycle(const QString& t) { controls_.burstCycle = t; }
    void setWarmup(const QString& t) { controls_.warmup = t; }
    void setTotalDuration(const QString& t) { controls_.totalDuration = t; }
    void setShutterTime(const QString& t) { controls_.shutterTime = t; }
    void setAutoStart(bool on) { controls_.autoStart = on; }
    void setSleepOnFull(bool on) { controls_.sleepOnFull = on; }
    void setBurstMode(bool on);
    void setShutterEnabled(bool on);
    void setShutterAuto(bool on) { controls_.shutterAuto = on; }
    void setNonvolatile(bool on) { controls_.nonvolatile = on; }
    void setDataFormat(int option) { controls_.dataFormat = option; }
    void setShutterDirection(int option) { controls_.shutterDirection = option; }
    void setFluorescence(int group, int option);

    // The period Apply sends: the value typed into the period box, or the exact reciprocal of
    // the rate typed, or the period the instrument reported; nothing when the box holds none.
    std::optional<double> periodToSend() const;

    // Called after every change the model makes by itself (loading, filling, the rules).
    std::function<void()> changed;
    // Called with true while the model waits (the hourglass), false when it is done.
    std::function<void(bool)> busy;

private:
    void enterLoading();
    void fill();
    void finishLoading();
    void setPeriodFromProgram(const QString& text);
    void burstRule();
    void shutterRule();
    void notify();
    // Takes the window's line for a load or an Apply; an empty lease (the refusal shown) when
    // another exchange holds it.
    LineOwner::Lease holdLine();
    // The dialog closed, or the line's owner stopped the exchange.
    bool ended() const { return closed_ || stopAsked_; }
    bool waitForOutput(qint64 limitMs);
    QString numberProblem() const;

    int slot_;
    int type_ = 7;
    bool shutterModel_ = false;
    SamplingOptionsLayout layout_;
    SamplingControls controls_;
    SamplingEnabled enabled_;
    std::optional<double> exactPeriod_;
    bool loading_ = false;
    bool loaded_ = false;
    bool closed_ = false;
    bool stopAsked_ = false; // the line's owner stopped the running load or apply
    bool running_ = false; // a load or apply is under way (a nested click is ignored)
};

// The texts Apply queues for these controls, each entry one QueueOutput call, for an instrument
// of the given type, configuration, firmware version text and last reported burst cycle, with
// the window's fluorescence wavelengths (channels 6 and 7, 0 when absent). Numbers are checked
// by the caller; the period is passed as the value to send. Public so that the exact texts can
// be checked without a window.
struct ApplyInput {
    int instType = 7;
    QString instConfig;
    QString firmware;
    float storedBurstCycle = 0;
    int lambda6 = 0;
    int lambda7 = 0;
    float period = 1;
    SamplingControls controls;
};
QStringList SamplingCommandTexts(const ApplyInput& in);

} // namespace qm
