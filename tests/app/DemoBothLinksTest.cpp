// The demonstration mode offers its device over USB and over Bluetooth LE (an air inside the
// program), so the connection page lists it in both groups.
#include <QListWidget>

#include "ShellFixture.h"
#include "pages/uPageConnecting.h"
#include "uDemo.h"
#include "uDemoAir.h"

namespace {

class TDemoBothLinksTest : public TShellTest {};

TEST_F(TDemoBothLinksTest, TheDemonstrationDeviceIsListedInBothGroups) {
  TDemoDevice usb;
  ASSERT_TRUE(usb.Start(QStringLiteral("KX5211"))) << qPrintable(usb.ErrorString());
  TDemoAir air;
  ASSERT_TRUE(air.Start(QStringLiteral("KX5211"))) << qPrintable(air.ErrorString());
  TBluetooth::UseSimulatedRadio(air.SocketPath());
  Start(false, DefaultLinkFactory());
  TConnectingPage* page = Window->ConnectingPage();
  ASSERT_TRUE(WaitUntil(
      [&] { return page->FindDevice(usb.Key()) && page->FindDevice(air.Key()); }, 30000));
  EXPECT_EQ(page->FindDevice(air.Key())->text(), QStringLiteral("KX5211_DEMO"));
  Window.reset();  // lets go of the terminal and the air before they go
}

}  // namespace
