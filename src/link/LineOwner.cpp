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
    case LineOperation::SamplingOptions: return QStringLiteral("exchange of the sampling options");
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
    : owner_(std::move(other.owner_)), id_(std::exchange(other.id_, 0))
{
    other.owner_.reset();
}

LineOwner::Lease& LineOwner::Lease::operator=(Lease&& other) noexcept
{
    if (this != &other) {
        end();
        owner_ = std::move(other.owner_);
        other.owner_.reset();
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

LineOwner::Lease::~Lease() { end(); }

void LineOwner::Lease::end()
{
    const std::shared_ptr<LineOwner*> owner = std::move(owner_);
    owner_.reset();
    if (owner && *owner)
        (*owner)->release(id_);
    id_ = 0;
}

// ---- The host scope --------------------------------------------------------------------------

LineOwner::Host::Host(Host&& other) noexcept : owner_(std::move(other.owner_))
{
    other.owner_.reset();
}

LineOwner::Host::~Host()
{
    if (owner_ && *owner_ && --(*owner_)->hosts_ == 0)
        (*owner_)->hostOpen_ = false;
}

// ---- The owner -------------------------------------------------------------------------------

LineOwner::LineOwner() : self_(std::make_shared<LineOwner*>(this)) {}

LineOwner::~LineOwner() { *self_ = nullptr; }

LineOwner::Lease LineOwner::begin(LineOperation op, std::function<bool()> cancel)
{
    if (op == LineOperation::None)
        return Lease();
    if (busy()) {
        if (!hostOpen_)
            return Lease();
        // The running exchange asked for this one: it is a step of it.
        hostOpen_ = false;
    }
    frames_.push_back(Frame{op, std::move(cancel), ++nextId_});
    return Lease(self_, nextId_);
}

LineOwner::Host LineOwner::host()
{
    ++hosts_;
    hostOpen_ = busy();
    return Host(self_);
}

void LineOwner::release(unsigned long long id)
{
    // A lease of an exchange that has already been replaced never frees its successor's line.
    // An exchange that ends takes the ones nested in it along.
    for (size_t i = 0; i < frames_.size(); ++i) {
        if (frames_[i].id == id) {
            frames_.resize(i);
            return;
        }
    }
}

QString LineOwner::refusal(LineAction, const QString& portName) const
{
    if (!busy())
        return QString();
    const QString where = portName.isEmpty() ? QStringLiteral("in this window") : QStringLiteral("on ") + portName;
    // The workbench is a window the operator closes, not an exchange that stops.
    if (running() == LineOperation::Workbench)
        return QStringLiteral("The calibration workbench is open ") + where + QStringLiteral(".  Close it first.");
    return QStringLiteral("The ") + LineOperationName(running()) + QStringLiteral(" is still running ") + where
           + QStringLiteral(".  Stop it first.");
}

bool LineOwner::cancel()
{
    if (!busy())
        return true;
    // The handlers may end their exchanges (and with them these frames) before they return;
    // they are taken first, the innermost first, so that an inner exchange stops before the one
    // that waits for it looks again.
    std::vector<std::function<bool()>> handlers;
    for (auto f = frames_.rbegin(); f != frames_.rend(); ++f)
        handlers.push_back(f->cancel);
    bool woundDown = true;
    for (const std::function<bool()>& handler : handlers) {
        if (!handler) {
            woundDown = false;
            continue;
        }
        woundDown = handler() && woundDown;
    }
    return woundDown || !busy();
}

} // namespace qm
