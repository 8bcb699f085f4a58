#include "link/WindowLink.h"


#include <stdexcept>

namespace qm {

LinkHooks::~LinkHooks() = default;
bool LinkHooks::showConnectDialog(int) { return false; }
int LinkHooks::prepareWindowForStart(int) { return 1; }
void LinkHooks::updateWindowState(int, bool) {}
void LinkHooks::updateInstrumentMenu(int) {}
void LinkHooks::instrumentError(int, const QString&) {}
bool LinkHooks::terminalIsActive(int) { return false; }
void LinkHooks::portLost(int, const QString&) {}
void LinkHooks::beep() {}

namespace {

LinkHooks& quietHooks()
{
    static LinkHooks hooks;
    return hooks;
}

void checkSlot(int slot)
{
    if (slot < 0 || slot >= kRecordSlots)
        throw std::out_of_range("window slot out of range");
}

std::array<std::unique_ptr<WindowRecord>, kRecordSlots>& records()
{
    static std::array<std::unique_ptr<WindowRecord>, kRecordSlots> table;
    return table;
}

std::array<std::unique_ptr<WindowLink>, kRecordSlots>& links()
{
    static std::array<std::unique_ptr<WindowLink>, kRecordSlots> table;
    return table;
}

} // namespace

WindowLink::WindowLink(int slot) : slot_(slot)
{
    terminalQueue.SetMaxSize(1000);
    dataQueue.SetMaxSize(1000);
}

WindowLink::~WindowLink()
{
    if (port_ && port_->isOpen())
        port_->close();
}

WindowRecord& WindowLink::record() { return WindowRecords(slot_); }

SerialPort& WindowLink::port()
{
    if (!port_)
        port_ = serialPortFactory().create();
    return *port_;
}

bool WindowLink::portOpen() const { return port_ && port_->isOpen(); }

LinkHooks& WindowLink::hooks() { return hooks_ ? *hooks_ : quietHooks(); }
void WindowLink::setHooks(LinkHooks* hooks) { hooks_ = hooks; }

WindowRecord& WindowRecords(int slot)
{
    checkSlot(slot);
    auto& r = records()[static_cast<size_t>(slot)];
    if (!r)
        r = std::make_unique<WindowRecord>();
    return *r;
}

WindowLink& LinkFor(int slot)
{
    checkSlot(slot);
    auto& l = links()[static_cast<size_t>(slot)];
    if (!l)
        l = std::make_unique<WindowLink>(slot);
    return *l;
}

void ResetLink(int slot)
{
    checkSlot(slot);
    links()[static_cast<size_t>(slot)].reset();
    records()[static_cast<size_t>(slot)] = std::make_unique<WindowRecord>();
}

} // namespace qm
