#pragma once
// The windowed start of the program and its end: the data windows are tied to the preferences
// and to the dialogs, the first data window opens in slot 0, the release notes are offered
// once per program version, and the stored "ConnectOnStartup" choice connects at once. When
// the last window closes, or "Exit" has prepared every window, the preferences are saved and
// the program ends.
#include "app/Preferences.h"

namespace qm {

class QtInteraction;
class WindowManager;

// The data windows' Qt views, the screen, the end of the program, and the dialogs' owner
// windows (interaction may be null).
void InstallProgramWindows(QtInteraction* interaction);

// Where the processing dialogs store their records (at once, in the settings), and the sigma
// dialog the start-up check opens when a spectrum file is missing. Before the preferences load.
void InstallProcessingDialogs(QtInteraction* interaction);

// What the preferences keep of the open windows.
WindowsForSave CollectWindowsForSave(const WindowManager& manager);

// Steps of a windowed start after the preferences are loaded: the first data window, the
// release-notes question, "ConnectOnStartup" (1: the stored port and rate; another non-zero
// value: a search), then the About box shown as the splash goes.
void OpenFirstWindow();

// "ConnectOnStartup" as a whole number: the leading number of the text, halves to even.
int ConnectOnStartupChoice();

// Whether the program has been told to end (it may be told before its message loop runs).
bool ProgramEnding();

} // namespace qm
