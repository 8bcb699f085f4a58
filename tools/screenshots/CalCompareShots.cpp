// The calibration comparison of two Brillon-6 calibrations of one unit that differ (a later
// calibration with other gains, Mu and dark offsets), as a data window opens it and the second
// side is loaded: every column filled, the differences marked.
#include "Screenshots.h"

#include "calibration/CalibrationData.h"
#include "calworkbench/gui/CalCompareForm.h"

#include <QTimeZone>

namespace {

qm::CalibrationDataClass brillon6(bool later)
{
    qm::CalibrationDataClass cal;
    cal.DeviceType = qm::TypeBrillon6;
    cal.SerialNum = QStringLiteral("BR6-0427");
    cal.Label = QStringLiteral("Coastal profiler");
    cal.ConfigNum = QStringLiteral("T1");
    cal.DepthCal = 0.0125f;
    cal.DepthOff = later ? 2.5f : 2.25f;
    cal.MaxDepth = 200;
    cal.bCalTemp = later ? 21.0f : 20.0f;
    cal.CalTime = later ? QDateTime(QDate(2025, 3, 4), QTime(10, 12, 40), Qt::UTC)
                        : QDateTime(QDate(2024, 5, 17), QTime(13, 45, 30), Qt::UTC);
    cal.setSourceFileName(later ? QStringLiteral("/home/operator/cals/BR6-0427-2025.cal")
                                : QStringLiteral("/home/operator/cals/BR6-0427-2024.cal"));
    const int lambdas[8] = {412, 440, 488, 510, 532, 595, 470, 532};
    for (int ch = 0; ch < 8; ++ch) {
        cal.setName(ch, (ch < 6 ? QStringLiteral("bb%1") : QStringLiteral("fl%1")).arg(lambdas[ch]));
        cal.setLambda(ch, lambdas[ch]);
        double gain = 1.0;
        for (int g = 1; g <= 5; ++g) {
            cal.setGain(ch, g, gain * (later && g > 1 ? 1.0 + 0.004 * (ch + g) : 1.0));
            cal.setDarkOffset(ch, g, 48 + ch + g + (later && g == 1 ? 3 : 0));
            cal.setNomOffset(ch, g, 50 + g);
            cal.setFlOffset(ch, g, ch >= 6 ? 30 + g : 0);
            gain *= 10.0;
        }
        cal.setMu(ch, 0, (1.5e-6 + ch * 1e-7) * (later ? 1.03 : 1.0));
        cal.setBTempCoeff(ch, 0.002);
    }
    return cal;
}

qmshots::Register compare("calcompare-brillon6", []() -> QWidget* {
    auto* form = new qm::CalCompareForm;
    form->setCal1(brillon6(false));
    form->setCal2(brillon6(true));
    return form;
});

} // namespace
