/*
 * Plays the operator: requests are logged as events and, where an answer is needed, answered from
 * queues filled beforehand. A test installs the object, queues answers, runs its code and reads
 * the log back through events(), errors(), questions() or count(). A request is logged before its
 * answer is taken, so cancelled ones are in the log too. The open and save pickers share one file
 * queue, so its entries must be queued in the order the pickers open.
 */
#include "foundation/ScriptedInteraction.h"

namespace qm {

namespace {
// Takes the next scripted pick; an empty entry, or none left, plays the operator cancelling.
template <typename T>
bool takePick(std::deque<T>& queue, T& chosen)
{
    if (queue.empty())
        return false;
    T next = queue.front();
    // The entry is removed even when it is empty, so a queued cancel answers just one picker. On a
    // false return chosen keeps the caller's value.
    queue.pop_front();
    if (next.isEmpty())
        return false;
    chosen = next;
    return true;
}
} // namespace

ScriptedInteraction::ScriptedInteraction() = default;

ScriptedInteraction::~ScriptedInteraction()
{
    // Another interaction may have been installed since; it is left in force, and only this
    // object's own installation is undone.
    if (installed_ && &interaction() == this)
        setInteraction(nullptr);
}

void ScriptedInteraction::install()
{
    setInteraction(this);
    installed_ = true;
}

QStringList ScriptedInteraction::errors() const
{
    QStringList out;
    // Alerts from saveErrorAlert() have their own kind, SaveError, and are not in this list.
    for (const Event& e : events_)
        if (e.kind == Kind::Error)
            out << e.text;
    return out;
}

QStringList ScriptedInteraction::questions() const
{
    QStringList out;
    for (const Event& e : events_)
        if (e.kind == Kind::Ask)
            out << e.text;
    return out;
}

int ScriptedInteraction::count(Kind k) const
{
    int n = 0;
    for (const Event& e : events_)
        n += e.kind == k;
    return n;
}

int ScriptedInteraction::askUser(const QString& message, const QString& caption1, const QString& caption2,
                                 const QString& caption3, int, int)
{
    events_.push_back({Kind::Ask, message, {caption1, caption2, caption3}});
    // The callback runs before the answer is taken, so it can still queue one or change
    // defaultAnswer for this very question.
    if (onAsk)
        onAsk(message);
    int answer = defaultAnswer;
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    }
    // The answer goes out through DialogResult as well, so the initial default of -1 also makes
    // dialogCancelled() true.
    DialogResult = answer;
    return answer;
}

void ScriptedInteraction::showError(const QString& message)
{
    events_.push_back({Kind::Error, message, {}});
}

bool ScriptedInteraction::okCancel(const QString& title, const QString& message)
{
    events_.push_back({Kind::OkCancel, message, {title}});
    // No queue feeds this prompt: it is cancelled each time, and DialogResult agrees with the
    // false returned.
    DialogResult = -1;
    return false;
}

void ScriptedInteraction::saveErrorAlert(const QString& message)
{
    events_.push_back({Kind::SaveError, message, {}});
}

void ScriptedInteraction::progressBegin(const QString& title, const QString& message)
{
    events_.push_back({Kind::ProgressBegin, message, {title}});
    // The count restarts for each window but stopAfter_ stays set, so the same limit applies to
    // the next one. The old handler is dropped, so progressOnStop() has to come after
    // progressBegin().
    updates_ = 0;
    onStop_ = nullptr;
}

void ScriptedInteraction::progressSetMessage(const QString& message)
{
    events_.push_back({Kind::ProgressMessage, message, {}});
}

void ScriptedInteraction::progressSetRange(qint64, qint64 maximum)
{
    progressMax_ = maximum;
}

void ScriptedInteraction::progressSetValue(qint64 value)
{
    lastProgress_ = value;
    ++updates_;
    // With a limit of 3, the third update presses Stop and so does each later one until the count
    // restarts. A negative limit turns this off. onProgress runs after the stop handler.
    if (stopAfter_ >= 0 && updates_ >= stopAfter_)
        pressStop();
    if (onProgress)
        onProgress(value);
}

void ScriptedInteraction::progressEnd()
{
    events_.push_back({Kind::ProgressEnd, {}, {}});
    onStop_ = nullptr;
}

void ScriptedInteraction::progressOnStop(std::function<void()> onStop)
{
    onStop_ = std::move(onStop);
}

void ScriptedInteraction::pressStop()
{
    DialogResult = -1;
    // A copy: the handler may end the progress window, which forgets it.
    const std::function<void()> handler = onStop_;
    if (handler)
        handler();
}

bool ScriptedInteraction::openFileName(const QString& title, const QString& folder, const QString& filter,
                                       QString& chosen)
{
    events_.push_back({Kind::OpenFile, title, {folder, filter}});
    return takePick(files_, chosen);
}

bool ScriptedInteraction::saveFileName(const QString& title, const QString& proposed, const QString& filter,
                                       const QString& defaultExtension, QString& chosen)
{
    events_.push_back({Kind::SaveFile, title, {proposed, filter, defaultExtension}});
    return takePick(files_, chosen);
}

bool ScriptedInteraction::saveFileNameFiltered(const QString& title, const QString& proposed,
                                               const QStringList& filters, int& filterIndex, QString& chosen)
{
    // Logged before the pick can change filterIndex, so the event shows the preselected filter.
    events_.push_back({Kind::SaveFile, title, {proposed, filters.join(QStringLiteral(";;")), QString::number(filterIndex)}});
    if (!takePick(files_, chosen))
        return false;
    // A cancel has returned above, so a queued index then waits for the next filtered save.
    if (!filterIndexes_.empty()) {
        filterIndex = filterIndexes_.front();
        filterIndexes_.pop_front();
    }
    return true;
}

bool ScriptedInteraction::pickFolder(const QString& title, const QString& start, QString& chosen)
{
    events_.push_back({Kind::PickFolder, title, {start}});
    return takePick(folders_, chosen);
}

bool ScriptedInteraction::openWithShell(const QString& target)
{
    events_.push_back({Kind::Shell, target, {}});
    return true;
}

void ScriptedInteraction::notify(const QString& message)
{
    events_.push_back({Kind::Notify, message, {}});
}

void ScriptedInteraction::showSigmaParams(bool older)
{
    events_.push_back({Kind::SigmaDialog, older ? QStringLiteral("older") : QStringLiteral("newer"), {}});
    if (onSigmaDialog)
        onSigmaDialog(older);
}

int ScriptedInteraction::chooseOption(const QString& title, const QString& message, const QString& groupCaption,
                                      const QStringList& options, int initial)
{
    // The title and group caption come first, so option i is at extra[i + 2].
    events_.push_back({Kind::Choice, message, QStringList{title, groupCaption} + options});
    if (choices_.empty())
        return initial;
    const int index = choices_.front();
    choices_.pop_front();
    return index;
}

bool ScriptedInteraction::pickColor(const ColourRequest& request, qint32& chosen)
{
    events_.push_back({Kind::PickColour, QString::number(request.current), {}});
    lastColourRequest = request;
    if (colours_.empty())
        return false;
    const std::optional<qint32> next = colours_.front();
    colours_.pop_front();
    // A queued std::nullopt is used up and cancels one request, unlike colour 0, which is a pick
    // like any other.
    if (!next)
        return false;
    chosen = *next;
    return true;
}

} // namespace qm
