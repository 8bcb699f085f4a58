#pragma once
// What a data window's controller needs of the window on screen. The Qt window implements it;
// a controller without a view (tests, or a window not shown yet) uses these defaults, which
// show nothing and answer as a window that is on no screen.
#include "foundation/QuestionBoxLayout.h"
#include "link/Terminal.h"
#include "windows/StateDisplay.h"

#include <QList>
#include <QString>

namespace qm {

class DataWindowView {
public:
    virtual ~DataWindowView();

    // ---- The window ----
    virtual void setCaption(const QString& caption);
    virtual QString caption() const;
    // The outer window in twips, screen coordinates.
    virtual TwipsRect geometryTwips() const;
    virtual void setGeometryTwips(const TwipsRect& r);
    // Neither minimised nor maximised.
    virtual bool isNormalState() const;
    virtual void setNormalState();
    // Pulls the window back onto a screen (left/top edges, 0.9 of the screen).
    virtual void keepOnScreen();
    // Shows the window (loading it when first shown) and brings it to the front.
    virtual void showAndActivate();
    // Closes the window through its close path (the questions run again, as for the close box).
    virtual void closeWindow();
    // The window is gone from its slot: hide it and free it later. No question is asked.
    virtual void unload();
    // The controller goes without the window having been unloaded (the program ends): the
    // window goes at once, asking nothing.
    virtual void discard();
    virtual void setBusy(bool busy);

    // ---- Link ----
    // The 50 ms serial-input timer; it runs from loading until the window is unloaded.
    virtual void startSerialTimer();
    virtual void stopSerialTimer();

    // ---- Terminal window ----
    virtual void setTerminalCaption(const QString& caption);
    virtual QString terminalCaption() const;
    virtual bool terminalVisible() const;
    virtual void showTerminal();
    // The terminal's own Window menu.
    virtual void rebuildTerminalWindowMenu();

    // ---- Menus and panels ----
    virtual void setWindowMenu(const QList<WindowMenuEntry>& entries, bool arrangeEnabled);
    virtual void openChannelView();
    virtual void closeChannelView();
    virtual bool channelViewOpen() const;
    // The channel rows shown for the window's instrument type and calibration.
    virtual void configureChannels();
    virtual void setCalibrationItemsEnabled(bool enabled);
    // The calibration-source box over the chart: its text, and whether it reads as a link
    // (underlined, a pointing hand, enabled) or as plain text (disabled).
    virtual void showCalSource(const QString& text, bool link);
    // Its background, so that it blends into the chart around it.
    virtual void setCalSourceBackground(qint32 colour);
    // A panel (1-5) of the window's status bar.
    virtual void setStatusPanel(int panel, const QString& text);
    // The state text while a connection searches (status box and first status-bar panels).
    virtual void setSearchStatus(const QString& text);
    // "No Sigma" (true) or "Sigma Correct" selected.
    virtual void setNoSigmaSelected(bool noSigma);
    virtual bool noSigmaSelected() const;
    // A channel row's colour button; kAutomaticColour for the automatic colour.
    virtual void setChannelColour(int row, qint32 colour);
    // Shows the state display (status box, status bars, buttons, menus) in the window and its
    // terminal: all of it when whole is set, else only the Save items.
    virtual void showWindowState(const WindowStateView& state, bool whole);
    // The Instrument menu of the window and its terminal names the connected instrument's type,
    // and Calibrate is offered for a connected instrument other than a Harrier-2.
    virtual void updateInstrumentMenu();

    // ---- Dialogs the window owns ----
    // The connect dialog for this window, modal, with "Load Calibration From Instrument" ticked
    // first when asked; true when the window is connected afterwards. DialogResult is -1 when
    // the operator cancelled (also when no dialog can be shown).
    virtual bool showConnectDialog(bool loadCalibration);
    // An instrument error line, already "<serial>: <text>".
    virtual void instrumentError(const QString& text);
    virtual bool instrumentErrorVisible() const;
    virtual bool terminalIsActive() const;
    // A command the terminal repeats that the window's own menu item carries out (files,
    // instrument dialogs); false when the window has no such item.
    virtual bool runMenuCommand(WindowCommand command);
    virtual void updateLiveDisplay();
    virtual void beep();

    // ---- Live data and recording ----
    // The value box of channel row 0-11.
    virtual void setChannelValue(int row, const QString& text);
    // Whether channel row 0-7 is shown and its on/off box checked.
    virtual bool channelOn(int row) const;
    // A channel row's colour button shows `colour`; automatic marks the automatic choice.
    virtual void showChannelColour(int row, qint32 colour, bool automatic);
    // The elapsed time of the newest record (status-bar panel 2 of the window and its terminal).
    virtual void setElapsedText(const QString& text);
    // How many data lines the full line queue dropped and how many bytes the port dropped ("" for
    // none).
    virtual void setDroppedLinesText(const QString& text);
    // While a recording is open "Save As..." is enabled, "Save" disabled and the close-file
    // button shown; disableSigma also disables the two sigma buttons. Afterwards the reverse.
    virtual void showRecordingControls(bool recording, bool disableSigma);
    // The chart and the commands that act on a plot follow whether the window shows data: the
    // chart, the calibration-source box and the pointer readout are shown or hidden; zoom,
    // previous zoom, autoscale, print, save, copy, export and apply defaults are enabled or
    // disabled, in the window and its terminal. "Show File Header" is disabled; the controller
    // offers it again while the window shows a file with a header.
    virtual void enableWindowControls(bool enabled);

    // ---- Data files ----
    // A file was loaded: "Close", "Show File Header" and the close-file button are offered.
    virtual void enableFileCommands();
    // "Show File Header" is offered again: the window shows a file with a header once more.
    virtual void offerFileHeader();

    // ---- Chart commands' controls ----
    // Sets a channel row's on/off box without its click running (the caller applies it).
    virtual void setChannelOn(int row, bool on);
    // The colour a channel row's button shows; -1 when the window has no such button.
    virtual qint32 channelButtonColour(int row) const;
    // The text of a channel row's name box; empty when the window has none.
    virtual QString channelName(int row) const;
    virtual void setChannelName(int row, const QString& name);
    virtual void setSigmaButtonsVisible(bool visible);
    virtual void setVizorParamsButtonVisible(bool visible);
    // The plot-mode menu items' check marks: "Plot vs Depth" (depth), "Plot vs Time" (neither
    // depth nor the visibility view), and the visibility view's item (offered, checked).
    virtual void showPlotMode(bool depth, bool vizorOffered, bool vizorOn);
    // A message shown once the current tick is over (never a modal window inside the tick).
    virtual void reportLater(const QString& message);
};

} // namespace qm
