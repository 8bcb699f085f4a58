#include "foundation/ConsoleInteraction.h"

namespace qm {

ConsoleInteraction::ConsoleInteraction(std::FILE* out) : out_(out) {}

void ConsoleInteraction::print(const QString& text)
{
    if (progressOpen_ && lastPercent_ >= 0) {
        std::fputc('\n', out_);
        lastPercent_ = -1;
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
    if (!chosen)
        answer = -1;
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
    lastPercent_ = -1;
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
}

void ConsoleInteraction::progressSetValue(qint64 value)
{
    if (!progressOpen_ || max_ <= min_)
        return;
    const int percent = static_cast<int>(qBound<qint64>(qint64(0), (value - min_) * 100 / (max_ - min_), qint64(100)));
    if (percent / 5 == lastPercent_ / 5 && lastPercent_ >= 0)
        return;
    lastPercent_ = percent;
    std::fprintf(out_, "\r%3d%%", percent);
    std::fflush(out_);
}

void ConsoleInteraction::progressEnd()
{
    if (progressOpen_ && lastPercent_ >= 0)
        std::fputc('\n', out_);
    progressOpen_ = false;
    lastPercent_ = -1;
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
