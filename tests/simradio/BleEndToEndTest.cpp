// End to end over the simulated radio: the device model and the real Bluetooth LE link
// against the kx52xx-sim program serving its device as a peripheral of an air.
#include <gtest/gtest.h>

#include "BleRig.h"
#include "KX52xx.Data.Commands.h"
#include "TestWait.h"

namespace {

// The characteristic UUIDs that recorded calls are matched against by value.
const QBluetoothUuid CommandChar(QStringLiteral("06FF9E31-0305-2000-8181-1D7A1C6A6706"));
const QBluetoothUuid AlertsChar(QStringLiteral("06FF9E21-0305-2000-8181-1D7A1C6A6706"));
const QBluetoothUuid PressureChar(QStringLiteral("06FF9E11-0305-2000-8181-1D7A1C6A6706"));

// Walks the process-wide log in recording order and returns the earliest call with this operation
// and characteristic, or null. The pointer points into the shared vector, so it is valid only
// until the vector grows or is cleared.
const TRecordingCentral::TCall* FirstCall(const QString& AOp, const QBluetoothUuid& AChar) {
  for (const auto& call : TRecordingCentral::Calls())
    if (call.Op == AOp && call.Characteristic == AChar) return &call;
  return nullptr;
}

// One alert as the model reported it: At is the time passed with the alert and Arrived is the
// local clock when the handler ran, so the two can be compared.
struct TAlertSeen {
  TDateTime At;
  TAlertType Kind;
  QByteArray Data;
  TDateTime Arrived;
};

class TBleEndToEndTest : public ::testing::Test {
 protected:
  void Run(const QStringList& AArguments) {
    // Clearing the shared log first means FirstCall sees only this test's traffic.
    TRecordingCentral::Calls().clear();
    Rig = std::make_unique<TBleRig>(AArguments);
    ASSERT_TRUE(Rig->Start()) << qPrintable(Rig->ErrorString());
    // The handlers go in after Start has created the model and before Connect, so no pressure or
    // alert of the connection is missed.
    Rig->Model().OnReceivedPressure = [this](TKX52xxDeviceData*, const QString&,
                                             const TDateTime&, int) { ++Pressures; };
    Rig->Model().OnReceivedAlert = [this](TKX52xxDeviceData*, const QString&,
                                          const TDateTime& AAt, TAlertType AKind,
                                          const QByteArray& AData) {
      Alerts.push_back({AAt, AKind, AData, TGlobals::Now()});
    };
    ASSERT_TRUE(Rig->Connect());
  }
  // True when any recorded alert's kind satisfies the predicate.
  bool SawAlert(const std::function<bool(TAlertType)>& AKind) const {
    for (const auto& alert : Alerts)
      if (AKind(alert.Kind)) return true;
    return false;
  }

  std::unique_ptr<TBleRig> Rig;
  int Pressures = 0;
  // Every alert, in arrival order.
  std::vector<TAlertSeen> Alerts;
};

TEST_F(TBleEndToEndTest, ConnectionSequencePressureAlertsWithDeviceTimeHistoryAndSettings) {
  // The arguments pick model, name, serial, twenty stored history records and the scenario. With
  // "--name E2E" on a KX5220, the expected device name is "KX5220_E2E".
  Run({"--model", "KX5220", "--name", "E2E", "--serial", "SN-BLE-7", "--history", "20",
       "--scenario", "alerts"});
  ASSERT_TRUE(Rig->WaitForConnectionSequence());
  TKX52xxDeviceData& model = Rig->Model();
  EXPECT_EQ(model.DeviceID(), QLatin1String(TBleRig::Address));
  EXPECT_EQ(model.DeviceName(), QStringLiteral("KX5220_E2E"));
  EXPECT_EQ(model.DeviceType(), QStringLiteral("KX5220"));
  EXPECT_EQ(model.SerialNumber(), QStringLiteral("SN-BLE-7"));
  // No revision is passed, so "2.4.1" comes from the program itself.
  EXPECT_EQ(model.FirmwareRev(), QStringLiteral("2.4.1"));
  EXPECT_TRUE(model.Is5220());

  // The command channel first, the alerts 100 ms later, then the model's own requests, with
  // the Device Information values as GATT reads.
  const auto* command = FirstCall(QStringLiteral("notify-on"), CommandChar);
  const auto* alerts = FirstCall(QStringLiteral("notify-on"), AlertsChar);
  ASSERT_TRUE(command && alerts);
  // For example, command notify-on at 1000 ms requires alerts notify-on at 1100 ms or later.
  EXPECT_GE(alerts->AtMs - command->AtMs, 100);
  int gattReads = 0;
  for (const auto& call : TRecordingCentral::Calls()) {
    if (call.Op == QLatin1String("read")) {
      ++gattReads;
      // Every GATT read must come no earlier than the alerts subscription.
      EXPECT_GE(call.AtMs, alerts->AtMs);
    }
    if (call.Op == QLatin1String("write")) {
      EXPECT_EQ(call.Characteristic, CommandChar);
      EXPECT_EQ(quint8(call.Data.at(0)), 0xAA);
      EXPECT_EQ(call.Data.at(2), 0);  // no checksum over the air
    }
  }
  // Exactly six reads in the whole log.
  EXPECT_EQ(gattReads, 6);

  ASSERT_TRUE(WaitUntil([this] { return Pressures >= 10; }, 10000));
  EXPECT_TRUE(FirstCall(QStringLiteral("notify-on"), PressureChar));

  // A hazard alert with its values, at the time it came.
  ASSERT_TRUE(WaitUntil([this] { return SawAlert([](TAlertType k) { return k >= 32 && k < 80; }); },
                        30000));
  for (const auto& alert : Alerts) {
    // Only kinds from 32 up to but not including 80 are checked. Each must carry 9 data bytes and
    // a time within two seconds of local arrival.
    if (alert.Kind < 32 || alert.Kind >= 80) continue;
    EXPECT_EQ(alert.Data.size(), 9);
    EXPECT_LE(qAbs(alert.At.secsTo(alert.Arrived)), 2);
  }

  // Sixteen of the twenty stored records.
  model.FillHistoryRecords(-1, 16);
  ASSERT_TRUE(WaitUntil([&] { return model.HistoryRecords().size() >= 16; }, 20000));
  // After the count reaches 16, events run 500 ms more, so records arriving late would make the
  // exact count fail.
  ProcessEventsFor(500);
  EXPECT_EQ(model.HistoryRecords().size(), 16u);

  // A setting written goes to the device and reads back.
  model.SetKXActivatPt(42.5f);
  // The explicit read asks the device for the value back. The wait allows a float difference under
  // 0.01.
  model.Connectors().value(CONN_BLE)->Read(kCmdActivationPoint);
  ASSERT_TRUE(WaitUntil([&] { return qAbs(model.KXActivatPt() - 42.5f) < 0.01f; }, 10000));
}

TEST_F(TBleEndToEndTest, ASealCheckAndItsResult) {
  Run({"--model", "KX5210", "--scenario", "sealcheck-pass"});
  // A start, then its result.
  const auto resultAfterStart = [this] {
    bool started = false;
    for (const auto& alert : Alerts) {
      if (alert.Kind == atSealwiseStart) started = true;
      if (started && alert.Kind == atSealwisePassed) return true;
    }
    return false;
  };
  ASSERT_TRUE(WaitUntil(resultAfterStart, 40000));
  // Events come with the device's own time.
  for (const auto& alert : Alerts) {
    if (alert.Kind != atSealwiseStart && alert.Kind != atSealwisePassed) continue;
    // The reported time must equal DecodeDateTime over the alert data with argument 1.
    EXPECT_EQ(alert.At, TGlobals::DecodeDateTime(alert.Data, 1));
    EXPECT_LE(qAbs(alert.At.secsTo(alert.Arrived)), 2);
  }
}

TEST_F(TBleEndToEndTest, LinkLossIsReportedAndTheDeviceIsFoundAgain) {
  // The program is told to drop the link. The test then waits for exactly one disconnection and
  // rescans to see the device listed again under its default name.
  Run({"--link-loss-after", "3"});
  ASSERT_TRUE(WaitUntil([this] { return Rig->Disconnected == 1; }, 15000));
  EXPECT_FALSE(Rig->Model().IsBLEConnected());
  ASSERT_TRUE(Rig->Discover());
  EXPECT_EQ(Rig->Listed.value(QLatin1String(TBleRig::Address)), QStringLiteral("KX5210_SIM"));
}

}  // namespace
