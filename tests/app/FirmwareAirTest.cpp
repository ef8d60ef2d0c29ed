// The whole firmware update from the window over Bluetooth LE: the real links and the real
// transfer on the simulated radio, against an air in this process that hosts the device and,
// under the device's address plus one, its bootloader; the release and its package come from a
// loopback release server.
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QSignalSpy>

#include "KX52xx.Data.Phys.BLE.h"
#include "KX52xx.Sim.BleSession.h"
#include "KX52xx.Sim.Bootloader.h"
#include "KX52xx.Sim.DfuPeripheral.h"
#include "KX52xx.Sim.FirmwarePackage.h"
#include "KX52xx.Sim.ReleaseServer.h"
#include "KX52xx.UpdateInfo.h"
#include "SettingsFixture.h"
#include "pages/uPageConnecting.h"
#include "pages/uPageFirmware.h"
#include "pages/uPageFirmwareUpdate.h"
#include "pages/uPanelDevInfo.h"

namespace {

const QString DeviceAddress = QStringLiteral("D4:52:10:5E:A1:01");
const QString BootloaderAddress = QStringLiteral("D4:52:10:5E:A1:02");
constexpr int TimeoutMs = 60000;

class TFirmwareAirTest : public TSettingsTest {
 protected:
  void SetUp() override {
    TSettingsTest::SetUp();
    FSavedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", FData.path().toLocal8Bit());
    KX52xxSimBleOptions options;
    options.Address = DeviceAddress;
    FSession = std::make_unique<KX52xxSimBleSession>(options);
    ASSERT_TRUE(FSession->Start(FData.filePath(QStringLiteral("air"))));
    FSession->Air().AddPeripheral(&FBootloaderPeripheral);

    FPackage.Revision = QStringLiteral("2.5");
    FPackage.ImageSize = 6000;
    KX52xxSimRelease release;
    release.Section = KX52xxSimReleaseServer::SectionName(QStringLiteral("KX5210"));
    release.Version = FPackage.Revision;
    release.Notes = {QStringLiteral("Steadier seal check")};
    release.Package = FPackage.ZipBytes();
    release.PackageName = QStringLiteral("kx5210_2.5.zip");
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

  QMessageBox* Message(const QString& AText) const {
    for (QMessageBox* box : Messages())
      if (box->text() == AText) return box;
    return nullptr;
  }

  KX52xxSimBootloader FBootloader;
  KX52xxSimDfuPeripheral FBootloaderPeripheral{FBootloader, BootloaderAddress};
  std::unique_ptr<KX52xxSimBleSession> FSession;  // after the bootloader: its air goes first
  KX52xxSimReleaseServer FReleases;
  KX52xxSimFirmwarePackage FPackage;
  QByteArray FSavedTmp;
};

TEST_F(TFirmwareAirTest, TheWholeUpdateWritesTheImageIntoTheBootloaderAndEndsDone) {
  ConnectOverTheAir();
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

  // The device answers the update-mode request: the link is closed and the user asked to
  // restart it.
  const QString restart = QStringLiteral(
      "Turn off the device and then hold the power button for 10 seconds until it shows a solid "
      "green light. Then click Ok button.");
  ASSERT_TRUE(WaitUntil([&] { return Message(restart) != nullptr; }, TimeoutMs));
  EXPECT_FALSE(Window->DFUInfo().FindByDeviceName);
  QSignalSpy progress(Window->FirmwarePage()->ProgressBar(), &QProgressBar::valueChanged);
  Message(restart)->button(QMessageBox::Ok)->click();

  const QString done = QStringLiteral("Firmware updated successfully.");
  ASSERT_TRUE(WaitUntil([&] { return Message(done) != nullptr; }, TimeoutMs))
      << qPrintable(MessageTexts().join('|'));
  EXPECT_EQ(FBootloader.Image(), FPackage.Image());
  ASSERT_GE(progress.size(), 2);
  EXPECT_EQ(progress.at(progress.size() - 2).at(0).toInt(), 10000);  // full, then cleared
  EXPECT_EQ(Shown(), Window->tabConnecting());
  EXPECT_FALSE(Window->DFUInfo().FlashFirmware);
  EXPECT_TRUE(Window->ContinueDiscoverDevices());
}

}  // namespace
