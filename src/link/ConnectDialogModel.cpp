#include "link/ConnectDialogModel.h"

#include "foundation/Conversions.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/OperatorText.h"
#include "foundation/Interaction.h"
#include "foundation/Settings.h"
#include "link/Ports.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <limits>

namespace qm {

namespace {

const QString kConnectionSection = QStringLiteral("Connection");

// The text of a port box entry for a stored or recorded port number: the listed entry when the
// port is listed, else its number with its device (marked absent when it is not there).
QString portEntry(const QStringList& items, int port)
{
    for (const QString& item : items)
        if (PortNumberFromText(item) == port)
            return item;
    return PortDisplayName(port);
}

} // namespace

const QStringList& ConnectBaudItems()
{
    static const QStringList items{QStringLiteral("4800"),  QStringLiteral("9600"),  QStringLiteral("19200"),
                                   QStringLiteral("38400"), QStringLiteral("57600"), QStringLiteral("115200")};
    return items;
}

ConnectDialogModel::ConnectDialogModel(int slot) : slot_(slot) { baudItems = ConnectBaudItems(); }

void ConnectDialogModel::notify()
{
    if (changed)
        changed();
}

bool ConnectDialogModel::running() const { return WindowRecords(slot_).ConnectStatus == kConnectRunning; }

int ConnectDialogModel::chosenPort() const { return ReadPortText(portText).number; }

void ConnectDialogModel::showChosenPort(int port)
{
    // A device typed in for the first time joins the list under its new number.
    if (!listedPorts().contains(port)) {
        qsizetype at = 0;
        while (at < portItems.size() && PortNumberFromText(portItems[at]) < port)
            ++at;
        portItems.insert(at, PortDisplayName(port));
    }
    portText = portEntry(portItems, port);
    notify();
}

int ConnectDialogModel::chosenBaud() const
{
    // The rate box can be typed into: a value beyond any rate must not wrap round into one.
    const double rate = Val(baudText);
    return rate >= 1 && rate <= std::numeric_limits<int32_t>::max() ? static_cast<int>(rate) : 0;
}

QList<int> ConnectDialogModel::listedPorts() const
{
    QList<int> ports;
    for (const QString& item : portItems)
        ports << PortNumberFromText(item);
    return ports;
}

void ConnectDialogModel::load()
{
    unloaded = false;
    WindowRecords(slot_).ConnectStatus = kConnectStopped;
    updateStatus();

    // Ports that exist or are already open, ascending.
    portItems.clear();
    for (int port : ListExistingPorts())
        portItems << PortDisplayName(port);

    const QString storedPort = GetSetting(kConnectionSection, QStringLiteral("Port"));
    const int storedNumber = PortNumberFromText(storedPort);
    portText = storedNumber > 0 ? portEntry(portItems, storedNumber) : storedPort;
    if (portText.isEmpty() && !portItems.isEmpty())
        portText = portItems.first();

    instrumentItems.clear();
    for (int code = 0;; ++code) {
        const QString name = InstTypeName(code);
        instrumentItems << name;
        if (name == InstTypeName(100))
            break;
    }

    baudText = GetSetting(kConnectionSection, QStringLiteral("Baud"), QStringLiteral("9600"));
    loadCal = Val(GetSetting(kConnectionSection, QStringLiteral("LoadCal"), QStringLiteral("1"))) != 0;

    if (instrumentText.isEmpty())
        instrumentText = instrumentItems.last();

    busy = false;
    cancelCaption = terminalDetectFlag && terminalDetectFlag() ? kConnectCaptionCancel : kConnectCaptionClose;

    updateStatus();
    choicesEnabled = true;
    notify();
}

void ConnectDialogModel::activate()
{
    busy = false;
    choicesEnabled = true;
    updateStatus();
}

void ConnectDialogModel::updateStatus()
{
    WindowLink& link = LinkFor(slot_);
    WindowRecord& rec = link.record();
    if (!running()) {
        const auto showRecord = [&] {
            baudText = QString::number(rec.BaudRate);
            portText = portEntry(portItems, rec.PortNumber);
            setInstrumentTypeBox(rec.InstType);
        };
        if (rec.Connected != 0) {
            showRecord();
            statusText = QStringLiteral(" ") + InstTypeName(rec.InstType) + QStringLiteral(" connected");
        } else if (link.portOpen()) {
            showRecord();
            statusText = QStringLiteral(" Port open, no instrument");
        } else {
            statusText = QStringLiteral(" No Connection");
        }
        choicesEnabled = true;
        cancelCaption = kConnectCaptionClose;
    } else {
        choicesEnabled = false;
        cancelCaption = kConnectCaptionStop;
    }
    notify();
}

void ConnectDialogModel::setInstrumentTypeBox(int32_t type)
{
    const QString name = InstTypeName(type);
    instrumentText = instrumentItems.contains(name) || instrumentItems.isEmpty() ? name : instrumentItems.last();
    notify();
}

bool ConnectDialogModel::connectClicked()
{
    WindowLink& link = LinkFor(slot_);
    WindowRecord& rec = link.record();

    // A box typed into may name no port or no rate at all: that is no choice either, and it is
    // refused before the window's port is touched.
    const PortText typed = ReadPortText(portText);
    if (chosenBaud() == 0 || typed.empty) {
        ShowError(QStringLiteral("Please select a Com Port and Baud Rate, or click ") + kSearchCaption
                  + QLatin1Char('.'));
        return true;
    }
    // A text that names no serial port is never read as the first number in it ("/dev/pts/2"
    // is not Com 2).
    if (!typed.refusal.isEmpty()) {
        ShowError(typed.refusal);
        return true;
    }
    if (rec.CalLoaded == 0 && !loadCal) {
        ShowError(QStringLiteral("No calibration file is loaded.  Load an appropriate calibration file, or select the "
                                 "'Load Calibration from Instrument' option."));
        rec.Connected = 0;
        rec.ConnectStatus = kConnectStopped;
        updateStatus();
        link.fReportErrors = true;
        return true;
    }

    // A device typed in for the first time takes its number now, and keeps it.
    QString refusal;
    const int port = TakePortText(portText, refusal);
    if (port == 0) {
        ShowError(refusal);
        return true;
    }
    showChosenPort(port);

    // The choices are kept when the dialog closes after this.
    DialogResult = 1;
    if (noQuery) {
        const int rate = chosenBaud();
        QString errorText;
        if (OpenPort(slot_, port, rate, errorText) != 0) {
            ShowError(portText + QStringLiteral(" can not be opened. ") + WithFullStop(errorText));
            // A port the window had open was closed for this attempt: the window is no longer
            // connected, whatever it was before.
            ClosePort(slot_);
            updateStatus();
        } else {
            rec.BaudRate = rate;
            rec.PortNumber = static_cast<int16_t>(port);
            rec.InstType = TypeFromName(instrumentText);
            rec.InstModel = instrumentText;
            rec.Connected = kTrue;
            rec.SerialNumber.clear();
            rec.InstConfig.clear();
            rec.FirmwareVersion.clear();
            updateStatus();
            link.hooks().updateInstrumentMenu(slot_);
            unload();
            if (closeWindow)
                closeWindow();
            if (showTerminal)
                showTerminal(slot_);
        }
    } else {
        ConnectChoices choices;
        choices.search = false;
        choices.port = port;
        choices.baud = chosenBaud();
        choices.loadCalFromInstrument = loadCal;
        DoConnect(slot_, choices, *this);
    }
    link.hooks().updateInstrumentMenu(slot_);
    // The attempt set the dialog's result to go on; a Stop during it turned it to cancel.
    return DialogResult != -1;
}

void ConnectDialogModel::searchClicked()
{
    // A found port and rate are kept when a successful search closes the dialog, even after an
    // earlier Close or Stop left the last answer at cancel.
    DialogResult = 1;
    ConnectChoices choices;
    choices.search = true;
    choices.port = chosenPort();
    choices.baud = chosenBaud();
    choices.loadCalFromInstrument = loadCal;
    choices.searchPorts = listedPorts();
    DoConnect(slot_, choices, *this);
    LinkFor(slot_).hooks().updateInstrumentMenu(slot_);
    if (!unloaded)
        updateStatus();
}

void ConnectDialogModel::cancelClicked()
{
    if (cancelCaption != kConnectCaptionClose) {
        // Every wait of the identification and connection gives up on this.
        WindowRecords(slot_).ConnectStatus = kConnectStopped;
        cancelCaption = kConnectCaptionClose;
        busy = false;
        DialogResult = -1;
        notify();
        return;
    }
    DialogResult = -1;
    unload();
    if (closeWindow)
        closeWindow();
}

void ConnectDialogModel::closeBoxClicked()
{
    if (running()) {
        // The attempt still runs inside this dialog: stop it, and let Close end the dialog.
        if (cancelCaption == kConnectCaptionClose)
            cancelCaption = kConnectCaptionStop;
        cancelClicked();
        return;
    }
    cancelCaption = kConnectCaptionClose;
    cancelClicked();
}

void ConnectDialogModel::noQueryClicked(bool checked)
{
    noQuery = checked;
    notify();
}

void ConnectDialogModel::unload()
{
    if (unloaded)
        return;
    unloaded = true;
    if (DialogResult == -1)
        return;
    SaveSetting(kConnectionSection, QStringLiteral("Baud"), baudText);
    // The stored port is always "Com N": a text that names no numbered port leaves the stored
    // one as it was.
    const int port = chosenPort();
    if (port > 0 || portText.trimmed().isEmpty())
        SaveSetting(kConnectionSection, QStringLiteral("Port"), port > 0 ? PortName(port) : QString());
    SaveSetting(kConnectionSection, QStringLiteral("LoadCal"), loadCal ? QStringLiteral("1") : QStringLiteral("0"));
}

// ---- What the connection reports ----

void ConnectDialogModel::setStatus(const QString& text)
{
    statusText = text;
    notify();
}

void ConnectDialogModel::setBaudText(const QString& text)
{
    baudText = text;
    notify();
}

void ConnectDialogModel::setPortText(const QString& text)
{
    const int port = PortNumberFromText(text);
    portText = port > 0 ? portEntry(portItems, port) : text;
    notify();
}

void ConnectDialogModel::setInstrumentText(const QString& text)
{
    if (instrumentItems.contains(text))
        instrumentText = text;
    else
        setInstrumentTypeBox(TypeFromName(text));
    notify();
}

void ConnectDialogModel::setBusy(bool on)
{
    busy = on;
    notify();
}

void ConnectDialogModel::enableChoices()
{
    choicesEnabled = true;
    notify();
}

void ConnectDialogModel::clearLoadCalChoice()
{
    loadCal = false;
    notify();
}

bool ConnectDialogModel::isVisible() const { return visible && visible(); }

void ConnectDialogModel::focusConnect()
{
    if (focusConnectButton)
        focusConnectButton();
}

void ConnectDialogModel::close()
{
    unload();
    if (closeWindow)
        closeWindow();
}

} // namespace qm
