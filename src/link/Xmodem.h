#pragma once
// XMODEM-CRC block transfer of a combined instrument's calibration image.
#include <QByteArray>

namespace qm {

// Takes over the bytes the tick read while an image is being received.
void XmodemReceiveStep(int slot, const QByteArray& input);

} // namespace qm
