/*
 * Requests one raw sample and reduces the outcome to 1 or -1, going through quiet retries and then
 * a question to the operator until a reply, a stop or a refusal ends the loop.
 */
#include "calworkbench/procedures/MuSample.h"

#include "acquisition/Decoders.h"
#include "calworkbench/workbench/WorkbenchLine.h"
#include "foundation/Interaction.h"

namespace qm {

QString NoResponseQuestion()
{
    return QStringLiteral("No response was received from the instrument.  Keep trying?");
}

int GetMuSample(WorkbenchExchange& exchange, double timeoutSeconds, int extraTries, RawSample& sample,
                QString* replyText)
{
    if (replyText)
        replyText->clear();
    WorkbenchLine& line = exchange.line();
    int tries = 0;
    for (;;) {
        // A late reply to an earlier request would otherwise be taken as the answer to this one.
        line.replies().Clear();
        if (!line.send(InstCommand::GetRawSample, QString()))
            exchange.requestStop();
        // One exit serves both a refused send and a stop raised earlier.
        if (exchange.stopRequested())
            return -1;
        if (exchange.WaitForCommandResponse(timeoutSeconds)) {
            const QString reply = line.replies().GetNext();
            if (replyText)
                *replyText = reply;
            sample = RawSample{};
            return DecodeDataPacket(reply, exchange.instType(), sample) ? 1 : -1;
        }
        // A stop during the wait ends the request without a question.
        if (exchange.stopRequested())
            return -1;
        // With extraTries at 2, three requests go out before the operator is asked.
        if (tries < extraTries) {
            ++tries;
            continue;
        }
        const int answer = AskUser(NoResponseQuestion(), QStringLiteral("Yes"), QStringLiteral("No"), QString());
        DialogResult = answer;
        if (answer != 1)
            return -1;
        tries = 0;
    }
}

} // namespace qm
