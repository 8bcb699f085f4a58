#pragma once
#include "foundation/Interaction.h"

#include <cstdio>

namespace qm {

// Interaction for runs without a display: messages go to standard error, questions take
// their default answer (there is nobody to ask), pickers cancel, progress is drawn as a line.
class ConsoleInteraction : public Interaction {
public:
    explicit ConsoleInteraction(std::FILE* out = stderr);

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
    bool openFileName(const QString&, const QString&, const QString&, QString&) override;
    bool saveFileName(const QString&, const QString&, const QString&, const QString&, QString&) override;
    bool pickFolder(const QString&, const QString&, QString&) override;
    bool openWithShell(const QString& target) override;
    void notify(const QString& message) override;

private:
    void print(const QString& text);
    // Forgets the step last shown: the next value is drawn whatever it is.
    void forgetStep();
    std::FILE* out_;
    qint64 min_ = 0;
    qint64 max_ = 100;
    int lastPercent_ = -1;
    bool progressOpen_ = false;
    // The values that show the step last drawn, [stepFrom_, stepTo_): a conversion sets the
    // bar after nearly every record, and such a value needs no more than two comparisons.
    qint64 stepFrom_ = 0;
    qint64 stepTo_ = 0;
};

} // namespace qm
