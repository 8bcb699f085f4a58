#pragma once
// One raw sample on request, as the Mu, gain and dark-offset procedures take them: the request,
// the wait, a few quiet retries, then the operator's choice to keep trying or give up.
#include "acquisition/SampleRecords.h"

#include <QString>

namespace qm {

class WorkbenchExchange;

// The question after the retries.
QString NoResponseQuestion();

// Clears the reply queue, sends "GETRAWSAMPLE" and waits up to timeoutSeconds for a reply; on
// silence it asks again up to extraTries more times, then asks the operator whether to keep
// trying ("Yes" starts over with the same number of tries; the answer is left in DialogResult).
// 1 when a reply was decoded into `sample` (for the exchange's instrument type); -1 when the
// reply is not a data line, the request was refused (the stop flag is raised then), the stop
// flag is up, or the operator gave up. replyText, when given, receives the reply line as it
// came (empty when none came), so that a caller can record it.
int GetMuSample(WorkbenchExchange& exchange, double timeoutSeconds, int extraTries, RawSample& sample,
                QString* replyText = nullptr);

} // namespace qm
