#pragma once
// The connect dialog without its widgets: what its boxes hold and list, which controls are
// usable, the captions, what Connect, Search, Stop/Close and the "open without identifying"
// choice do, and what it stores. It is the view the connection procedure (DoConnect) reports
// to, so a connection runs the same whether the dialog is shown, hidden (start-up) or driven
// by a test.
#include "link/Connect.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace qm {

inline const QString kConnectCaptionClose = QStringLiteral("Close");
inline const QString kConnectCaptionStop = QStringLiteral("Stop");
inline const QString kConnectCaptionCancel = QStringLiteral("Cancel");
inline const QString kSearchCaption = QStringLiteral("Search");

// The six rates, in list order.
const QStringList& ConnectBaudItems();

class ConnectDialogModel : public ConnectView {
public:
    // The dialog acts on the data window of this slot.
    explicit ConnectDialogModel(int slot);

    int slot() const { return slot_; }

    // ---- What the controls hold ----
    QStringList portItems; // "Com 3 (ttyUSB0)", ascending
    QString portText;
    QStringList baudItems;
    QString baudText;
    QStringList instrumentItems; // the eight type names, "unknown" last
    QString instrumentText;
    bool noQuery = false;   // "Open port without identifying instrument"
    bool loadCal = true;    // "Load Calibration From Instrument"
    QString statusText;     // the status line
    QString cancelCaption = kConnectCaptionClose;
    bool choicesEnabled = true; // rate, port and type boxes, Connect and Search
    bool busy = false;          // the busy pointer
    bool unloaded = false;      // closed by Close, a connection or the no-identification path

    // Search and "Load Calibration From Instrument" need identification.
    bool searchEnabled() const { return choicesEnabled && !noQuery; }
    bool loadCalEnabled() const { return !noQuery; }

    // ---- What the widget (if any) provides ----
    std::function<void()> changed;               // a control's state changed
    std::function<void()> closeWindow;           // the dialog is unloaded: hide it
    std::function<bool()> visible;               // whether the dialog is shown
    std::function<void()> focusConnectButton;
    // The window's terminal, shown after the port was opened without identifying.
    std::function<void(int slot)> showTerminal;
    // The terminal's AutoDetect or ManualDetect flag (the third caption, "Cancel").
    std::function<bool()> terminalDetectFlag;

    // ---- Handlers ----
    void load();                     // Form_Load
    void activate();                 // Form_Activate
    // Connect; false when the operator stopped the attempt (Stop, or the Stop of its progress
    // window), true otherwise, a refused choice included.
    bool connectClicked();
    void searchClicked();            // Search
    void cancelClicked();            // Stop, Cancel or Close
    void noQueryClicked(bool checked);
    // The dialog closes: stores the choices unless the last answer was Close or Stop.
    void unload();
    // The close box: stops an attempt that runs, otherwise closes like Close.
    void closeBoxClicked();

    // The type box shows the type's name, or its last entry when the name is not listed.
    void setInstrumentTypeBox(int32_t type);

    // ---- ConnectView ----
    void setStatus(const QString& text) override;
    void setBaudText(const QString& text) override;
    void setPortText(const QString& text) override;
    void setInstrumentText(const QString& text) override;
    void setBusy(bool on) override;
    void updateStatus() override; // Update_Status
    void enableChoices() override;
    void clearLoadCalChoice() override;
    bool isVisible() const override;
    void focusConnect() override;
    void close() override;

    // The port number the port box names; 0 when none, or when it names a device that has no
    // number yet (Connect gives it one).
    int chosenPort() const;
    // The rate the rate box names; 0 when its text gives no rate a port could take, which the
    // port then refuses.
    int chosenBaud() const;
    // The port numbers of the list, in order (the search order).
    QList<int> listedPorts() const;

private:
    void notify();
    // The port box shows the port, which the list then holds.
    void showChosenPort(int port);
    bool running() const;

    int slot_;
};

} // namespace qm
