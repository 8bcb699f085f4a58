// The calibration workbench's " Load/Store " tab on a data window that is not connected (its
// instrument buttons off), for a Brillon-6 and a Merlin whose calibrations came from files.
#include "Screenshots.h"

#include "calibration/CalibrationFile.h"
#include "calworkbench/gui/CalMasterForm.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <QObject>

namespace {

constexpr int kSlot = 5;

const char* kBrillon6 = R"([General]
DeviceType=Brillon-6
Serial=BR6-1234
Config=T0
CalTime=1765540800
[Channel 1]
Name=bb412
Lambda=412
Gain1=1
Gain2=3.01
Mu=1.1E-07
[End]
)";

const char* kMerlin = R"([General]
DeviceType=Merlin
Serial=MR-0807-11
Config=M1
CalTime=1765540800
[Scattering]
Lambda=470
Gain1=1
Gain2=10
Mu=0.000001
[End]
)";

QWidget* workbenchOn(const char* text, const QString& file)
{
    qm::ResetLink(kSlot);
    qm::WindowRecord& rec = qm::WindowRecords(kSlot);
    rec.Cal = std::make_unique<qm::CalibrationDataClass>();
    qm::LoadCalibrationText(*rec.Cal, QByteArray(text));
    rec.Cal->setSourceFileName(file);
    rec.InstType = rec.Cal->DeviceType;
    rec.CalLoaded = -1;
    rec.Connected = 0;
    auto* form = new qm::CalMasterForm;
    form->loadOn(kSlot);
    // Closing the shot's window lets the workbench go without asking and frees the slot.
    QObject::connect(form, &QObject::destroyed, [] { qm::ResetLink(kSlot); });
    return form;
}

qmshots::Register brillon6("workbench-loadstore-brillon6", [] {
    return workbenchOn(kBrillon6, QStringLiteral("/home/operator/Calibrations/BR6-1234.cal"));
});

qmshots::Register merlin("workbench-loadstore-merlin", [] {
    return workbenchOn(kMerlin, QStringLiteral("/home/operator/Calibrations/MR-0807-11.cal"));
});

} // namespace
