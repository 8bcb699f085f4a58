#pragma once
// What a file loader needs of the data window it loads a file into, besides the window's chart
// and record: shaping the chart for the file's instrument, showing the chart and its commands,
// the channel panel's names, the sigma choice and the busy pointer. The data window implements
// it over its widgets; tests implement it over plain values.
#include <QString>

namespace qm {

class DataFileWindow {
public:
    virtual ~DataFileWindow();

    // The window's slot 0-5 (questions are centred on the window).
    virtual int slot() const = 0;
    // Shapes the chart for the record's instrument type (series, axes, names, colours).
    virtual void configureGraphWindow() = 0;
    // The chart and the plot commands follow whether the window shows data.
    virtual void enableWindowControls(bool enabled) = 0;
    // The name boxes of the channel panel, rows 0-7.
    virtual QString channelName(int row) const = 0;
    virtual void setChannelName(int row, const QString& name) = 0;
    // "No Sigma" is selected: the values without the sigma correction are plotted.
    virtual bool noSigmaSelected() const = 0;
    // The busy pointer around a load.
    virtual void setBusy(bool busy) = 0;
};

} // namespace qm
