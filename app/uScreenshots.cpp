/*
 * Drives the main window through a fixed list of steps, each a readiness test and an action, and
 * saves a grab of the window for each page. BuildSteps and its helpers fill FSteps once, in the
 * constructor. Start creates the folder and starts a 50 ms poll. Each Poll tests only the next
 * step's Ready and runs its Act once that holds. Any failure stops the poll and emits Finished
 * with a message; running out of steps emits it with an empty text.
 */
#include "uScreenshots.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>
#include <memory>

#include "KX52xx.Sim.Session.h"
#include "TGlobals.Shell.h"
#include "Vek.PageControl.h"
#include "Vek.Panel.h"
#include "dArchive.h"
#include "dDb.h"
#include "pages/uPageConnecting.h"
#include "pages/uMonitoring.h"
#include "pages/uPageAlert.h"
#include "pages/uPageDashboard.h"
#include "pages/uPageFirmware.h"
#include "pages/uPageFirmwareUpdate.h"
#include "pages/uPageLicense.h"
#include "pages/uPageReports.h"
#include "pages/uPageSettings.h"
#include "pages/uPageTutorial.h"
#include "pages/uPageWorking.h"
#include "pages/uPanelLed.h"
#include "pages/uPanelUsers.h"
#include "uCommandLine.h"
#include "uConfiguration.h"
#include "uMain.h"

TScreenshotTour::TScreenshotTour(TfrmMain& AWindow, const QString& AFolder,
                                 const QString& ADeviceKey, KX52xxSimUsbSession* ADemo)
    : FWindow(AWindow),
      FFolder(AFolder),
      FDeviceKey(ADeviceKey),
      FDemo(ADemo),
      FLanguage(FindLanguage(Configuration->GetLanguage(), AWindow.Languages())) {
  // When the configured language is not among the window's languages, the first one is used. This
  // is also the language chosen again after the German picture.
  if (FLanguage.isEmpty()) FLanguage = AWindow.Languages().value(0);  // English
  FPoll.setInterval(PollMs);
  connect(&FPoll, &QTimer::timeout, this, &TScreenshotTour::Poll);
  // BuildSteps calls WorkingPage(), which builds the working area now if the after-show step has
  // not run yet.
  BuildSteps();
}

void TScreenshotTour::Start() {
  // The demonstration's own cycle stops: the tour stages each moment it takes a picture of.
  if (FDemo) FDemo->Scenario().Stop();
  // mkpath(".") creates the folder and any missing parents. On failure the tour ends before the
  // poll ever starts.
  if (!FFolder.mkpath(QStringLiteral("."))) {
    emit Finished(QStringLiteral("Cannot create %1").arg(FFolder.path()));
    return;
  }
  // FStepStarted is measured on FClock, so the first step's timeout counts from Start.
  FClock.start();
  FStepStarted = FClock.elapsed();
  FPoll.start();
}

void TScreenshotTour::AddPause(const QString& AName, int AMs) {
  // The deadline lives on the heap because both lambdas share it and outlive this call.
  auto until = std::make_shared<qint64>(0);
  // The deadline is set when this step acts, not when the steps are built, because the clock only
  // starts in Start. For example, acting at 1000 ms with AMs 300 makes the next step ready at 1300
  // ms.
  FSteps.push_back({AName + QStringLiteral(" (pause)"), [] { return true; },
                    [this, until, AMs] { *until = FClock.elapsed() + AMs; }});
  FSteps.push_back({AName, [this, until] { return FClock.elapsed() >= *until; }, [] {}});
}

void TScreenshotTour::BuildSteps() {
  TfrmMain& w = FWindow;
  auto shown = [&w](QWidget* APage) {
    // A readiness test that holds while APage is the active page of tcMain.
    return [&w, APage] { return w.tcMain()->ActivePage() == APage; };
  };
  // The agreement: shown at the first start (after the after-show step); otherwise opened for
  // the picture.
  AddPause(QStringLiteral("start"), 2 * TfrmBase::AfterShowDelayMs);
  auto loaded = std::make_shared<bool>(false);
  // Connected now, while the steps are built, so a text that loads before its step is reached
  // still sets the flag.
  connect(w.LicensePage(), &TLicensePage::TextLoaded, this, [loaded] { *loaded = true; });
  FSteps.push_back({QStringLiteral("agreement"), [] { return true; },
                    [&w] {
                      // At the first start the agreement is already shown, and it is not opened a
                      // second time.
                      if (w.tcMain()->ActivePage() != w.tabLicense()) w.DisplayLicense();
                    }});
  FSteps.push_back({QStringLiteral("agreement text"), [loaded] { return *loaded; },
                    [this] { Shoot(QStringLiteral("agreement")); }});
  FSteps.push_back({QStringLiteral("accept"), [] { return true; },
                    [&w] { w.LicensePage()->AcceptButton()->click(); }});
  FSteps.push_back({QStringLiteral("device listed"),
                    [this, &w] {
                      // Accepting leads to the connecting page, and discovery must list the device
                      // before it can be tapped.
                      return w.tcMain()->ActivePage() == w.tabConnecting() &&
                             w.ConnectingPage()->FindDevice(FDeviceKey) != nullptr;
                    },
                    [] {}});
  AddPause(QStringLiteral("device list laid out"), SettleMs);
  FSteps.push_back({QStringLiteral("connecting"), [] { return true; }, [this, &w] {
                      // The picture is taken before the device is selected, so the list appears as
                      // the user first sees it.
                      Shoot(QStringLiteral("connecting"));
                      QListWidgetItem* device = w.ConnectingPage()->FindDevice(FDeviceKey);
                      w.ConnectingPage()->List()->setCurrentItem(device);
                      w.ConnectingPage()->TapItem(device);
                    }});
  FSteps.push_back({QStringLiteral("connected"), shown(w.tabWorking()), [] {}});
  // The demonstration device supplies the dashboard through a staged seal check; another device
  // gets 3 s to send its data.
  if (FDemo) {
    AddSealCheckSteps();
  } else {
    AddPause(QStringLiteral("dashboard data"), 3000);
    FSteps.push_back({QStringLiteral("dashboard"), [] { return true; },
                      [this] { Shoot(QStringLiteral("dashboard")); }});
  }
  FSteps.push_back({QStringLiteral("open users list"), [] { return true; },
                    [&w] { w.UsersPanel()->ShowUserList(true); }});
  AddPause(QStringLiteral("users list"), SettleMs);
  // A KX5220 carries its user itself: no users panel to show.
  FSteps.push_back({QStringLiteral("users"), [] { return true; },
                    [this, &w] {
                      // The picture is skipped when the panel is hidden, but the list is closed
                      // and the tutorial opened either way.
                      if (w.UsersPanel()->isVisible()) Shoot(QStringLiteral("users"));
                      w.UsersPanel()->ShowUserList(false);
                      w.ShowTutorialFromSettings();
                    }});
  AddPause(QStringLiteral("tutorial"), SettleMs);
  FSteps.push_back({QStringLiteral("tutorial"), shown(w.tabTutorial()),
                    [this] { Shoot(QStringLiteral("tutorial")); }});
  AddSettingsSteps();
  AddReportsSteps();
  AddFirmwareSteps();
}

void TScreenshotTour::AddSealCheckSteps() {
  TfrmMain& w = FWindow;
  KX52xxSimDevice& device = FDemo->Device();
  // The LED panel is looked up on each call.
  auto led = [&w] { return w.WorkingPage()->Dashboard()->Led(); };
  // Some breathing first, then the held breath of the check.
  AddPause(QStringLiteral("breathing"), 5000);
  FSteps.push_back({QStringLiteral("seal check"), [] { return true; }, [&device] {
                      // The purple blinking LED is raised before the check starts.
                      device.RaiseLedState(KX52xxSimKind::LedPurpleBlinking);
                      device.StartSealCheck();
                    }});
  AddPause(QStringLiteral("seal check curve"), 2500);
  // The LED blinks: the picture is taken while it is lit.
  FSteps.push_back({QStringLiteral("dashboard"),
                    [led] {
                      // The blinking LED hides its colour rectangle part of the time, so both the
                      // state and the visible rectangle must hold.
                      return led()->LastLedState() == ledPurple && led()->ColorRect()->isVisible();
                    },
                    [this, &device] {
                      Shoot(QStringLiteral("dashboard"));
                      // The check ends as passed and the LED turns green; the next step waits
                      // until the dashboard shows green.
                      device.FinishSealCheck(true);
                      device.RaiseLedState(KX52xxSimKind::LedGreen);
                    }});
  FSteps.push_back({QStringLiteral("passed"), [led] { return led()->LastLedState() == ledGreen; },
                    [] {}});
  AddPause(QStringLiteral("result"), 1500);
  FSteps.push_back({QStringLiteral("result"), [] { return true; },
                    [this] { Shoot(QStringLiteral("result")); }});
  // Only models that raise hazard alerts get the alert pictures.
  if (RaisesHazardAlerts(device.Model())) AddAlertSteps();
}

void TScreenshotTour::AddAlertSteps() {
  TfrmMain& w = FWindow;
  KX52xxSimDevice& device = FDemo->Device();
  TWorkingPage* working = w.WorkingPage();
  FSteps.push_back({QStringLiteral("raise alert"), [] { return true; },
                    [&device] { device.RaiseAlert(KX52xxSimKind::FallProtection); }});
  FSteps.push_back({QStringLiteral("alert page"),
                    [working] { return working->Pages()->ActivePage() == working->tabAlert(); },
                    [] {}});
  AddPause(QStringLiteral("alert"), SettleMs);
  // The wearer cancels the alert: the dashboard comes back.
  FSteps.push_back({QStringLiteral("alert"), [] { return true; }, [this, working] {
                      Shoot(QStringLiteral("alert"));
                      // When the row has no cancel button, no click happens, and the next step
                      // waits for the dashboard until it times out.
                      if (QToolButton* cancel =
                              working->Alert()->RowAccessory(KX52xxSimKind::FallProtection))
                        cancel->click();
                    }});
  FSteps.push_back({QStringLiteral("alert cancelled"),
                    [working] { return working->Pages()->ActivePage() == working->tabDashboard(); },
                    [] {}});
}

void TScreenshotTour::AddPageShot(const QString& AName, std::function<void()> AShow) {
  // Three steps: show the page, pause SettleMs for layout, then shoot it under AName.
  FSteps.push_back({AName + QStringLiteral(" (show)"), [] { return true; }, std::move(AShow)});
  AddPause(AName, SettleMs);
  FSteps.push_back({AName, [] { return true; }, [this, AName] { Shoot(AName); }});
}

void TScreenshotTour::AddSettingsSteps() {
  TfrmMain& w = FWindow;
  TWorkingPage* working = w.WorkingPage();
  TSettingsPage* settings = working->SettingsPage();
  // Back from the tutorial; entering the settings shows their main list.
  auto showSettings = [&w, working] {
    // The tutorial sits on the main page control, so the working tab is switched first, then its
    // settings tab.
    TGlobals::SwitchTab(w.tabWorking());
    TGlobals::SwitchTab(working->tabSettings());
  };
  // Makes an action that shows the settings and then the sub-page APage.
  auto showSettingsPage = [showSettings, settings](TSettingsPage::TSubPage APage) {
    return [showSettings, settings, APage] {
      showSettings();
      TGlobals::SwitchTab(settings->Page(APage));
    };
  };
  AddPageShot(QStringLiteral("settings"), showSettings);
  AddPageShot(QStringLiteral("settings-device"), showSettingsPage(TSettingsPage::spDevice));
  AddPageShot(QStringLiteral("settings-cloud"), showSettingsPage(TSettingsPage::spCloud));
  // The language is chosen as the user chooses it: in the language box.
  auto choose = [this, &w](const QString& ALanguage) {
    return [this, &w, ALanguage] {
      // The box is found by its object name. A missing box, or a language it does not list, stops
      // the poll and ends the tour with a message.
      auto* box = w.findChild<QComboBox*>(QStringLiteral("cbSettingsAppLang"));
      const int index = box ? box->findText(ALanguage) : -1;
      if (index < 0) {
        FPoll.stop();
        emit Finished(QStringLiteral("The language %1 is not offered").arg(ALanguage));
        return;
      }
      box->setCurrentIndex(index);
    };
  };
  FSteps.push_back({QStringLiteral("German"), [] { return true; },
                    choose(QStringLiteral("Deutsch"))});
  AddPageShot(QStringLiteral("dashboard-de"),
              [working] { TGlobals::SwitchTab(working->tabDashboard()); });
  // Back to the tour's own language (the language setting, or --lang).
  FSteps.push_back({QStringLiteral("tour language"), [] { return true; },
                    choose(FLanguage)});
}

void TScreenshotTour::AddReportsSteps() {
  TfrmMain& w = FWindow;
  TWorkingPage* working = w.WorkingPage();
  auto bothSources = [&w] {
    // The step is ready once the database exists, the device history is not empty, and at least
    // one stored result carries a known alert, so the reports list shows rows from both sources.
    if (!dmDb || w.DevData().HistoryRecords().empty()) return false;
    const std::vector<TResultsRecord>& results = dmDb->TableResults();
    return std::any_of(results.begin(), results.end(), [](const TResultsRecord& ARecord) {
      return ARecord.GetAlert() != atUnknown;
    });
  };
  FSteps.push_back({QStringLiteral("reports from both sources"), bothSources, [] {}});
  AddPageShot(QStringLiteral("reports"), [&w, working] {
    TGlobals::SwitchTab(w.tabWorking());
    TGlobals::SwitchTab(working->tabReport());
  });
  AddPageShot(QStringLiteral("reports-filter"), [&w] {
    if (auto* filter = w.findChild<QToolButton*>(QStringLiteral("btnReportsFilter")))
      filter->click();
  });
  // The archive holds this connection's records too once the writer has them all.
  FSteps.push_back({QStringLiteral("archive written"),
                    [] {
                      // Without an archive module there is nothing to wait for. Otherwise the step
                      // waits until the archive is settled and has processed everything handed to
                      // it.
                      return !dmArchive || (dmArchive->IsSettled() &&
                                            dmArchive->Processed() == dmArchive->HandedOver());
                    },
                    [] {}});
  AddPageShot(QStringLiteral("reports-archive"), [working] {
    TReportsPage* reports = working->Reports();
    // The reports main page is shown before the archive scope button is clicked.
    TGlobals::SwitchTab(reports->ReportsPanel()->MainPage());
    reports->ArchiveScopeButton()->click();
  });
}

void TScreenshotTour::AddFirmwareSteps() {
  TfrmMain& w = FWindow;
  TWorkingPage* working = w.WorkingPage();
  TSettingsPage* settings = working->SettingsPage();
  AddPageShot(QStringLiteral("firmware-update"), [&w, working, settings] {
    // Nested tabs are switched from the outermost to the innermost.
    TGlobals::SwitchTab(w.tabWorking());
    TGlobals::SwitchTab(working->tabSettings());
    TGlobals::SwitchTab(settings->Page(TSettingsPage::spDevice));
    TGlobals::SwitchTab(settings->FirmwareUpdate());
  });
  // The transfer's page is staged: a real transfer would restart the device first.
  AddPageShot(QStringLiteral("firmware"), [&w] {
    TFirmwarePage* page = w.FirmwarePage();
    w.DFUInfo().FlashFirmware = true;
    TGlobals::SwitchTab(w.tabFirmware());
    // The page's update timer is stopped before the state and progress are set by hand. 100.0 *
    // 437 / 1000 shows 43.7 percent.
    page->tmrFirmwareUpdate()->stop();
    page->StateChanged(dfuSendingFirmware, QStringLiteral("Sending Firmware..."));
    page->Progress(100.0 * 437 / 1000);
  });
}

void TScreenshotTour::Shoot(const QString& AName) {
  const QString file = FFolder.filePath(AName + QStringLiteral(".png"));
  // The PNG format follows from the file suffix. A failed save stops the poll, and Finished names
  // the file.
  if (!FWindow.grab().save(file)) {
    FPoll.stop();
    emit Finished(QStringLiteral("Cannot write %1").arg(file));
  }
}

void TScreenshotTour::Poll() {
  // Past the last step: the tour has succeeded.
  if (FNext >= FSteps.size()) {
    FPoll.stop();
    emit Finished(QString());
    return;
  }
  const TStep& step = FSteps[FNext];
  if (!step.Ready()) {
    // StepTimeoutMs (60 s) counts from the moment the previous step acted.
    if (FClock.elapsed() - FStepStarted > StepTimeoutMs) {
      FPoll.stop();
      emit Finished(QStringLiteral("Timed out waiting for: %1").arg(step.Name));
    }
    return;
  }
  // The step counter advances and the time is stamped before Act, so the next step's timeout
  // starts now. An Act that ends the tour stops the poll, so no later step runs.
  ++FNext;
  FStepStarted = FClock.elapsed();
  step.Act();
}
