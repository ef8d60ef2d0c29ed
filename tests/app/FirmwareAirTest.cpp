// The whole firmware update from the window: the real links and the real transfer on the
// simulated radio, against an air in this process whose device restarts into its bootloader
// (under its address plus one) and back; the release and its package come from a loopback
// release server.
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QSignalSpy>

#include "KX52xx.Data.Phys.BLE.h"
#include "KX52xx.Sim.BleSession.h"
#include "KX52xx.Sim.FirmwarePackage.h"
#include "KX52xx.Sim.ReleaseServer.h"
#include "KX52xx.UpdateInfo.h"
#include "SettingsFixture.h"
#include "pages/uPageConnecting.h"
#include "pages/uPageFirmware.h"
#include "pages/uPageFirmwareUpdate.h"
#include "pages/uPanelDevInfo.h"
#include "uDemo.h"
#include "uDemoAir.h"
#include "uDemoRelease.h"
#include "uDemoUpdate.h"

namespace {

const QString DeviceAddress = QStringLiteral("D4:52:10:5E:A1:01");
const QString BootloaderAddress = QStringLiteral("D4:52:10:5E:A1:02");
constexpr int TimeoutMs = 60000;
const QString RestartText = QStringLiteral(
    "Turn off the device and then hold the power button for 10 seconds until it shows a solid "
    "green light. Then click Ok button.");
const QString DoneText = QStringLiteral("Firmware updated successfully.");

// The window's side of an update, the same whichever link the device came by.
class TFirmwareFlowTest : public TSettingsTest {
 protected:
  QMessageBox* Message(const QString& AText) const {
    for (QMessageBox* box : Messages())
      if (box->text() == AText) return box;
    return nullptr;
  }

  // On a connected device at 2.4.1: the update page offers 2.5 and the user confirms it.
  void ConfirmOfferedUpdate() {
    QLabel* installed = Window->WorkingPage()->DeviceInfo()->FirmwareRev();
    ASSERT_TRUE(WaitUntil([installed] { return installed->text() == "2.4.1"; }, TimeoutMs));
    Find<QToolButton>("btnSettings")->click();
    Open("lbiMainDevice");
    Tap("lbiDevFirmware");
    TFirmwareUpdatePage* update = Settings()->FirmwareUpdate();
    ASSERT_EQ(update->Info()->text(), QStringLiteral("There is new firmware available: 2.5"));
    update->UpdateButton()->click();
    QMessageBox* confirm =
        Message(QStringLiteral("Are you sure, you want upgrade firmware in your Sealwise device?"));
    ASSERT_NE(confirm, nullptr);
    confirm->button(QMessageBox::Yes)->click();
  }
};

class TFirmwareAirTest : public TFirmwareFlowTest {
 protected:
  void SetUp() override {
    TSettingsTest::SetUp();
    FSavedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", FData.path().toLocal8Bit());
    KX52xxSimBleOptions options;
    options.Address = DeviceAddress;
    FSession = std::make_unique<KX52xxSimBleSession>(options);
    ASSERT_TRUE(FSession->Start(FData.filePath(QStringLiteral("air"))));

    FPackage.Revision = QStringLiteral("2.5");
    FPackage.ImageSize = 6000;
    const KX52xxSimRelease release = KX52xxSimReleaseServer::ReleaseOf(
        QStringLiteral("KX5210"), FPackage, {QStringLiteral("Steadier seal check")});
    ASSERT_FALSE(release.Package.isEmpty());
    FReleases.AddRelease(release);
    ASSERT_TRUE(FReleases.Start());
    TUpdateInfo::SetReleaseServer(FReleases.BaseUrl());
  }
  void TearDown() override {
    TSettingsTest::TearDown();
    TUpdateInfo::SetReleaseServer(QString());
    qputenv("TMPDIR", FSavedTmp);
  }

  // The window on the simulated radio, connected to the device over Bluetooth LE.
  void ConnectOverTheAir() {
    TBluetooth::UseSimulatedRadio(FSession->SocketPath());
    TKX52xxLinkFactory factory = FakeLinkFactory();
    factory.insert(CONN_BLE, LinkKindOf<TKX52xxDataPhysBLE>());
    Start(false, factory);
    TConnectingPage* page = Window->ConnectingPage();
    ASSERT_TRUE(WaitUntil([page] { return page->FindDevice(DeviceAddress) != nullptr; }, TimeoutMs));
    page->List()->setCurrentItem(page->FindDevice(DeviceAddress));
    page->TapItem(page->FindDevice(DeviceAddress));
    ASSERT_TRUE(WaitUntil([this] { return Shown() == Window->tabWorking(); }, TimeoutMs));
  }

  std::unique_ptr<KX52xxSimBleSession> FSession;
  KX52xxSimReleaseServer FReleases;
  KX52xxSimFirmwarePackage FPackage;
  QByteArray FSavedTmp;
};

TEST_F(TFirmwareAirTest, TheWholeUpdateWritesTheImageIntoTheBootloaderAndEndsDone) {
  ConnectOverTheAir();
  QSignalSpy entered(FSession.get(), &KX52xxSimBleSession::BootloaderEntered);
  QSignalSpy back(FSession.get(), &KX52xxSimBleSession::NormalModeBack);
  ASSERT_NO_FATAL_FAILURE(ConfirmOfferedUpdate());

  // The device answers the update-mode request: the link is closed and the user asked to
  // restart it.
  ASSERT_TRUE(WaitUntil([&] { return Message(RestartText) != nullptr; }, TimeoutMs));
  EXPECT_FALSE(Window->DFUInfo().FindByDeviceName);
  QSignalSpy progress(Window->FirmwarePage()->ProgressBar(), &QProgressBar::valueChanged);
  Message(RestartText)->button(QMessageBox::Ok)->click();

  ASSERT_TRUE(WaitUntil([&] { return Message(DoneText) != nullptr; }, TimeoutMs))
      << qPrintable(MessageTexts().join('|'));
  ASSERT_EQ(entered.size(), 1);
  EXPECT_EQ(entered.at(0).at(0).toString(), BootloaderAddress);
  ASSERT_TRUE(WaitUntil([&back] { return !back.isEmpty(); }, TimeoutMs));
  EXPECT_EQ(back.at(0).at(0).toString(), QStringLiteral("2.5"));  // the image passed its check
  ASSERT_GE(progress.size(), 2);
  EXPECT_EQ(progress.at(progress.size() - 2).at(0).toInt(), 10000);  // full, then cleared
  EXPECT_EQ(Shown(), Window->tabConnecting());
  EXPECT_FALSE(Window->DFUInfo().FlashFirmware);
  EXPECT_TRUE(Window->ContinueDiscoverDevices());
}

// --- the demonstration ------------------------------------------------------------------------

// The demonstration's whole update: its release server offers the next release, the cable
// device asked for its update mode restarts into its bootloader on the air once the window let go
// of the cable, the window finds the bootloader by name, and the device comes back with the new
// revision and is connected again.
class TDemoFirmwareTest : public TFirmwareFlowTest {
 protected:
  void SetUp() override {
    TSettingsTest::SetUp();
    FSavedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", FData.path().toLocal8Bit());
  }
  void TearDown() override {
    CloseMessages();
    Window.reset();  // lets go of the terminal and the air before they go
    FUpdate.reset();
    TSettingsTest::TearDown();
    TUpdateInfo::SetReleaseServer(QString());
    qputenv("TMPDIR", FSavedTmp);
  }

  TDemoDevice FCable;
  TDemoAir FAir;
  TDemoReleases FReleases;
  std::unique_ptr<TDemoUpdate> FUpdate;
  QByteArray FSavedTmp;
};

TEST_F(TDemoFirmwareTest, TheUpdateRunsToTheEndAndTheDeviceComesBackWithTheNewRevision) {
  ASSERT_TRUE(FCable.Start(QStringLiteral("KX5210"))) << qPrintable(FCable.ErrorString());
  ASSERT_TRUE(FAir.Start(QStringLiteral("KX5210"))) << qPrintable(FAir.ErrorString());
  ASSERT_TRUE(FReleases.Start(QStringLiteral("KX5210"))) << qPrintable(FReleases.ErrorString());
  TUpdateInfo::SetReleaseServer(FReleases.BaseUrl());
  TBluetooth::UseSimulatedRadio(FAir.SocketPath());
  Start(false, DefaultLinkFactory());
  FUpdate = std::make_unique<TDemoUpdate>(*FCable.Session(), *FAir.Session());
  QObject::connect(FUpdate.get(), &TDemoUpdate::DeviceBack, Window.get(),
                   [this] { Window->ConnectingPage()->SelectWhenListed(FCable.Key()); });
  Window->ConnectingPage()->SelectWhenListed(FCable.Key());
  ASSERT_TRUE(WaitUntil([this] { return Shown() == Window->tabWorking(); }, TimeoutMs));
  ASSERT_NO_FATAL_FAILURE(ConfirmOfferedUpdate());
  ASSERT_TRUE(WaitUntil([&] { return Message(RestartText) != nullptr; }, TimeoutMs));
  EXPECT_TRUE(Window->DFUInfo().FindByDeviceName);  // over the cable: by the bootloader's name
  Message(RestartText)->button(QMessageBox::Ok)->click();

  ASSERT_TRUE(WaitUntil([&] { return Message(DoneText) != nullptr; }, TimeoutMs))
      << qPrintable(MessageTexts().join('|'));
  Message(DoneText)->button(QMessageBox::Ok)->click();
  ASSERT_TRUE(WaitUntil([this] { return Shown() == Window->tabWorking(); }, TimeoutMs));
  QLabel* installed = Window->WorkingPage()->DeviceInfo()->FirmwareRev();
  EXPECT_TRUE(WaitUntil([installed] { return installed->text() == "2.5"; }, TimeoutMs))
      << qPrintable(installed->text());
  EXPECT_EQ(Window->DevData().FirmwareRev(), QStringLiteral("2.5"));
}

}  // namespace
