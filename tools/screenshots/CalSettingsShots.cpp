// The workbench's "Calibration Settings" dialog as a new user first sees it: every threshold at
// its default.
#include "Screenshots.h"

#include "calworkbench/analysis/CalSettings.h"
#include "calworkbench/gui/CalSettingsForm.h"

namespace {

qmshots::Register settings("calsettings-dialog", []() -> QWidget* {
    // Outlives the dialog; the dialog stores nothing unless OK is pressed.
    static qm::CalSettings values;
    values = qm::DefaultCalSettings();
    return new qm::CalSettingsForm(values);
});

} // namespace
