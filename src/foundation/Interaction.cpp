/*
 * Keeps the single pointer that decides who answers the program's modal questions, and falls back
 * to a console when none is set. The free functions look it up on every call, so a newly installed
 * interaction serves from the next question on. The virtual bodies are defaults for interactions
 * without that window.
 */
#include "foundation/Interaction.h"

#include "foundation/ConsoleInteraction.h"

namespace qm {

int DialogResult = 0;

Interaction::~Interaction() = default;

void Interaction::showSigmaParams(bool) {}

void Interaction::progressOnStop(std::function<void()>) {}

bool Interaction::pickColor(const ColourRequest&, qint32&)
{
    // Reads as a cancel, so PickColor leaves its caller's colour alone.
    return false;
}

bool Interaction::saveFileNameFiltered(const QString& title, const QString& proposed, const QStringList& filters,
                                       int&, QString& chosen)
{
    // Qt separates filters with ";;"; saveFileName reports no filter choice, hence the untouched
    // index.
    return saveFileName(title, proposed, filters.join(QStringLiteral(";;")), QString(), chosen);
}

int Interaction::chooseOption(const QString&, const QString& message, const QString&, const QStringList&,
                              int initial)
{
    notify(message);
    return initial;
}

namespace {
// Not owned: reset it through setInteraction before the installed object is destroyed, or it
// dangles.
Interaction* g_interaction = nullptr;

Interaction& consoleInteraction()
{
    // Built on first use, so even static initialisers elsewhere can ask.
    static ConsoleInteraction console;
    return console;
}
} // namespace

Interaction& interaction()
{
    return g_interaction ? *g_interaction : consoleInteraction();
}

void setInteraction(Interaction* i)
{
    g_interaction = i;
}

int AskUser(const QString& message, const QString& caption1, const QString& caption2,
            const QString& caption3, int defaultButton, int centreOnSlot)
{
    return interaction().askUser(message, caption1, caption2, caption3, defaultButton, centreOnSlot);
}

void ShowError(const QString& message)
{
    interaction().showError(message);
}

bool PickColor(qint32 currentColour, bool isAutomatic, bool showCurrent, bool showAutomatic, int top, int left,
               qint32& chosenColour)
{
    ColourRequest request;
    request.current = currentColour;
    request.isAutomatic = isAutomatic;
    request.showCurrent = showCurrent;
    request.showAutomatic = showAutomatic;
    request.top = top;
    request.left = left;
    // The picker works on a copy, so a value written before a cancel is dropped.
    qint32 chosen = chosenColour;
    if (!interaction().pickColor(request, chosen))
        return false;
    chosenColour = chosen;
    return true;
}

} // namespace qm
