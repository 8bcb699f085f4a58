#include "link/LineOwner.h"

#include <utility>

namespace qm {

QString LineOperationName(LineOperation op)
{
    switch (op) {
    case LineOperation::None: return QString();
    case LineOperation::Connect: return QStringLiteral("connection");
    case LineOperation::CalibrationRead: return QStringLiteral("calibration read");
    case LineOperation::CalibrationStore: return QStringLiteral("calibration store");
    case LineOperation::SamplingOptions: return QStringLiteral("sending of the sampling options");
    case LineOperation::Clock: return QStringLiteral("clock setting");
    case LineOperation::ResetCountdown: return QStringLiteral("reset");
    case LineOperation::SleepWait: return QStringLiteral("disconnection");
    case LineOperation::CastDirectory: return QStringLiteral("loading of the cast directory");
    case LineOperation::CastDownload: return QStringLiteral("cast download");
    case LineOperation::CastDelete: return QStringLiteral("cast deletion");
    case LineOperation::CastErase: return QStringLiteral("erasure of the cast memory");
    case LineOperation::Workbench: return QStringLiteral("calibration workbench");
    }
    return QString();
}

LineVerdict LineVerdictFor(LineOperation running, LineAction action)
{
    if (running == LineOperation::None)
        return LineVerdict::Allowed;
    switch (action) {
    case LineAction::CloseWindow:
    case LineAction::Exit:
        // A window never goes while something works on its line: the exchange is told to stop,
        // and the window stays until it has wound down (its files closed, the instrument put
        // back as it was, its report shown).
        return LineVerdict::StopFirst;
    case LineAction::Stop:
        // The cast memory's exchanges run beside a live data window, whose Stop button is the
        // first thing an operator reaches for: it stops the exchange as the cast window's own
        // Stop would. The other exchanges run behind a modal window with a Stop of its own.
        switch (running) {
        case LineOperation::CastDirectory:
        case LineOperation::CastDownload:
        case LineOperation::CastDelete:
            return LineVerdict::StopFirst;
        default:
            return LineVerdict::Refused;
        }
    case LineAction::Disconnect:
    case LineAction::Connect:
    case LineAction::Start:
    case LineAction::Sleep:
    case LineAction::BaudRate:
    case LineAction::TerminalKey:
    case LineAction::LongOperation:
        // Each of these writes to the line or closes it, which would cut into the exchange's
        // own lines or the instrument's answers to them.
        return LineVerdict::Refused;
    }
    return LineVerdict::Refused;
}

// ---- The lease -------------------------------------------------------------------------------

LineOwner::Lease::Lease(Lease&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), id_(std::exchange(other.id_, 0))
{
}

LineOwner::Lease& LineOwner::Lease::operator=(Lease&& other) noexcept
{
    if (this != &other) {
        end();
        owner_ = std::exchange(other.owner_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

LineOwner::Lease::~Lease() { end(); }

void LineOwner::Lease::end()
{
    if (LineOwner* owner = std::exchange(owner_, nullptr))
        owner->release(id_);
    id_ = 0;
}

// ---- The owner -------------------------------------------------------------------------------

LineOwner::Lease LineOwner::begin(LineOperation op, std::function<bool()> cancel, std::function<void()> step)
{
    if (busy() || op == LineOperation::None)
        return Lease();
    op_ = op;
    cancel_ = std::move(cancel);
    step_ = std::move(step);
    id_ = ++nextId_;
    return Lease(this, id_);
}

void LineOwner::release(unsigned long long id)
{
    // A lease of an exchange that has already been replaced never frees its successor's line.
    if (id == 0 || id != id_)
        return;
    op_ = LineOperation::None;
    cancel_ = nullptr;
    step_ = nullptr;
    id_ = 0;
}

QString LineOwner::refusal(LineAction, const QString& portName) const
{
    if (!busy())
        return QString();
    const QString where = portName.isEmpty() ? QStringLiteral("in this window") : QStringLiteral("on ") + portName;
    return QStringLiteral("The ") + LineOperationName(op_) + QStringLiteral(" is still running ") + where
           + QStringLiteral(".  Stop it first.");
}

bool LineOwner::cancel()
{
    if (!busy())
        return true;
    if (!cancel_)
        return false;
    // The handler may end the exchange (and with it this lease) before it returns; keep it
    // alive through the call.
    const std::function<bool()> handler = cancel_;
    const bool woundDown = handler();
    return woundDown || !busy();
}

void LineOwner::step()
{
    if (!step_)
        return;
    const std::function<void()> handler = step_;
    handler();
}

} // namespace qm
