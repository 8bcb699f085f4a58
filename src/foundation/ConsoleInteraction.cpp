/*
 * Answers the program's dialogs on a text stream when nobody is there to respond. Messages,
 * questions and titles go through print, which first closes a percentage line still being drawn.
 * Questions settle on an answer at once, leaving it in DialogResult too, and pickers report false
 * without touching the caller's string. Progress runs from progressBegin to progressEnd; values
 * set outside that span draw nothing.
 */
#include "foundation/ConsoleInteraction.h"

namespace qm {

ConsoleInteraction::ConsoleInteraction(std::FILE* out) : out_(out) {}

void ConsoleInteraction::forgetStep()
{
    lastPercent_ = -1;
    stepFrom_ = 0;
    stepTo_ = 0;
}

void ConsoleInteraction::print(const QString& text)
{
    // The percentage was drawn without a newline, so the text would land on it. Forgetting the
    // step makes the next value draw the percentage again below the message.
    if (progressOpen_ && lastPercent_ >= 0) {
        std::fputc('\n', out_);
        forgetStep();
    }
    std::fputs(text.toLocal8Bit().constData(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

int ConsoleInteraction::askUser(const QString& message, const QString& caption1, const QString& caption2,
                                const QString& caption3, int defaultButton, int)
{
    // Nobody can answer: take the default button, or the cancelling one when the default names
    // a hidden button, so an unattended run never proceeds on a guess it was not told to make.
    int answer = defaultButton;
    const QString* chosen = nullptr;
    if (answer == 1 && !caption1.isEmpty())
        chosen = &caption1;
    else if (answer == 0 && !caption2.isEmpty())
        chosen = &caption2;
    else if (answer == -1 && !caption3.isEmpty())
        chosen = &caption3;
    // Also reached for a default outside 1, 0 and -1.
    if (!chosen)
        answer = -1;
    // Both texts go in one arg call, so a "%2" inside the message is not taken for a placeholder.
    print(QStringLiteral("%1 [%2]").arg(message, chosen ? *chosen : QStringLiteral("no answer")));
    DialogResult = answer;
    return answer;
}

void ConsoleInteraction::showError(const QString& message)
{
    print(message);
}

bool ConsoleInteraction::okCancel(const QString& title, const QString& message)
{
    print(title.isEmpty() ? message : title + QStringLiteral(": ") + message);
    DialogResult = -1;
    return false;
}

void ConsoleInteraction::saveErrorAlert(const QString& message)
{
    print(message);
}

void ConsoleInteraction::progressBegin(const QString& title, const QString& message)
{
    progressOpen_ = true;
    forgetStep();
    print(title.isEmpty() ? message : title + QStringLiteral(": ") + message);
}

void ConsoleInteraction::progressSetMessage(const QString& message)
{
    print(message);
}

void ConsoleInteraction::progressSetRange(qint64 minimum, qint64 maximum)
{
    min_ = minimum;
    max_ = maximum;
    // The cached span was worked out from the old range; emptying it forces the next value to be
    // computed anew.
    stepFrom_ = 0;
    stepTo_ = 0;
}

void ConsoleInteraction::progressSetValue(qint64 value)
{
    if (value >= stepFrom_ && value < stepTo_)
        return;
    if (!progressOpen_ || max_ <= min_)
        return;
    const qint64 range = max_ - min_;
    const int percent = static_cast<int>(qBound<qint64>(qint64(0), (value - min_) * 100 / range, qint64(100)));
    const int step = percent / 5;
    // A value outside the span can still belong to the drawn step, for instance one below the
    // minimum, which clamps to 0%.
    const bool shown = lastPercent_ >= 0 && step == lastPercent_ / 5;
    if (!shown) {
        lastPercent_ = percent;
        std::fprintf(out_, "\r%3d%%", percent);
        std::fflush(out_);
    }
    // The first value of a percentage p, ceil(p * range / 100), without overflowing a long range.
    auto firstValueOf = [&](qint64 p) { return min_ + p * (range / 100) + (p * (range % 100) + 99) / 100; };
    // With a range of 0 to 1000, value 430 draws 43%, step 8, and the span becomes [400, 450):
    // values there return at the top.
    stepFrom_ = firstValueOf(5 * step);
    stepTo_ = firstValueOf(5 * step + 5);
}

void ConsoleInteraction::progressEnd()
{
    if (progressOpen_ && lastPercent_ >= 0)
        std::fputc('\n', out_);
    progressOpen_ = false;
    forgetStep();
    std::fflush(out_);
}

bool ConsoleInteraction::openFileName(const QString&, const QString&, const QString&, QString&)
{
    return false;
}

bool ConsoleInteraction::saveFileName(const QString&, const QString&, const QString&, const QString&, QString&)
{
    return false;
}

bool ConsoleInteraction::pickFolder(const QString&, const QString&, QString&)
{
    return false;
}

bool ConsoleInteraction::openWithShell(const QString& target)
{
    print(QStringLiteral("Open: ") + target);
    return false;
}

void ConsoleInteraction::notify(const QString& message)
{
    print(message);
}

} // namespace qm
