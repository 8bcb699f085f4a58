#pragma once
// The baud-rate dialog without its widgets: which rates it offers an instrument family, which
// one it marks, and what OK sends.
#include <QList>
#include <QString>

#include <cstdint>

namespace qm {

struct BaudRateOption {
    QString caption; // "4800" ... "115200"
    int rate = 0;
    bool visible = true;
    bool selected = false;
};

// The six rates in order. A combined instrument is not offered rates above 38400, a
// backscattering sensor none above 57600, other types every rate; the rate in use is always
// offered and marked, even above its family's limit.
QList<BaudRateOption> BaudRateOptions(int32_t instType, int32_t baudRate);

// OK: sends the chosen rate (an empty caption when none is marked) to the window's instrument
// through the command sender, then one carriage return. Nothing is sent while a long exchange
// holds the window's line (the operator is told): false then.
bool ApplyBaudRate(int slot, const QString& caption);

} // namespace qm
