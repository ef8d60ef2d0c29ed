// The object tree a GATT server gets on BlueZ's D-Bus API: BlueZ builds the attribute table
// from these flags alone, so a wrong flag is a characteristic the central cannot use.
#include <gtest/gtest.h>

#include <QSet>

#include "KX52xx.Sim.BluezHost.h"
#include "KX52xx.Sim.DfuPeripheral.h"
#include "KX52xx.Sim.Peripheral.h"

namespace {

const QString Root = QStringLiteral("/org/sealwise/sim_hci1");

struct TFlagCase {
  const char* Server;  // "device" or "bootloader"
  const char* Service;
  const char* Characteristic;
  QStringList Flags;
};

class TSimBluezTreeTest : public ::testing::Test {
 protected:
  KX52xxSimBluezTree TreeOf(const std::string& server) {
    return KX52xxSimBluezTree::From(
        server == "device" ? Peripheral.Services() : Bootloader.Services(), Root);
  }
  KX52xxSimDevice Device;
  KX52xxSimPeripheral Peripheral{Device, QStringLiteral("D4:52:10:5E:A1:01")};
  KX52xxSimBootloader Loader;
  KX52xxSimDfuPeripheral Bootloader{Loader, QStringLiteral("D4:52:10:5E:A1:02")};
};

class TSimBluezFlagsTest : public TSimBluezTreeTest,
                           public ::testing::WithParamInterface<TFlagCase> {};

TEST_P(TSimBluezFlagsTest, CharacteristicCarriesBluezFlagsOfItsProperties) {
  const TFlagCase& c = GetParam();
  const KX52xxSimBluezTree tree = TreeOf(c.Server);
  const KX52xxSimBluezCharacteristic* found =
      tree.Find(QString::fromLatin1(c.Service), QString::fromLatin1(c.Characteristic));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Flags, c.Flags);
  EXPECT_EQ(tree.AtPath(found->Path), found);
  EXPECT_TRUE(found->Path.startsWith(found->ServicePath + QLatin1Char('/')));
}

INSTANTIATE_TEST_SUITE_P(
    Servers, TSimBluezFlagsTest,
    ::testing::Values(
        TFlagCase{"device", KX52xxSimGatt::kDeviceInformation,
                  "00002A25-0000-1000-8000-00805F9B34FB", {"read"}},
        TFlagCase{"device", KX52xxSimGatt::kDeviceService, KX52xxSimGatt::kPressure, {"notify"}},
        TFlagCase{"device", KX52xxSimGatt::kDeviceService, KX52xxSimGatt::kAlerts, {"notify"}},
        TFlagCase{"device", KX52xxSimGatt::kDeviceService, KX52xxSimGatt::kCommand,
                  {"write", "notify"}},
        TFlagCase{"bootloader", KX52xxSimGatt::kDfuService, KX52xxSimGatt::kDfuControlPoint,
                  {"write", "notify"}},
        TFlagCase{"bootloader", KX52xxSimGatt::kDfuService, KX52xxSimGatt::kDfuPacket,
                  {"write-without-response"}}));

// Every service and characteristic has its own object, under the root, and every
// characteristic's service is one of the tree's.
TEST_F(TSimBluezTreeTest, EveryObjectHasItsOwnPathUnderTheRoot) {
  const KX52xxSimBluezTree tree = TreeOf("device");
  ASSERT_EQ(tree.Services.size(), 2);
  EXPECT_EQ(tree.Characteristics.size(), 9);
  QSet<QString> paths;
  QSet<QString> servicePaths;
  for (const KX52xxSimBluezService& s : tree.Services) {
    paths.insert(s.Path);
    servicePaths.insert(s.Path);
  }
  for (const KX52xxSimBluezCharacteristic& c : tree.Characteristics) {
    paths.insert(c.Path);
    EXPECT_TRUE(servicePaths.contains(c.ServicePath)) << c.Path.toStdString();
  }
  EXPECT_EQ(paths.size(), tree.Services.size() + tree.Characteristics.size());
  for (const QString& path : paths) EXPECT_TRUE(path.startsWith(Root + QLatin1Char('/')));
  EXPECT_EQ(tree.AtPath(Root + QStringLiteral("/service9/char0")), nullptr);
}

}  // namespace

// A central still linked when the host starts is taken from BlueZ's object list: only connected
// devices of the host's own adapter, not of an adapter whose name merely begins the same way.
TEST(SimBluezCentralsTest, ConnectedDevicesOfTheAdapterOnly) {
  const QString device = QStringLiteral("org.bluez.Device1");
  auto connected = [&](bool on) {
    return QMap<QString, QVariantMap>{{device, {{QStringLiteral("Connected"), on}}}};
  };
  const KX52xxSimBluezObjectList objects = {
      {QStringLiteral("/org/bluez/hci1"),
       {{QStringLiteral("org.bluez.Adapter1"), {{QStringLiteral("Powered"), true}}}}},
      {QStringLiteral("/org/bluez/hci1/dev_00_AA_01_00_00_00"), connected(true)},
      {QStringLiteral("/org/bluez/hci1/dev_00_AA_01_02_00_02"), connected(false)},
      {QStringLiteral("/org/bluez/hci0/dev_00_AA_01_01_00_01"), connected(true)},
      {QStringLiteral("/org/bluez/hci10/dev_00_AA_01_0A_00_0A"), connected(true)},
      {QStringLiteral("/org/bluez/hci1/dev_00_AA_01_03_00_03/service0001"),
       {{QStringLiteral("org.bluez.GattService1"), {}}}},
  };
  EXPECT_EQ(ConnectedCentrals(objects, QStringLiteral("/org/bluez/hci1")),
            QStringList{QStringLiteral("/org/bluez/hci1/dev_00_AA_01_00_00_00")});
  EXPECT_TRUE(ConnectedCentrals({}, QStringLiteral("/org/bluez/hci1")).isEmpty());
}
