#pragma once
// Reply fixtures for the reply-parser tests: the bytes the instrument simulator sent after one
// command (tests/link/data/*.reply, recorded by tests/link/data/capture_replies.py), handed to a
// window the way the serial-input tick's line reader hands them over.
#include "TempSettings.h"
#include "TestData.h"
#include "foundation/CommonSettings.h"
#include "foundation/Settings.h"
#include "foundation/Wait.h"
#include "link/FakeSerialPort.h"
#include "link/InstCommand.h"
#include "link/WindowLink.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qm::test {

inline QByteArray replyFixture(const QString& name)
{
    QFile f(dataPath(QStringLiteral("link/data/") + name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

// What the line reader does with received bytes while a command is pending: CR ends a line (an
// LF right after it belongs to the line end), every non-empty line joins the reply lines (up to
// the last index), and the text after the last line end is the partial line.
inline void receiveReply(WindowRecord& rec, const QByteArray& bytes)
{
    QByteArray pending = rec.PartialLine + bytes;
    rec.ReplyText += QString::fromLatin1(bytes);
    qsizetype start = 0;
    for (;;) {
        const qsizetype cr = pending.indexOf('\r', start);
        if (cr < 0)
            break;
        QByteArray line = pending.mid(start, cr - start);
        if (line.startsWith('\n'))
            line.remove(0, 1);
        if (!line.isEmpty() && rec.ReplyLineCount < kMaxReplyLine) {
            rec.ReplyLines[size_t(rec.ReplyLineCount)] = QString::fromLatin1(line);
            ++rec.ReplyLineCount;
        }
        start = cr + 1;
    }
    QByteArray rest = pending.mid(start);
    if (rest.startsWith('\n'))
        rest.remove(0, 1);
    rec.PartialLine = rest;
}

// The lines of a fixture, as the reply lines hold them.
inline QStringList fixtureLines(const QString& name)
{
    WindowRecord rec;
    receiveReply(rec, replyFixture(name));
    QStringList lines;
    for (int i = 0; i < rec.ReplyLineCount; ++i)
        lines << rec.ReplyLines[size_t(i)];
    return lines;
}

// Every calibration value a reply can write, as text, so that two states compare whole.
inline QString calibrationSnapshot(const CalibrationDataClass& c)
{
    QString s;
    const auto n = [&s](double v) { s += QString::number(v, 'g', 17) + QLatin1Char(' '); };
    s += QString::number(c.DeviceType) + c.SerialNum + QLatin1Char('|') + c.ConfigNum + QLatin1Char('|') + c.Label +
         QLatin1Char('|') + c.Comment + QLatin1Char('|') + c.CalTime.toString(Qt::ISODate) + QLatin1Char('|');
    for (double v : {double(c.MaxDepth), double(c.bCalTemp), double(c.DepthCal), double(c.DepthOff), double(c.kp1),
                     double(c.kp2), double(c.P0), double(c.TP0), double(c.kD1), double(c.kD2)})
        n(v);
    for (int ch = 0; ch < CalibrationDataClass::kChannels; ++ch) {
        s += QLatin1Char('\n') + c.name(ch) + QLatin1Char(' ');
        for (int g = 1; g <= 5; ++g)
            n(c.gain(ch, g));
        for (int g = 0; g <= 5; ++g) {
            n(c.DarkOffset(ch, g));
            n(c.NomOffset(ch, g));
            n(c.FlOffset(ch, g));
        }
        for (double v : {c.Mu(ch), c.MuRho(ch), c.Sigma(ch, 0), c.Sigma(ch, 1), c.Sigma(ch, 2), c.SigmaExp(ch),
                         c.ROutOff(ch), c.RNominal(ch), c.beta2bb(ch), c.bb2c(ch), c.bTempCoeff(ch), double(c.lambda(ch)),
                         double(c.bDeltaLambda(ch)), double(c.ChEx(ch)), double(c.ChRep(ch)), double(c.KLambda(ch)),
                         double(c.KDeltaLambda(ch)), double(c.KL(ch)), double(c.KS0(ch)), double(c.KR0(ch)),
                         double(c.KTau0(ch)), double(c.KP(ch, 1)), double(c.KP(ch, 2)), double(c.TrNought(ch)),
                         double(c.KPath(ch))})
            n(v);
    }
    return s;
}

// One window (slot 0) connected to an in-memory port, with settings and the temporary folder
// of its own and a wait clock that moves only when told.
class ReplyParserTest : public ::testing::Test {
protected:
    static constexpr int kSlot = 0;

    void SetUp() override
    {
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
        setWaitClock(&clock);
        SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), temp.path() + QLatin1Char('/'));
        savedInstance = InstanceNumber;
        InstanceNumber = 3;
        EXPECT_TRUE(LinkFor(kSlot).port().open(QStringLiteral("/dev/fake0"), 19200));
        rec().Connected = kTrue;
        rec().BaudRate = 19200;
    }

    void TearDown() override
    {
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
        setWaitClock(nullptr);
        InstanceNumber = savedInstance;
    }

    WindowRecord& rec() { return WindowRecords(kSlot); }
    WindowLink& link() { return LinkFor(kSlot); }
    FakeSerialPort& port() { return *ports.last(); }
    CalibrationDataClass& cal()
    {
        if (!rec().Cal)
            rec().Cal = std::make_unique<CalibrationDataClass>();
        return *rec().Cal;
    }

    // The command is pending with no reply yet, as the sender leaves it.
    void pend(InstCommand command) { pend(CommandName(command)); }
    // A pending text as the terminal leaves it, in the case it was typed.
    void pend(const QString& command)
    {
        rec().PendingCommand = command;
        rec().ReplyLineCount = 0;
        rec().ReplyText.clear();
    }
    void receive(const QByteArray& bytes) { receiveReply(rec(), bytes); }
    void receiveFixture(const QString& name) { receive(replyFixture(name)); }
    void receiveLines(const QStringList& lines)
    {
        for (const QString& l : lines)
            receive(l.toLatin1() + "\r\n");
    }

    TempSettings settings;
    QTemporaryDir temp;
    FakeSerialPortFactory ports;
    FakeWaitClock clock;
    int16_t savedInstance = 0;
};

} // namespace qm::test
