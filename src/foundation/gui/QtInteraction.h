#pragma once
#include "foundation/Interaction.h"

#include <QPointer>

#include <functional>

class QWidget;

namespace qm {

class ProgressForm;

// The interaction shown as the program's own dialogs. Dialogs are modal but the event loop keeps running
// under them, so the serial timers go on while the operator reads.
class QtInteraction : public Interaction {
public:
    QtInteraction();
    ~QtInteraction() override;

    // Window to centre on for a data window slot; the windows layer installs it.
    std::function<QWidget*(int slot)> windowForSlot;
    // The sigma-parameter dialogs; the acquisition layer installs them.
    std::function<void(bool older)> sigmaParamsDialog;
    // The slot of the data window last activated (the owner of folders opened for it), or -1.
    std::function<int()> activeSlot;

    int askUser(const QString& message, const QString& caption1, const QString& caption2,
                const QString& caption3, int defaultButton, int centreOnSlot) override;
    void showError(const QString& message) override;
    bool okCancel(const QString& title, const QString& message) override;
    void saveErrorAlert(const QString& message) override;
    void progressBegin(const QString& title, const QString& message) override;
    void progressSetMessage(const QString& message) override;
    void progressSetRange(qint64 minimum, qint64 maximum) override;
    void progressSetValue(qint64 value) override;
    void progressEnd() override;
    void progressOnStop(std::function<void()> onStop) override;
    bool openFileName(const QString& title, const QString& folder, const QString& filter, QString& chosen) override;
    bool saveFileName(const QString& title, const QString& proposed, const QString& filter,
                      const QString& defaultExtension, QString& chosen) override;
    bool saveFileNameFiltered(const QString& title, const QString& proposed, const QStringList& filters,
                              int& filterIndex, QString& chosen) override;
    bool pickFolder(const QString& title, const QString& start, QString& chosen) override;
    bool openWithShell(const QString& target) override;
    void notify(const QString& message) override;
    void showSigmaParams(bool older) override;
    bool pickColor(const ColourRequest& request, qint32& chosen) override;
    int chooseOption(const QString& title, const QString& message, const QString& groupCaption,
                     const QStringList& options, int initial) override;

    // The progress window while one is open (tests).
    ProgressForm* progressWindow() const;

private:
    QPointer<ProgressForm> progress_;
};

} // namespace qm
