#pragma once
// What the file loaders need of the data window they load a file into: its chart and record,
// shaping the chart for the file's instrument, showing the chart and its commands, the channel
// panel's names, the sigma choice, the busy pointer, and the file commands and caption once a
// file is shown. The data window's controller implements it; tests implement it over plain
// values.
#include <QString>

namespace qm {

class ChartModel;
struct WindowRecord;

class DataFileWindow {
public:
    virtual ~DataFileWindow();

    // The window's slot 0-5 (questions are centred on the window).
    virtual int slot() const = 0;
    // The window's chart and its record (file names, header text, file information,
    // calibration).
    virtual ChartModel& chart() = 0;
    virtual WindowRecord& record() = 0;
    // Shapes the chart for the record's instrument type (series, axes, names, colours).
    virtual void configureGraphWindow() = 0;
    // The chart and the plot commands follow whether the window shows data.
    virtual void enableWindowControls(bool enabled) = 0;
    // "No Sigma" is selected: the values without the sigma correction are plotted.
    virtual bool noSigmaSelected() const = 0;
    // The name boxes of the channel panel, rows 0-7 (empty, and nothing, without a panel).
    virtual QString channelName(int row) const;
    virtual void setChannelName(int row, const QString& name);
    // The channels of automatic colour take the colours of the wavelengths their names give
    // (a file's own names, put into the panel).
    virtual void applyAutoColours();
    // The busy pointer around a load.
    virtual void setBusy(bool busy);
    // A file was loaded: "&Close", "Show File &Header" and the close-file button are offered.
    virtual void enableFileCommands();
    // The window's caption follows what it shows.
    virtual void setWindowCaption();
};

} // namespace qm
