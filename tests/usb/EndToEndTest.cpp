/*
 * Runs end-to-end tests of the KX52xx USB path. A TUsbRig ties a simulated device to the link and
 * the device model. Most tests connect, wait for the connection sequence, and compare what the
 * model learned with the simulator's own configuration and records. Other cases cover the pressure
 * stream, a 40-record history, a line that corrupts bytes, unplugging, a port that cannot be
 * opened, and frames cut into USB-sized packets by a separate simulator process started with
 * TSimProcess. Results arrive through callbacks on the model, so the tests count them in locals
 * and poll with WaitUntil or ProcessEventsFor.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>

#include "KX52xx.Data.Commands.h"
#include "SealwiseError.h"
#include "SimProcess.h"
#include "TestWait.h"
#include "UsbRig.h"

namespace {

// The serial number is fixed, and the history holds historyCount records (12 unless given).
KX52xxSimOptions OptionsFor(KX52xxSimModel model, int historyCount = 12) {
  KX52xxSimOptions options;
  options.Device.Model = model;
  options.Device.SerialNumber = QStringLiteral("SN-4711");
  options.Device.HistoryCount = historyCount;
  return options;
}

// Fixture owning one rig per test; TearDown destroys it so no link outlives its test.
class UsbEndToEnd : public ::testing::Test {
 protected:
  // A failed ASSERT here ends only this helper, not the calling test.
  void StartAndConnect(const KX52xxSimOptions& options) {
    FRig = std::make_unique<TUsbRig>(options);
    ASSERT_TRUE(FRig->Start());
    ASSERT_TRUE(FRig->Connect());
  }
  void TearDown() override { FRig.reset(); }

  std::unique_ptr<TUsbRig> FRig;
};

class UsbEndToEndModel : public UsbEndToEnd,
                         public ::testing::WithParamInterface<KX52xxSimModel> {};

TEST_P(UsbEndToEndModel, TheConnectionSequenceFillsTheDeviceModel) {
  StartAndConnect(OptionsFor(GetParam()));
  ASSERT_TRUE(FRig->WaitForConnectionSequence());
  TKX52xxDeviceData& model = FRig->Model();
  // Expected values come from the simulator's device configuration as returned by Completed, not
  // from literals.
  const KX52xxSimConfig device = Completed(FRig->Sim().Device().Config());
  const QString modelName = ModelName(GetParam());

  EXPECT_EQ(model.DeviceID(), modelName);
  EXPECT_EQ(model.DeviceType(), modelName);
  // The model name serves as both ID and type; the simulated device name is that name with _SIM
  // appended.
  EXPECT_EQ(model.DeviceName(), modelName + "_SIM");
  EXPECT_TRUE(model.IsUSBConnected());
  EXPECT_EQ(model.Is5220(), GetParam() == KX52xxSimModel::KX5220);
  EXPECT_EQ(model.ManufacturerName(), device.Manufacturer);
  EXPECT_EQ(model.SerialNumber(), device.SerialNumber);
  EXPECT_EQ(model.FirmwareRev(), device.FirmwareRev);
  EXPECT_EQ(model.HardwareRev(), device.HardwareRev);
  EXPECT_EQ(model.SoftwareRev(), device.SoftwareRev);
  EXPECT_EQ(model.MACAddress(), MACAddressText(device.MacAddress));
  EXPECT_EQ(model.BatteryLevel(), device.BatteryLevel);
  EXPECT_EQ(model.NrReportsAvailable(), device.HistoryCount);
  // The device clock read during the sequence must be within 5 seconds of the local time.
  EXPECT_LT(std::abs(model.DateTime().secsTo(TGlobals::Now())), 5);
  EXPECT_GT(model.Pressure(), 0);
  // The settings hold these values in hundredths, so for example 150 must arrive as 1.5.
  EXPECT_FLOAT_EQ(model.KXActivatPt(), FRig->Sim().Device().Settings().ActivationPoint100 / 100.0f);
  EXPECT_FLOAT_EQ(model.AlgSensitivity(), FRig->Sim().Device().Settings().Sensitivity100 / 100.0f);
  EXPECT_EQ(model.MaskType(), TMaskType(FRig->Sim().Device().Settings().MaskType));

  // The expected motion is decoded from the record the simulator sends at rest for this model.
  const auto motion = DecodeAGM(MotionRecord(RestingMotion(GetParam())));
  ASSERT_TRUE(motion.has_value());
  EXPECT_EQ(model.Acceleration(), motion->Acceleration);
  EXPECT_EQ(model.Gyroscope(), motion->Gyroscope);
  EXPECT_EQ(model.Magnetometer(), motion->Magnetometer);

  // Reference objects are filled from the same records the simulator sends, so only the fields
  // that matter are compared.
  TKX52xxSensors sensors;
  sensors.Assign(SensorRecord(GetParam()), 0);
  EXPECT_EQ(model.Sensors().FlashMemorySize(), sensors.FlashMemorySize());
  EXPECT_EQ(model.Sensors().Gyroscope(), sensors.Gyroscope());
  EXPECT_EQ(model.Sensors().MagneticSensor(), sensors.MagneticSensor());
  TKX52xxFunctionality functions;
  functions.Assign(FunctionalityRecord(GetParam()), 0);
  EXPECT_EQ(model.DeviceFunctionality().ImpactDetection(), functions.ImpactDetection());
  EXPECT_EQ(model.DeviceFunctionality().Alert_Impact(), functions.Alert_Impact());

  // Temperature and humidity are requested only here: the test waits for the humidity, then checks
  // that the temperature came with it.
  model.AskTempHumid();
  EXPECT_TRUE(WaitUntil([&] { return model.Humidity() == device.Humidity; }));
  EXPECT_FLOAT_EQ(model.Temperature(), device.Temperature);
}

// One instance per model, named after it.
INSTANTIATE_TEST_SUITE_P(UsbEndToEnd, UsbEndToEndModel,
                         ::testing::Values(KX52xxSimModel::KX5210, KX52xxSimModel::KX5211,
                                           KX52xxSimModel::KX5220),
                         [](const auto& info) { return ModelName(info.param).toStdString(); });

TEST_F(UsbEndToEnd, ThePressureStreamArrivesWhileConnected) {
  StartAndConnect(OptionsFor(KX52xxSimModel::KX5210));
  std::vector<int> pressures;
  // Every reading must come through the FTDI connector with a valid time.
  FRig->Model().OnReceivedPressure = [&](TKX52xxDeviceData*, const QString& connector,
                                         const TDateTime& at, int pressure) {
    EXPECT_EQ(connector, CONN_FTDI);
    EXPECT_TRUE(at.isValid());
    pressures.push_back(pressure);
  };
  // Twenty requests a second at the send pace; wait for twenty readings, bounded generously so
  // a loaded machine does not fail a stream that flows.
  ASSERT_TRUE(WaitUntil([&] { return pressures.size() >= 20u; }, 15000)) << pressures.size();
  // A highest reading above the lowest shows a changing stream rather than one value repeated.
  EXPECT_GT(*std::max_element(pressures.begin(), pressures.end()),
            *std::min_element(pressures.begin(), pressures.end()));
}

TEST_F(UsbEndToEnd, AFortyRecordHistoryIsReadAndAssembledInOrder) {
  StartAndConnect(OptionsFor(KX52xxSimModel::KX5220, 40));
  ASSERT_TRUE(FRig->WaitForConnectionSequence());
  TKX52xxDeviceData& model = FRig->Model();
  int completed = 0;
  // Adds 1 for each answer to the history command; other answers add 0.
  model.OnReceivedCmdAnswer = [&](TKX52xxDeviceData*, const QString&, TCmdID code,
                                  const QByteArray&) { completed += code == kCmdHistory; };

  model.FillHistoryRecords(-1, 40);

  ASSERT_TRUE(WaitUntil([&] { return completed == 40; }, 10000)) << completed;
  const auto& stored = FRig->Sim().Device().History();
  ASSERT_EQ(model.HistoryRecords().size(), 40u);
  for (size_t i = 0; i < 40; ++i) {
    const THistoryRecord& record = *model.HistoryRecords()[i];
    // Record i pairs with stored[size - 40 + i], so the model's list must end with the newest
    // stored record.
    const KX52xxSimHistoryRecord& sent = stored[stored.size() - 40 + i];
    EXPECT_EQ(record.AlertType(), ToAlertType(sent.Kind)) << i;
    EXPECT_EQ(record.DateTime(), TGlobals::DecodeDateTime(sent.DeviceTime)) << i;
    EXPECT_EQ(record.CrcOk(), sent.CrcGood) << i;
  }
  EXPECT_EQ(model.LastRetrievedReport(), 40);
}

TEST_F(UsbEndToEnd, ALineCorruptingFivePercentOfItsBytesCrashesNothingAndPressureGoesOn) {
  StartAndConnect(OptionsFor(KX52xxSimModel::KX5220, 40));
  ASSERT_TRUE(FRig->WaitForConnectionSequence());
  TKX52xxDeviceData& model = FRig->Model();
  int pressures = 0;
  model.OnReceivedPressure = [&](TKX52xxDeviceData*, const QString&, const TDateTime&, int) {
    ++pressures;
  };
  KX52xxSimFaults faults;
  // About one outgoing byte in twenty is altered.
  faults.CorruptFraction = 0.05;
  FRig->Sim().Server().SetFaults(faults);

  model.FillHistoryRecords(-1, 40);
  model.AskSensors();
  model.AskAGM();
  // No condition to wait for: three seconds of traffic run, whatever gets through.
  ProcessEventsFor(3000);

  // Corruption did happen, yet pressure kept arriving, the history never grew past 40, and the
  // link stayed up.
  EXPECT_GT(FRig->Sim().Server().Statistics().CorruptedOut, 0);
  EXPECT_GE(pressures, 15);
  EXPECT_LE(model.HistoryRecords().size(), 40u);
  EXPECT_TRUE(model.IsUSBConnected());
}

TEST_F(UsbEndToEnd, UnpluggingIsReportedOnTheGuiThreadAndDisconnectEndsTheLink) {
  StartAndConnect(OptionsFor(KX52xxSimModel::KX5211));
  FRig->Sim().Server().Unplug();

  // The rig counts disconnect events and flags any raised off the GUI thread.
  ASSERT_TRUE(WaitUntil([&] { return FRig->Disconnected == 1; }));
  EXPECT_FALSE(FRig->DisconnectedOffGuiThread);
  EXPECT_FALSE(FRig->Model().IsUSBConnected());

  // An explicit Disconnect after the unplug must leave the link in dsDisconnected.
  FRig->Model().Disconnect();
  EXPECT_EQ(FRig->Link().DeviceState(), dsDisconnected);
}

TEST_F(UsbEndToEnd, APortThatCannotBeOpenedReachesTheCallerAsCantOpenPort) {
  FRig = std::make_unique<TUsbRig>(OptionsFor(KX52xxSimModel::KX5210));
  ASSERT_TRUE(FRig->Start());
  const QString path = QStringLiteral("/nonexistent/ttyUSB7");
  // The nonexistent path is added as an extra port so discovery lists it. It is removed once
  // discovered, before Connect tries to open it.
  TComPortDevices::AddExtraPort(path);
  // A 20 ms interval so discovery completes within the wait.
  FRig->Link().SetDiscoverIntervalMs(20);
  FRig->Model().DiscoverDevices(CONN_FTDI);
  const bool discovered = WaitUntil([&] { return FRig->Link().DeviceState() == dsDiscovered; });
  TComPortDevices::RemoveExtraPort(path);
  ASSERT_TRUE(discovered);
  // Connect must throw with this exact message; reaching FAIL means it returned normally.
  try {
    FRig->Model().Connect(CONN_FTDI, path);
    FAIL() << "connected to a port that does not exist";
  } catch (const ESealwiseError& e) {
    EXPECT_EQ(e.Message(), "Can't open port /nonexistent/ttyUSB7");
  }
  EXPECT_EQ(FRig->Link().DeviceState(), dsDisconnected);
}

// The simulator program with the packets of a USB converter: every frame is cut into packets,
// a short one only after the latency timer, so frames reach the link across several reads.
struct TPacketCase {
  const char* Title;
  // Passed to the simulator as --chunk.
  QString ChunkBytes;
};

class UsbEndToEndPackets : public ::testing::TestWithParam<TPacketCase> {};

TEST_P(UsbEndToEndPackets, FramesCutIntoUsbPacketsArriveWhole) {
  TSimProcess sim;
  const QString path = sim.Start({"--model", "KX5220", "--history", "40", "--scenario",
                                  "breathing", "--chunk", GetParam().ChunkBytes});
  // Start returns the terminal path the simulator serves, which must lie under /dev/.
  ASSERT_TRUE(path.startsWith("/dev/")) << path.toStdString();
  TUsbRig rig(path);
  ASSERT_TRUE(rig.Start());
  ASSERT_TRUE(rig.Connect(20000));
  ASSERT_TRUE(rig.WaitForConnectionSequence(20000));
  TKX52xxDeviceData& model = rig.Model();
  EXPECT_EQ(model.DeviceID(), QStringLiteral("KX5220"));
  EXPECT_EQ(model.NrReportsAvailable(), 40);
  int completed = 0;
  int pressures = 0;
  model.OnReceivedCmdAnswer = [&](TKX52xxDeviceData*, const QString&, TCmdID code,
                                  const QByteArray&) { completed += code == kCmdHistory; };
  model.OnReceivedPressure = [&](TKX52xxDeviceData*, const QString&, const TDateTime&, int) {
    ++pressures;
  };

  model.FillHistoryRecords(-1, 40);

  ASSERT_TRUE(WaitUntil([&] { return completed == 40; }, 30000)) << completed;
  ASSERT_EQ(model.HistoryRecords().size(), 40u);
  // Every record must pass its checksum, which holds only if the frames were joined byte for byte
  // across packets.
  for (size_t i = 0; i < 40; ++i) EXPECT_TRUE(model.HistoryRecords()[i]->CrcOk()) << i;
  EXPECT_EQ(model.LastRetrievedReport(), 40);
  // Pressure must also flow while the history is read.
  EXPECT_GT(pressures, 0);
  EXPECT_TRUE(model.IsUSBConnected());
}

// Packets of 62 bytes, and of 5 bytes, which cut even the shortest frames.
INSTANTIATE_TEST_SUITE_P(UsbEndToEnd, UsbEndToEndPackets,
                         ::testing::Values(TPacketCase{"FtdiPackets", "62"},
                                           TPacketCase{"TinyPackets", "5"}),
                         [](const auto& info) { return std::string(info.param.Title); });

// A device behind a stable path (a udev link): the cable is pulled and put back, and the
// converter comes up as a new terminal under the same path.
TEST(UsbEndToEndReplug, ARepluggedDeviceUnderItsStablePathConnectsAgainAsOnFirstUse) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString link = dir.filePath(QStringLiteral("ttyKX52"));
  TSimProcess sim;
  // Start must report the stable link path itself, not the terminal behind it.
  ASSERT_EQ(sim.Start({"--model", "KX5211", "--link", link, "--replug-after", "2"}), link);
  TUsbRig rig(link);
  ASSERT_TRUE(rig.Start());
  ASSERT_TRUE(rig.Connect(20000));

  // The rig must see exactly one disconnection when the simulated cable is pulled.
  ASSERT_TRUE(WaitUntil([&] { return rig.Disconnected == 1; }, 20000));
  EXPECT_EQ(rig.Link().DeviceState(), dsDisconnected);
  EXPECT_FALSE(rig.Model().IsUSBConnected());

  // While the cable is out the path leads nowhere and the attempt fails: try again later.
  const bool again = WaitUntil(
      [&] {
        // A failed Connect throws; catching it counts as one failed try, and WaitUntil keeps
        // trying for up to 30 seconds.
        try {
          return rig.Connect(5000);
        } catch (const ESealwiseError&) {
          return false;
        }
      },
      30000);
  ASSERT_TRUE(again);
  // Two connections and one disconnection: the replug is one clean cycle.
  EXPECT_EQ(rig.Connected, 2);
  EXPECT_EQ(rig.Disconnected, 1);
  // The stable path is still a symbolic link, now leading to the new terminal.
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  ASSERT_TRUE(rig.WaitForConnectionSequence(20000));
  EXPECT_EQ(rig.Model().DeviceID(), QStringLiteral("KX5211"));
  EXPECT_TRUE(rig.Model().IsUSBConnected());
}

}  // namespace
