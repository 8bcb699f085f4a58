// The shared dialogs: the question box in its button sets, the message windows, the progress
// window, the colour choice, the About box and the debug window.
#include "Screenshots.h"

#include "foundation/CommonSettings.h"
#include "foundation/Interaction.h"
#include "foundation/gui/AboutBox.h"
#include "foundation/gui/ColourPick.h"
#include "foundation/gui/MessageDialogs.h"
#include "foundation/gui/ProgressForm.h"
#include "foundation/gui/QuestionBox.h"

#include <QDir>

namespace {

// Builds the box without showing it; the caller gets the pointer. The captions fill three fixed
// positions, and an empty one stands for a button left out. The default is given by position, so 1
// means c1 whatever the other captions are.
QWidget* question(const QString& message, const QString& c1, const QString& c2, const QString& c3, int def = 1)
{
    auto* box = new qm::YesNoCancelForm;
    box->prepare(message, c1, c2, c3, def, nullptr);
    // Follows prepare() so that nothing set there can leave the box modal and block the other
    // windows.
    box->setModal(false);
    return box;
}

qmshots::Register saveQuestion("question-three-buttons", [] {
    return question(QStringLiteral("Save changes to the recording \"cast 7\" before closing?"),
                    QStringLiteral("Save As..."), QStringLiteral("Don't Save"), QStringLiteral("Cancel"));
});

// The third position is the empty one here, unlike the questions below that leave out the middle
// one.
qmshots::Register notesQuestion("question-two-buttons", [] {
    return question(QStringLiteral("This appears to be the first time you have run Quillmark version 2.82 on this "
                                   "computer.  Would you like to view the release notes (will open a browser window)?"),
                    QStringLiteral("Yes"), QStringLiteral("No"), QString());
});

// "Close File" and "Cancel" begin alike: each answers its own Alt key.
qmshots::Register closeFileQuestion("question-close-file", [] {
    // The middle caption is empty, not the last, so that Cancel keeps the third position it has in
    // the three-button question.
    return question(QStringLiteral("You selected a Merlin calibration file, but the open data file contains Brillon-6 "
                                   "data.  Do you wish to close the data file ?"),
                    QStringLiteral("Close File"), QString(), QStringLiteral("Cancel"));
});

qmshots::Register plainMessage("question-one-button", [] {
    return question(QStringLiteral("The instrument did not confirm that it is asleep."), QStringLiteral("OK"), QString(),
                    QString());
});

// Twelve numbered lines, each ending in a line break, and a closing question make 13 lines, so the
// box has to grow in height.
qmshots::Register longQuestion("question-long-message", [] {
    QString m;
    for (int i = 1; i <= 12; ++i)
        m += QStringLiteral("Line %1: the calibration file names a different serial number.\n").arg(i);
    m += QStringLiteral("Use this calibration anyway?");
    return question(m, QStringLiteral("Yes"), QString(), QStringLiteral("No"));
});

qmshots::Register firstRun("error-first-run", [] {
    auto* f = new qm::ErrorForm;
    f->setMessage(QStringLiteral("The current user profile does not yet have Quillmark preferences.  This is OK, but "
                                 "note that each user's Quillmark settings are independent.  This user's settings will "
                                 "be set to their defaults."));
    return f;
});

// Fourteen sentences, station-0 to station-13, are joined by blanks with no line break. Unlike the
// long question above, this text can only be broken by the window's own wrapping.
qmshots::Register longError("error-long-message", [] {
    auto* f = new qm::ErrorForm;
    QString m;
    for (int i = 0; i < 14; ++i)
        m += QStringLiteral("Error opening /data/casts/2024/station-%1/cast.raw: permission denied. ").arg(i);
    f->setMessage(m);
    return f;
});

qmshots::Register okCancel("ok-cancel", [] {
    auto* f = new qm::OKCancelForm;
    f->setWindowTitle(QStringLiteral("Erase Cast"));
    f->msgText->setText(QStringLiteral("All casts in the instrument's memory will be erased.  Erase them now?"));
    return f;
});

qmshots::Register saveError("save-error", [] {
    // The alert is given the system's temporary folder, the place its message speaks of. No save
    // takes place: the error and both file names are just text.
    auto* f = new qm::SaveErrorAlert(QDir::tempPath());
    // The message a failed save writes.
    f->setMessage(QStringLiteral("Saving to \"cast7.raw\" failed because of error 13 (Permission denied).\r\n\r\n"
                                 "The data have been saved in the file \"untitled1.raw\" in the temporary folder.  "
                                 "\r\n\r\nEither use \"Save As...\" to save the file to a different destination, or "
                                 "click on Open Temp Folder and copy or rename the file there.  The temporary file "
                                 "will be deleted the next time Quillmark starts or you use the \"New File\" command."));
    return f;
});

qmshots::Register progress("progress", [] {
    auto* f = new qm::ProgressForm;
    f->setWindowTitle(QStringLiteral("Quillmark Processing"));
    // The backslashes are doubled for C++; the window gets single ones.
    f->setMessage(QStringLiteral("C:\\data\\cast1.raw; C:\\cals\\BR0123.cal"));
    // The range is set before the value, so that 40 is placed on a scale of 0 to 100 and the bar
    // stands at two fifths.
    f->setRange(0, 100);
    f->setValue(40);
    return f;
});

qmshots::Register colour("colour-choice", [] {
    // Both flags are set so that the optional choices are in the picture too. The request is a
    // local that ends with this lambda while the form lives on, so the form must not depend on it
    // after prepare().
    qm::ColourRequest r;
    r.current = 0x00A05020;
    r.showCurrent = true;
    r.showAutomatic = true;
    auto* f = new qm::ColorSelectForm;
    f->prepare(r);
    return f;
});

qmshots::Register about("about-box", [] {
    // This is a program-wide value, set before the box is made and refreshed. It is not put back,
    // so shots taken later in the same run find 2 as well.
    qm::InstanceNumber = 2;
    auto* box = new qm::AboutOrvik;
    // With this attribute on, Qt would delete the box as it closes, leaving the caller with a
    // dangling pointer.
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->refresh();
    return box;
});

qmshots::Register debugWindow("debug-window", [] {
    // The form is filled directly, so the picture does not depend on what the program has logged
    // earlier in the run.
    auto* d = new qm::DebugForm;
    d->appendLine(QStringLiteral("cast7.raw: Brillon-6, serial BR0123"));
    d->appendLine(QStringLiteral("cast8.dat: processed, Merlin, serial MR202301"));
    return d;
});

} // namespace
