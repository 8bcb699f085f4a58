#pragma once
// What the file loaders need of the data window they load into. The data window's controller
// is the real one; a test plays it without any widget.
#include <QString>

namespace qm {

class ChartModel;
struct WindowRecord;

class DataFileWindow {
public:
    virtual ~DataFileWindow();

    // The window's slot 0-5.
    virtual int slot() const = 0;
    // The window's chart and its record (file names, header text, file information,
    // calibration).
    virtual ChartModel& chart() = 0;
    virtual WindowRecord& record() = 0;
    // Shapes the chart and the channel panel for the record's instrument type.
    virtual void configureGraphWindow() = 0;
    // The chart and the plot commands follow whether the window shows data.
    virtual void enableWindowControls(bool enabled) = 0;
    // "No Sigma" is selected (else "Sigma Correct").
    virtual bool noSigmaSelected() const = 0;
    // A file was loaded: "&Close", "Show File &Header" and the close-file button are offered.
    virtual void enableFileCommands();
    // The window's caption follows what it shows.
    virtual void setWindowCaption();
};

} // namespace qm
