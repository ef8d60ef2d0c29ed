// The window over Bluetooth LE: the real links on the simulated radio against the kx52xx-sim
// program serving its device as a peripheral (as a separate process).
#include <QListWidget>
#include <QProcess>

#include "ShellFixture.h"
#include "pages/uPageConnecting.h"
#include "pages/uPageDashboard.h"
#include "pages/uPanelResult.h"
#include "pages/uPageWorking.h"

#include <QLineSeries>

namespace {

const QString Address = QStringLiteral("D4:52:10:5E:A1:01");

class TBleWindowTest : public TShellTest {
 protected:
  static constexpr int TimeoutMs = 30000;

  void TearDown() override {
    TShellTest::TearDown();
    if (FAir.state() != QProcess::NotRunning) {
      FAir.kill();
      FAir.waitForFinished(5000);
    }
  }

  // The air with the device, and the window using it over the simulated radio.
  void StartAirAndWindow(const QStringList& AArguments) {
    FAir.start(QStringLiteral(SEALWISE_BINARY_DIR "/sim/kx52xx-sim"),
               QStringList{QStringLiteral("--ble"), FData.filePath(QStringLiteral("air"))} +
                   AArguments);
    ASSERT_TRUE(FAir.waitForStarted(5000));
    ASSERT_TRUE(WaitUntil([this] { return FAir.canReadLine(); }, 10000));
    TBluetooth::UseSimulatedRadio(QString::fromLocal8Bit(FAir.readLine()).trimmed());
    TKX52xxLinkFactory factory = FakeLinkFactory();
    factory.insert(CONN_BLE, LinkKindOf<TKX52xxDataPhysBLE>());
    Start(false, factory);
    ProcessEventsFor(2 * TfrmBase::AfterShowDelayMs);
  }

  bool Listed() const { return Window->ConnectingPage()->FindDevice(Address) != nullptr; }

  QProcess FAir;
};

TEST_F(TBleWindowTest, ListedConnectedShowsPressureAndALostLinkReturnsToTheList) {
  StartAirAndWindow({QStringLiteral("--link-loss-after"), QStringLiteral("8")});
  ASSERT_TRUE(Window->DevData().Connectors().contains(CONN_BLE));
  TConnectingPage* page = Window->ConnectingPage();
  ASSERT_TRUE(WaitUntil([this] { return Listed(); }, TimeoutMs));
  EXPECT_EQ(page->FindDevice(Address)->text(), QStringLiteral("KX5210_SIM"));
  page->List()->setCurrentItem(page->FindDevice(Address));
  page->TapItem(page->FindDevice(Address));
  ASSERT_TRUE(WaitUntil([this] { return Window->tcMain()->ActivePage() == Window->tabWorking(); },
                        TimeoutMs));
  EXPECT_TRUE(Window->DevData().IsBLEConnected());
  EXPECT_EQ(Window->DevData().DeviceName(), QStringLiteral("KX5210_SIM"));
  TResultPanel* result = Window->WorkingPage()->Dashboard()->Result();
  ASSERT_TRUE(WaitUntil([result] { return result->Series()->count() >= 10; }, TimeoutMs));

  // The link is lost: back to the list, where the device shows up again.
  ASSERT_TRUE(WaitUntil(
      [this] { return Window->tcMain()->ActivePage() == Window->tabConnecting(); }, TimeoutMs));
  EXPECT_FALSE(Window->DevData().IsBLEConnected());
  ASSERT_TRUE(WaitUntil([this] { return Listed(); }, TimeoutMs));
}

}  // namespace
