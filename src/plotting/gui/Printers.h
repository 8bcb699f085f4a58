#pragma once
// The printers the program can print on, and the one it prints on now. The platform's list
// serves unless a test installs its own (printers that write PDF files, a list that cannot be
// read). The current printer starts as the default printer; choosing one in the printer
// options dialog makes it current for the rest of the run.
#include <QString>
#include <QStringList>

class QPrinter;

namespace qm {

class PrinterAccess {
public:
    virtual ~PrinterAccess();
    // The device names of the installed printers, in the platform's order. False, with a
    // description, when the list cannot be read (none is installed).
    virtual bool installedPrinters(QStringList& names, QString& error);
    // The default printer's device name; false when it cannot be read.
    virtual bool defaultPrinter(QString& name);
    // Whether the printer's own set-up prints portrait pages.
    virtual bool portraitByDefault(const QString& name);
    // Points `printer` at the named printer.
    virtual void select(QPrinter& printer, const QString& name);
    // The printer's own description of an error it ran into, empty when none: asked while the
    // page is being drawn (ended false) and once it has gone to the printer (ended true).
    virtual QString printerError(const QPrinter& printer, const QString& name, bool ended);
};

// The access in force; until one is installed, the platform's.
PrinterAccess& printerAccess();
// Installs an access (not owned); nullptr restores the platform's. The current printer is
// forgotten, so it starts again from the default printer.
void setPrinterAccess(PrinterAccess* access);

// The default printer's name can be read.
bool DefaultPrinterAvailable();

// The program's current printer: its name and page orientation.
struct CurrentPrinterState {
    QString name;
    bool portrait = true;
};
// The current printer; the default printer until another is chosen. Empty name when there is
// no default printer.
CurrentPrinterState CurrentPrinter();
void SetCurrentPrinter(const QString& name);
void SetCurrentPrinterPortrait(bool portrait);

} // namespace qm
