#pragma once
// An interaction driven by a script: tests queue the answers the operator would give and read
// back everything that was shown.
#include "foundation/Interaction.h"

#include <QList>
#include <deque>
#include <functional>
#include <optional>

namespace qm {

class ScriptedInteraction : public Interaction {
public:
    enum class Kind { Ask, Error, OkCancel, SaveError, ProgressBegin, ProgressMessage, ProgressEnd,
                      OpenFile, SaveFile, PickFolder, Shell, Notify, SigmaDialog, Choice, PickColour };
    struct Event {
        Kind kind;
        QString text;      // message, title or target
        QStringList extra; // button captions, filter and the like
    };

    ScriptedInteraction();
    ~ScriptedInteraction() override;

    // Installs itself as the interaction for its lifetime.
    void install();

    // Answers, taken in order; when a queue is empty the default answer below is used.
    void queueAnswer(int answer) { answers_.push_back(answer); }
    void queueFile(const QString& path) { files_.push_back(path); } // empty text = cancel
    void queueFolder(const QString& path) { folders_.push_back(path); }
    // The filter the operator picks in the next filtered save picker (1-based); none queued
    // leaves the preselected one.
    void queueFilterIndex(int index) { filterIndexes_.push_back(index); }
    // A colour the operator picks; std::nullopt plays a cancel (also when none is queued).
    void queueColour(std::optional<qint32> colour) { colours_.push_back(colour); }
    // The last colour choice asked for.
    ColourRequest lastColourRequest;
    // The option picked in the next option window; none queued leaves its initial option.
    void queueChoice(int index) { choices_.push_back(index); }
    int defaultAnswer = -1;

    // Presses Stop once progressSetValue has been called this often.
    void stopAfterProgressUpdates(int n) { stopAfter_ = n; }
    // Presses Stop in the progress window open now: DialogResult = -1 and the window's
    // progressOnStop handler.
    void pressStop();
    // Called on every progress update; lets a test act while an operation runs.
    std::function<void(qint64)> onProgress;
    // Called as a question opens, before it is answered: lets a test see what the operator
    // sees behind it.
    std::function<void(const QString& message)> onAsk;
    // Plays the operator in the sigma-parameter dialog.
    std::function<void(bool older)> onSigmaDialog;

    const QList<Event>& events() const { return events_; }
    QStringList errors() const;
    QStringList questions() const;
    int count(Kind k) const;
    void clear() { events_.clear(); }
    qint64 lastProgressValue() const { return lastProgress_; }
    qint64 progressMaximum() const { return progressMax_; }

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
    bool pickFolder(const QString& title, const QString& start, QString& chosen) override;
    // Records a SaveFile event: text is the title, extra the proposed name, the filters joined
    // by ";;" and the preselected index.
    bool saveFileNameFiltered(const QString& title, const QString& proposed, const QStringList& filters,
                              int& filterIndex, QString& chosen) override;
    bool openWithShell(const QString& target) override;
    void notify(const QString& message) override;
    void showSigmaParams(bool older) override;
    // Records a Choice event: text is the message, extra the title, the group caption and the
    // options.
    int chooseOption(const QString& title, const QString& message, const QString& groupCaption,
                     const QStringList& options, int initial) override;
    bool pickColor(const ColourRequest& request, qint32& chosen) override;

private:
    bool installed_ = false;
    QList<Event> events_;
    std::deque<int> answers_;
    std::deque<QString> files_;
    std::deque<QString> folders_;
    std::deque<std::optional<qint32>> colours_;
    std::deque<int> choices_;
    std::deque<int> filterIndexes_;
    int stopAfter_ = -1;
    std::function<void()> onStop_;
    int updates_ = 0;
    qint64 lastProgress_ = 0;
    qint64 progressMax_ = 0;
};

} // namespace qm
