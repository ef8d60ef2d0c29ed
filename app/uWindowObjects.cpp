/*
 * Creates the main window and the icon, database and archive modules it works with. Releases them,
 * together with the language and the configuration, in the order each may still need the next.
 */
#include "uWindowObjects.h"

#include "TGlobals.Paths.h"
#include "Vek.Lang.h"
#include "dArchive.h"
#include "dDb.h"
#include "dIcons.h"
#include "uArchiveFeed.h"
#include "uConfiguration.h"
#include "uMain.h"

std::unique_ptr<TfrmMain> CreateMainWindow() {
  auto window = std::make_unique<TfrmMain>();
  dmIcons = std::make_unique<TdmIcons>();
  dmDb = std::make_unique<TdmDb>(TGlobals::GetDataDir());
  dmArchive = std::make_unique<TArchive>(TGlobals::GetDataDir());
  QObject::connect(dmArchive.get(), &TArchive::Problem, window.get(), &TArchiveFeed::TellProblem);
  return window;
}

void ReleaseMainWindow(std::unique_ptr<TfrmMain>& AWindow) {
  AWindow.reset();
  dmArchive.reset();
  dmDb.reset();
  dmIcons.reset();
  Lng.reset();
  Configuration.reset();
}
