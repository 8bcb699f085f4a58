#pragma once
// Every modal exchange with the operator goes through this interface, so that the logic can
// run with Qt dialogs, on a terminal without a display, or scripted by a test.
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

namespace qm {

// The answer of the last modal dialog: 1 yes/OK/go on, 0 no, -1 cancel/stop (also a dialog
// closed without an answer). Long operations set it to 1 before they start and stop when it
// becomes -1.
extern int DialogResult;

// The automatic channel colour (coloured by wavelength) as a colour value. Colours are 32-bit
// values 0x00BBGGRR.
inline constexpr qint32 kAutomaticColour = qint32(0x8000000F);

// What the colour choice starts from: the colour shown, whether it is the automatic one, which
// of the dialog's two optional buttons (the current colour, the automatic choice) are shown,
// and where the dialog goes (twips, screen coordinates).
struct ColourRequest {
    qint32 current = 0;
    bool isAutomatic = false;
    bool showCurrent = false;
    bool showAutomatic = false;
    int top = 0;
    int left = 0;
};

class Interaction {
public:
    virtual ~Interaction();

    // Three-button question. Returns 1 for the first button, 0 for the second, -1 for the
    // third or a close without answer. An empty caption hides its button. defaultButton names
    // the focused button (1, 0, -1). centreOnSlot is the data window slot to centre on, or -1.
    virtual int askUser(const QString& message, const QString& caption1, const QString& caption2,
                        const QString& caption3, int defaultButton = 1, int centreOnSlot = -1) = 0;

    // The error window: shows the message and waits for OK.
    virtual void showError(const QString& message) = 0;

    // The OK/Cancel window; true for OK.
    virtual bool okCancel(const QString& title, const QString& message) = 0;

    // The save-error window that offers to open the temporary folder.
    virtual void saveErrorAlert(const QString& message) = 0;

    // Progress window with a Stop button. Stop sets DialogResult to -1 (and calls the handler
    // given to progressOnStop) and nothing else; the caller checks it after each step and closes
    // the window with progressEnd.
    virtual void progressBegin(const QString& title, const QString& message) = 0;
    virtual void progressSetMessage(const QString& message) = 0;
    virtual void progressSetRange(qint64 minimum, qint64 maximum) = 0;
    virtual void progressSetValue(qint64 value) = 0;
    virtual void progressEnd() = 0;
    // Besides setting DialogResult, the Stop of the progress window open now (its button,
    // Escape, its close box) calls onStop, so that an operation can tell its own Stop from the
    // answer of any other dialog. Set right after progressBegin; the next progressBegin or
    // progressEnd forgets it. An interaction without a Stop of its own never calls it.
    virtual void progressOnStop(std::function<void()> onStop);

    // File and folder pickers. They return false when the operator cancels.
    // filter uses Qt's syntax, e.g. "Calibration File (*.cal)".
    virtual bool openFileName(const QString& title, const QString& folder, const QString& filter,
                              QString& chosen) = 0;
    // Asks before replacing an existing file.
    virtual bool saveFileName(const QString& title, const QString& proposed, const QString& filter,
                              const QString& defaultExtension, QString& chosen) = 0;
    virtual bool pickFolder(const QString& title, const QString& start, QString& chosen) = 0;
    // The save picker with a list of filters (Qt's syntax, one per entry). filterIndex (1-based)
    // comes in as the filter to preselect and goes out as the one the operator chose. It does
    // not ask before replacing a file: the caller asks about every file the name stands for.
    // The default goes through saveFileName and leaves the index as it came.
    virtual bool saveFileNameFiltered(const QString& title, const QString& proposed, const QStringList& filters,
                                      int& filterIndex, QString& chosen);

    // The shell's "open" action for a document, folder, web or mail link. False on failure.
    virtual bool openWithShell(const QString& target) = 0;

    // A line of information that needs no answer (status of a console run, for instance).
    virtual void notify(const QString& message) = 0;

    // The sigma-parameter dialog (the older one when asked), shown modally so that the operator
    // can mend the sigma settings; what it stores lands in SigmaParams. Without a display
    // there is nothing to show and the settings stay as loaded.
    virtual void showSigmaParams(bool older);

    // A window of mutually exclusive options: a caption, a message, a framed group of option
    // buttons and "OK". `initial` is selected when it opens. Returns the index of the option
    // selected when the window closes, by "OK" or by its close box alike. Without a window of
    // its own an interaction shows the message and the initial option stands.
    virtual int chooseOption(const QString& title, const QString& message, const QString& groupCaption,
                             const QStringList& options, int initial);

    // The colour choice: true with the chosen colour (kAutomaticColour for the automatic
    // choice), false when the operator cancels. Without a display nobody chooses.
    virtual bool pickColor(const ColourRequest& request, qint32& chosen);
};

// The interaction in force. Until one is installed, a console interaction serves.
Interaction& interaction();
// Installs an interaction (not owned); nullptr restores the console interaction.
void setInteraction(Interaction* i);

// The captions of the answers most questions offer.
inline const QString kYesCaption = QStringLiteral("Yes");
inline const QString kNoCaption = QStringLiteral("No");
inline const QString kCancelCaption = QStringLiteral("Cancel");

// Convenience wrappers matching the program's vocabulary.
int AskUser(const QString& message, const QString& caption1, const QString& caption2,
            const QString& caption3, int defaultButton = 1, int centreOnSlot = -1);
void ShowError(const QString& message);
// Returns true and sets chosenColour when the operator chose a colour; false, leaving
// chosenColour as it was, when the operator cancelled.
bool PickColor(qint32 currentColour, bool isAutomatic, bool showCurrent, bool showAutomatic, int top, int left,
               qint32& chosenColour);

} // namespace qm
