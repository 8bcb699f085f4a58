/*
 * Answers questions about printers through a replaceable PrinterAccess and remembers the current
 * printer on top of it. The base class asks Qt; printerAccess picks the installed object or that
 * platform one. The current printer is worked out at first use by currentState, which the getter
 * and both setters go through, and setPrinterAccess discards it.
 */
#include "plotting/gui/Printers.h"

#include "foundation/PathUtils.h"

#include <QFileInfo>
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
    // A name Qt does not know counts as portrait.
    if (info.isNull())
        return true;
    QPrinter printer(info);
    return printer.pageLayout().orientation() == QPageLayout::Portrait;
}

void PrinterAccess::select(QPrinter& printer, const QString& name)
{
    printer.setPrinterName(name);
}

QString PrinterAccess::printerError(const QPrinter& printer, const QString& name, bool ended)
{
    const QString file = printer.outputFileName();
    if (printer.printerState() == QPrinter::Error) {
        if (!file.isEmpty())
            return QStringLiteral("The printed page could not be written to ") + WrapPathForMessage(file) + QLatin1Char('.');
        return QStringLiteral("The printer \"") + name + QStringLiteral("\" reported an error.");
    }
    // A page printed to a file that left nothing there was lost on the way (a full disk).
    if (ended && !file.isEmpty()) {
        const QFileInfo written(file);
        // The size test applies to regular files only, so output sent to a device, which reports
        // size 0, is not taken for a lost page.
        if (!written.exists() || (written.isFile() && written.size() == 0))
            return QStringLiteral("The printed page could not be written to ") + WrapPathForMessage(file) + QLatin1Char('.');
    }
    return QString();
}

PrinterAccess& printerAccess()
{
    static PrinterAccess platform;
    return installed ? *installed : platform;
}

void setPrinterAccess(PrinterAccess* access)
{
    installed = access;
    // Without this, a printer read through the previous access would stay current.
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
    // Choosing the same printer again keeps an orientation set through SetCurrentPrinterPortrait.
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
