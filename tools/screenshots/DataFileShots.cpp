// The questions and the summary a data file brings up: the modified calibration before a new
// window, the next group of a long file, and the batch's one summary of files not converted.
#include "Screenshots.h"

#include "foundation/gui/MessageDialogs.h"
#include "foundation/gui/QuestionBox.h"

namespace {

// Empty captions are passed for buttons a question does not need. The first button is the default
// in every box built here, because the 1 is fixed in the call to prepare().
QWidget* question(const QString& message, const QString& c1, const QString& c2, const QString& c3)
{
    auto* box = new qm::YesNoCancelForm;
    box->prepare(message, c1, c2, c3, 1, nullptr);
    // Comes after prepare() so that it has the last word: a modal box would block input to the
    // program's other windows while it is on show.
    box->setModal(false);
    return box;
}

// A namespace-scope object is normally constructed before main() runs, when no QWidget may exist
// yet. The box is therefore built inside the lambda and not beside it.
qmshots::Register modifiedCalibration("question-modified-calibration", [] {
    return question(QStringLiteral("You have modified the calibration data associated with this window.  To open a new "
                                   "window with the modified calibration you must first save the changes.  Save the "
                                   "changes now?"),
                    QStringLiteral("Save As..."), QStringLiteral("Don'tSave"), QStringLiteral("Cancel"));
});

qmshots::Register nextGroup("question-next-group", [] {
    return question(QStringLiteral("This file contains more points than can be displayed at one time. Would you like to "
                                   "stop now and display this group of  100000 points, or load then next group?"),
                    QStringLiteral("Stop"), QStringLiteral("Next"), QString());
});

qmshots::Register batchSummary("batch-summary", [] {
    auto* f = new qm::ErrorForm;
    // The count must agree with the entries: 2 files, each starting a new line (junk.raw and
    // other-unit.raw). junk.dat is only named within the first entry's reason.
    f->setMessage(QStringLiteral("2 of the 7 files you selected were not processed and are still selected:\n"
                                 "/data/casts/junk.raw: no decodable records for the Brillon-6 calibration; "
                                 "/data/casts/junk.dat holds the header only.\n"
                                 "/data/casts/other-unit.raw: recorded by serial number BR6-5678, but the "
                                 "calibration is for serial number BR6-1234."));
    return f;
});

} // namespace
