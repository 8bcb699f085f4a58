/*
 * Pairs a table of rates, filtered by instrument type, with the step that turns the picked caption
 * back into a command.
 */
#include "link/BaudRateChoice.h"

#include "foundation/InstrumentTypes.h"
#include "link/CommandSender.h"
#include "link/WindowLink.h"

namespace qm {

QList<BaudRateOption> BaudRateOptions(int32_t instType, int32_t baudRate)
{
    static const int rates[] = {4800, 9600, 19200, 38400, 57600, 115200};
    QList<BaudRateOption> options;
    for (int r : rates) {
        BaudRateOption o;
        o.caption = QString::number(r);
        o.rate = r;
        // Tested before the family limits: a Raptor type at 115200 keeps that row, while 57600 is
        // hidden.
        if (r == baudRate)
            o.selected = true;
        else if (IsRaptor(instType))
            o.visible = r <= 38400;
        else if (IsBrillon(instType))
            o.visible = r <= 57600;
        options << o;
    }
    return options;
}

bool ApplyBaudRate(int slot, const QString& caption)
{
    // A rate switched under an exchange would cut it off mid-line.
    if (!AskLineOwner(slot, LineAction::BaudRate))
        return false;
    if (!caption.isEmpty())
        SendInstCommand(InstCommand::Baud, slot, caption);
    // Queued after the command, which goes through replaceOutput and could discard a return
    // already waiting.
    LinkFor(slot).queueOutput(QByteArrayLiteral("\r"));
    return true;
}

} // namespace qm
