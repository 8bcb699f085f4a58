#include "plotting/gui/Printers.h"

#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>

#include <optional>

namespace qm {

namespace {

PrinterAccess* installed = nullptr;
std::optional<CurrentPrinterState> current;

CurrentPrinterState& currentState()
{
    if (!current) {
        CurrentPrinterState s;
        if (printerAccess().defaultPrinter(s.name))
            s.portrait = printerAccess().portraitByDefault(s.name);
        else
            s.name.clear();
        current = s;
    }
    return *current;
}

} // namespace

PrinterAccess::~PrinterAccess() = default;

bool PrinterAccess::installedPrinters(QStringList& names, QString& error)
{
    names = QPrinterInfo::availablePrinterNames();
    if (names.isEmpty()) {
        error = QStringLiteral("No printers are installed");
        return false;
    }
    return true;
}

bool PrinterAccess::defaultPrinter(QString& name)
{
    name = QPrinterInfo::defaultPrinterName();
    return !name.isEmpty();
}

bool PrinterAccess::portraitByDefault(const QString& name)
{
    const QPrinterInfo info = QPrinterInfo::printerInfo(name);
    if (info.isNull())
        return true;
    QPrinter printer(info);
    return printer.pageLayout().orientation() == QPageLayout::Portrait;
}

void PrinterAccess::select(QPrinter& printer, const QString& name)
{
    printer.setPrinterName(name);
}

PrinterAccess& printerAccess()
{
    static PrinterAccess platform;
    return installed ? *installed : platform;
}

void setPrinterAccess(PrinterAccess* access)
{
    installed = access;
    current.reset();
}

bool DefaultPrinterAvailable()
{
    QString name;
    return printerAccess().defaultPrinter(name);
}

CurrentPrinterState CurrentPrinter()
{
    return currentState();
}

void SetCurrentPrinter(const QString& name)
{
    CurrentPrinterState& s = currentState();
    if (s.name == name)
        return;
    s.name = name;
    s.portrait = printerAccess().portraitByDefault(name);
}

void SetCurrentPrinterPortrait(bool portrait)
{
    currentState().portrait = portrait;
}

} // namespace qm
