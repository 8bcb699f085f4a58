// The data window's parts of its own: the channel panel of a six-channel sensor with live
// values, and the preferences dialog.
#include "Screenshots.h"

#include "calibration/CalibrationData.h"
#include "foundation/CommonSettings.h"
#include "windows/gui/ChannelPanel.h"
#include "windows/gui/PreferencesDialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLabel>

namespace {

// Builds two windows from fixed values, with no instrument or window slot behind them. The panel
// is assembled in steps: names go into a calibration, configure() takes them from there, and only
// then are values and colours set row by row.
qmshots::Register channelPanel("channel-panel", [] {
    auto* w = new QWidget;
    w->setWindowTitle(QStringLiteral("Channel panel"));
    auto* chart = new QLabel(QStringLiteral("(chart)"), w);
    chart->setAlignment(Qt::AlignCenter);
    chart->setMinimumWidth(200);
    auto* panel = new qm::ChannelPanel(w, chart);
    qm::CalibrationDataClass cal;
    const char* names[] = {"412nm", "440nm", "488nm", "510nm", "532nm", "595nm", "Fl 470", "Fl 532"};
    for (int i = 0; i < 8; ++i)
        cal.setName(i, QString::fromLatin1(names[i]));
    panel->configure(qm::TypeBrillon6, &cal);
    const char* values[] = {"0.00312", "0.00287", "0.00251", "0.00239", "-0.00012", "0.00198", "No Data", "12.5"};
    for (int i = 0; i < 8; ++i)
        panel->setValue(i, QString::fromLatin1(values[i]));
    panel->setColour(0, 0x00C00000, false);
    panel->setColour(1, 0x0000A000, false);
    // Unticked after configure() has set up the rows, so that the picture includes a channel
    // switched off.
    panel->rows[3].ChannelOnOff_Check->setChecked(false);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    // The stretch of 1 gives spare width to the chart. Both widgets are children of w and are
    // deleted with it.
    h->addWidget(chart, 1);
    h->addWidget(panel);
    return w;
});

qmshots::Register preferences("preferences-dialog", [] {
    // A global, set before the dialog is built so that an earlier change to it does not show.
    qm::MaxGraphPoints = qm::kDefaultGraphPoints;
    auto* d = new qm::PreferencesDialog;
    d->Header_text->setText(QStringLiteral("Cruise 12, station 4"));
    d->setModal(false);
    return d;
});

} // namespace
