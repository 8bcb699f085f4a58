// The calibration editor: a Brillon-6 on its "Backscatter/fluor." tab at a fluorescence channel
// (locked, as it opens), and a Merlin on its "Attenuation" tab with the padlock open.
#include "Screenshots.h"

#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "calworkbench/gui/CalibrationForm.h"

#include <QTabWidget>

namespace {

// Only channels 1 and 7 are given. Channel 7, the one shown, has offsets 61-65 and fluorescence
// offsets 611-615, so the picture tells which kind is on display.
const char* kBrillon6 = R"([General]
DeviceType=Brillon-6
Serial=BR6-1234
Label=North pier
Config=T0
MaxDepth=250
CalTime=1765540800
DepthCal=.0123
DepthOff=1.25
CalTemp=21.5
Comment=Gains checked after the window was replaced
[Channel 1]
Name=bb412
Lambda=412
Gain1=1
Gain2=3.01
Gain3=10.1
Gain4=32
Gain5=102.5
Offset1=51
Offset2=52
Offset3=53
Offset4=54
Offset5=55
Mu=1.1E-07
RNominal=1201
SigmaExp=.11
Beta2Bb=6.91
MuRho=.51
TempCoeff=.001
[Channel 7]
Name=Chl(695)
Lambda=695
Gain1=1
Gain2=3.2
Gain3=10.4
Gain4=33.3
Gain5=106
Offset1=61
Offset2=62
Offset3=63
Offset4=64
Offset5=65
FlOffset1=611
FlOffset2=612
FlOffset3=613
FlOffset4=614
FlOffset5=615
Mu=2.25E-05
RNominal=1150
Beta2Bb=0.0121
TempCoeff=.0007
[End]
)";

const char* kMerlin = R"([General]
DeviceType=Merlin
Serial=MR-0807-11
Label=Mooring B
Config=M1
MaxDepth=600
CalTime=1765540800
DepthCal=0.5
DepthOff=100
CalTemp=20
[Scattering]
Lambda=470
Gain1=1
Gain2=10
Mu=0.000001
ChiBb=4
TempCoeff=0
[Attenuation]
Lambda=660
DeltaLambda=20
Path=0.25
TrNought=12
TrPure=1234567
TrAir=2345678
TempCoeff0=1
TempCoeff1=-0.0012
KDepthThreshold=5000
KDepthCoeff0=0.0001
KDepthCoeff1=0.0002
Chi1=100
[End]
)";

// The caller owns the returned object; here editorOn() takes it over.
qm::CalibrationDataClass* calibration(const char* text, const QString& file)
{
    auto* cal = new qm::CalibrationDataClass;
    qm::LoadCalibrationText(*cal, QByteArray(text));
    cal->setSourceFileName(file);
    return cal;
}

// Takes ownership of cal. The destroyed signal comes from the base-class destructors, after
// CalibrationForm's own destructor has run, so cal outlives that code.
QWidget* editorOn(qm::CalibrationDataClass* cal)
{
    auto* form = new qm::CalibrationForm;
    form->loadCalibration(cal, 0);
    // The calibration goes with the window.
    QObject::connect(form, &QObject::destroyed, [cal] { delete cal; });
    return form;
}

qmshots::Register fluorescence("cal-editor-brillon6-fluorescence", [] {
    // The downcast holds because editorOn() creates nothing but a CalibrationForm.
    auto* form = static_cast<qm::CalibrationForm*>(
        editorOn(calibration(kBrillon6, QStringLiteral("/home/operator/Calibrations/BR6-1234.cal"))));
    // The enumerator's value serves as the tab index, so CalTab must keep the order of the tabs.
    form->SSTab->setCurrentIndex(int(qm::CalTab::Backscattering));
    // The channel and offset kind are set in the session, not through the widgets, so refresh()
    // has to follow both.
    form->session().channelTyped(QStringLiteral("7"));
    form->session().setOffsetKind(qm::OffsetKind::Fluorescence);
    form->refresh();
    return form;
});

qmshots::Register attenuation("cal-editor-merlin-attenuation", [] {
    auto* form = static_cast<qm::CalibrationForm*>(
        editorOn(calibration(kMerlin, QStringLiteral("/home/operator/Calibrations/MR-0807-11.cal"))));
    form->SSTab->setCurrentIndex(int(qm::CalTab::Attenuation));
    // A checked box means locked; clearing it opens the padlock, which the fluorescence shot
    // leaves as it was.
    form->EditCheck->setChecked(false);
    return form;
});

} // namespace
