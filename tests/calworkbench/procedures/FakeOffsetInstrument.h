#pragma once
// A scripted instrument for the dark-offset procedure's tests, covered: each sample request is
// answered with every channel's dark level at the gain it was last set to, plus a count of
// noise either way, and (six-channel sensor) channel 0 rises with its fluorescence excitation
// on. It also listens to the owner window's side: everything sent goes into one transcript in
// order, queued text as sent, logical commands in brackets, the mode sequence in angles. The
// owner's record is set up once here for the procedure's and the tab's tests.
#include "../../support/FakeOwnerWindow.h"
#include "WorkbenchSlot.h"
#include "calibration/CalibrationData.h"
#include "calworkbench/procedures/OffsetProcedure.h"
#include "calworkbench/workbench/WorkbenchLine.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/StringQueue.h"
#include "foundation/Wait.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <QStringList>

#include <functional>
#include <map>

namespace qm::test {

// What the scripted instrument reads, covered: channel c's signal less its reported offset is
// its dark level at the gain; with the excitation on, the exciting channel 0 rises by the
// fluorescence rise.
inline int darkLevel(int c, int g) { return 10 * (c + 1) + g; }
inline int16_t reportedOffset(int c, int g) { return static_cast<int16_t>(300 + 10 * c + g); }
inline int flRise(int g) { return 40 + g; }

inline QString brillonRecord(int gain, bool flOn, int n)
{
    const int noise = (n % 2 == 0) ? 1 : -1;
    QStringList f{QStringLiteral("1000")};
    for (int c = 0; c < 8; ++c) {
        int sig = darkLevel(c, gain) + reportedOffset(c, gain) + noise;
        if (flOn && c == 0)
            sig += flRise(gain);
        f << QString::number(sig) << QString::number(reportedOffset(c, gain)) << QStringLiteral("2000")
          << QStringLiteral("50");
    }
    for (int k = 0; k < 8; ++k)
        f << QStringLiteral("0");
    for (int c = 0; c < 8; ++c)
        f << QString::number(gain);
    f << QStringLiteral("150") << QStringLiteral("0") << QStringLiteral("120") << QStringLiteral("121")
      << QStringLiteral("0");
    return f.join(QLatin1Char(','));
}

// The owner window's record as the dark-offset tests find it: the gain run's owner and, for the
// six-channel sensor, channel 0 exciting the fluorescence receiver 6 and channel 7 virtual
// (excited through 6). False when the file could not be read.
inline bool ConnectOffsetOwner(int slot, const QString& calPath)
{
    if (!ConnectGainOwner(slot, calPath))
        return false;
    CalibrationDataClass& cal = WindowRecords(slot).calibration();
    if (cal.DeviceType == TypeBrillon6) {
        cal.setChEx(6, 1);
        cal.setChRep(6, 8);
        cal.setChEx(7, 7);
    }
    return true;
}

// A Merlin's record: time, signal, gain code, then the rest.
inline QString merlinRecord(int gain, int n)
{
    const int noise = (n % 2 == 0) ? 1 : -1;
    return QStringLiteral("1000.00,%1,%2,0,0,20").arg(darkLevel(0, gain) + noise).arg(gain);
}

// The instrument's side and, through `window`, the owner window's, writing one transcript in the
// order things happen: queued text as sent, logical commands in brackets, the mode sequence in
// angles, the recording's saves and closes in braces.
class OffsetInstrument : public WorkbenchLine {
public:
    explicit OffsetInstrument(FakeWaitClock& clock) : clock_(clock)
    {
        queue_.SetMaxSize(10);
        clock_.onYield = [this](qint64 now) {
            if (!pending_.isEmpty() && now >= dueAt_) {
                queue_.Add(pending_);
                pending_.clear();
            }
        };
        window.onEvent = [this](const QString& text) {
            if (text == QLatin1String("fl,1\r"))
                flOn = true;
            else if (text == QLatin1String("fl,0\r"))
                flOn = false;
            log(text);
        };
        window.onModeSequence = [this](bool flag, int) {
            if (onModeSequence)
                onModeSequence(flag);
            clock_.advance(1000);
        };
    }
    // ---- the line ----
    bool send(InstCommand cmd, const QString& arg) override
    {
        if (lost)
            return false;
        switch (cmd) {
        case InstCommand::SetGain:
            gain = arg.toInt();
            log(QStringLiteral("[SETGAIN ") + arg + QLatin1Char(']'));
            break;
        case InstCommand::ClearSample: log(QStringLiteral("[CLEARSAMPLE]")); break;
        case InstCommand::GetRawSample: {
            log(QStringLiteral("[GETRAWSAMPLE]"));
            ++requests;
            ++requestsAtGain[gain];
            if (onRequest)
                onRequest(requestsAtGain[gain]);
            QString reply;
            if (answer)
                reply = answer(requests);
            else if (merlin)
                reply = merlinRecord(gain, requests);
            else
                reply = brillonRecord(gain, flOn, requests);
            if (!reply.isEmpty()) {
                pending_ = reply;
                dueAt_ = clock_.nowMs() + replyMs;
            }
            break;
        }
        default: log(QStringLiteral("[?]")); break;
        }
        return true;
    }
    StringQueue& replies() override { return queue_; }
    bool open() const override { return !lost; }

    void log(const QString& s)
    {
        // Runs of sample requests are written once with their count.
        if (!transcript.isEmpty() && s == QLatin1String("[GETRAWSAMPLE]") &&
            transcript.last().startsWith(QLatin1String("[GETRAWSAMPLE]"))) {
            ++runLength;
            transcript.last() = QStringLiteral("[GETRAWSAMPLE]x%1").arg(runLength);
            return;
        }
        runLength = 1;
        transcript << (s == QLatin1String("[GETRAWSAMPLE]") ? s + QStringLiteral("x1") : s);
    }

    QStringList transcript;
    int runLength = 0;
    int gain = 0;
    qint64 replyMs = 300;
    bool flOn = false;
    bool merlin = false;
    bool lost = false;
    int requests = 0;
    std::map<int, int> requestsAtGain;
    std::function<QString(int request)> answer;
    std::function<void(int requestAtGain)> onRequest;
    std::function<void(bool flag)> onModeSequence;
    // The owner window the procedure works on.
    FakeOwnerWindow window;

private:
    FakeWaitClock& clock_;
    StringQueue queue_;
    QString pending_;
    qint64 dueAt_ = 0;
};

} // namespace qm::test
