// The Qt Bluetooth backend on a computer without an adapter (the build machines): it must say
// so at once, and the link must not come into being.
#include <gtest/gtest.h>

#include <QBluetoothLocalDevice>
#include <QElapsedTimer>

#include "KX52xx.Data.Phys.BLE.h"
#include "SealwiseError.h"
#include "Vek.Qt.BlueCentral.h"

namespace {

bool HasAdapter() { return !QBluetoothLocalDevice::allDevices().isEmpty(); }

TEST(TQtBlueCentralTest, WithoutAnAdapterThereIsNoBluetoothAndNoLink) {
  if (HasAdapter()) GTEST_SKIP() << "this computer has a Bluetooth adapter";
  QElapsedTimer clock;
  clock.start();
  TQtBlueCentral central;
  EXPECT_FALSE(central.IsPoweredOn());
  EXPECT_EQ(central.Problem(), TBlueAdapterProblem::NoAdapter);
  EXPECT_THROW(central.PowerOn(), ESealwiseError);
  EXPECT_THROW(central.StartScan(100), ESealwiseError);
  std::printf("no adapter reported after %lld ms\n", static_cast<long long>(clock.elapsed()));

  QStringList told;
  TKX52xxDataPhysBLE::OnNoBluetooth = [&](const QString& AText) { told << AText; };
  EXPECT_THROW(TKX52xxDataPhysBLE(nullptr, CONN_BLE, std::make_unique<TQtBlueCentral>()),
               ESealwiseError);
  TKX52xxDataPhysBLE::OnNoBluetooth = nullptr;
  EXPECT_EQ(told, QStringList{QStringLiteral("No Bluetooth adapter was found.")});
}

}  // namespace
