#pragma once

#include <memory>

class TfrmMain;

// The main window and the data modules it works with (icons, wearer database, report archive),
// made together once the configuration and the language exist.
std::unique_ptr<TfrmMain> CreateMainWindow();

// Releases, in this order, the window, its data modules, the language and the configuration:
// each of them may still use the ones after it while it goes.
void ReleaseMainWindow(std::unique_ptr<TfrmMain>& AWindow);
