/*
 * Checks what each setter of the device model writes to the USB and BLE links, and for some the
 * cloud link, using the fake links' recorded calls. Most settings go to both local links with the
 * same payload, and numeric settings travel as big-endian hundredths. A setter given the value
 * already held usually sends nothing, though the user name is sent every time. The parameterized
 * tests sweep every two-decimal value from 20 to 80 for the two hundredths settings. They check
 * both a fresh write and a write one hundredth below the value the device reported.
 */
#include "DeviceFixture.h"

namespace {

using Payloads = std::vector<QByteArray>;

}  // namespace

class DeviceWritersTest : public DeviceModelTest {
 protected:
  // The payloads of ACmd written to each local link; both must agree.
  Payloads LocalWrites(TCmdID ACmd) {
    // Comparing here makes every test that reads local writes also check that BLE got exactly what
    // USB got.
    const Payloads usb = USB().PayloadsOf("Write", ACmd);
    EXPECT_EQ(BLE().PayloadsOf("Write", ACmd), usb);
    return usb;
  }
};

TEST_F(DeviceWritersTest, ActivationPointIsSentAsHundredths) {
  Model->SetKXActivatPt(80);
  // 80 becomes 8000 hundredths, which is 0x1F40 sent high byte first.
  EXPECT_EQ(LocalWrites(kCmdSetActivationPoint), Payloads{Bytes({0x1F, 0x40})});
  EXPECT_EQ(Model->KXActivatPt(), 80);
}

TEST_F(DeviceWritersTest, ActivationPointOutsideItsRangeRaisesAndChangesNothing) {
  Model->SetKXActivatPt(35);
  ClearCalls();
  // 20 and 80 are both accepted in this file, so 19.99 and 80.5 sit just outside the range. NaN
  // fails every comparison and must be rejected too.
  for (float wrong : {80.5f, 19.99f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    try {
      Model->SetKXActivatPt(wrong);
      ADD_FAILURE() << wrong << " was accepted";
    } catch (const ESealwiseError& e) {
      EXPECT_EQ(e.Message(), "Wrong Threshold value");
    }
  }
  // Rejected values neither change the stored value nor write anything.
  EXPECT_EQ(Model->KXActivatPt(), 35);
  EXPECT_TRUE(LocalWrites(kCmdSetActivationPoint).empty());
}

TEST_F(DeviceWritersTest, ActivationPointWithTheSameHundredthsSendsNothing) {
  Model->SetKXActivatPt(35);
  ClearCalls();
  // 35.001 rounds to the stored 3500 hundredths, so it counts as no change.
  EXPECT_NO_THROW(Model->SetKXActivatPt(35.001f));
  EXPECT_TRUE(LocalWrites(kCmdSetActivationPoint).empty());
  EXPECT_EQ(Model->KXActivatPt(), 35);
  Model->SetKXActivatPt(20);
  // 20 gives 2000 hundredths, 0x07D0.
  EXPECT_EQ(LocalWrites(kCmdSetActivationPoint), Payloads{Bytes({0x07, 0xD0})});
}

TEST_F(DeviceWritersTest, SensitivityTravelsWithTheMaskType) {
  Model->SetMaskType(mtHM);
  EXPECT_TRUE(LocalWrites(kCmdSetSensitivity).empty());  // the mask type alone is only stored
  Model->SetAlgSensitivity(1.5f);
  // The payload is the 16-bit hundredths, here 150, followed by the mask byte, 2 for the half mask
  // set above.
  EXPECT_EQ(LocalWrites(kCmdSetSensitivity), Payloads{Bytes({0x00, 0x96, 0x02})});
  Model->SetAlgSensitivity(1.505f);  // same hundredths
  // Still a single write, because the repeat was dropped.
  EXPECT_EQ(LocalWrites(kCmdSetSensitivity).size(), 1u);
  Model->SetMaskType(mtFFM);
  Model->SetAlgSensitivity(37.5f);
  // 37.5 gives 3750, which is 0x0EA6, followed by mask byte 1 for the full-face mask.
  EXPECT_EQ(LocalWrites(kCmdSetSensitivity).back(), Bytes({0x0E, 0xA6, 0x01}));
}

TEST_F(DeviceWritersTest, DeviceNameKeepsTheTypeAndSendsTheUserPart) {
  Identify("KX5210_XYZ");
  // Setting the user part the name already has sends nothing.
  Model->SetDeviceName("XYZ");
  EXPECT_TRUE(LocalWrites(kCmdSetDeviceName).empty());
  Model->SetDeviceName("ABC");
  // The KX5210_ type prefix is kept, and only the user part is written.
  EXPECT_EQ(Model->DeviceName(), "KX5210_ABC");
  EXPECT_EQ(LocalWrites(kCmdSetDeviceName), Payloads{Bytes({0x41, 0x42, 0x43})});
}

TEST_F(DeviceWritersTest, LongDeviceNameIsStoredCutButSentWhole) {
  Identify("KX5210_XYZ");
  Model->SetDeviceName("ABCDEFGHIJKL");
  // The stored name keeps at most nine characters after the prefix, while the link gets all
  // twelve.
  EXPECT_EQ(Model->DeviceName(), "KX5210_ABCDEFGHI");
  EXPECT_EQ(LocalWrites(kCmdSetDeviceName), Payloads{"ABCDEFGHIJKL"});
}

TEST_F(DeviceWritersTest, UserNameIsCutToTenAndSentToEveryLinkEachTime) {
  TFakeCloudLink& cloud = IdentifyWithCloud("KX5210_X");
  ClearCalls();
  // User names are cut to ten characters. Unlike the other settings they are written again even
  // when unchanged, to the cloud link as well.
  Model->SetUserName("ABCDEFGHIJKL");
  Model->SetUserName("ABCDEFGHIJKL");
  EXPECT_EQ(Model->UserName(), "ABCDEFGHIJ");
  const Payloads twice{"ABCDEFGHIJ", "ABCDEFGHIJ"};
  EXPECT_EQ(LocalWrites(kCmdSetUserName), twice);
  EXPECT_EQ(cloud.PayloadsOf("Write", kCmdSetUserName), twice);
}

TEST_F(DeviceWritersTest, DateTimeGoesAheadOfQueuedTrafficOneSecondLater) {
  const TDateTime at = TGlobals::MakeDateTime(2024, 6, 1, 12);
  // The second call with the same time writes nothing. The time goes out through WriteNow rather
  // than Write, so it does not wait behind queued writes.
  Model->SetDateTime(at);
  Model->SetDateTime(at);
  const Payloads expected{Bytes({0x0A, 0x30, 0x5F, 0xC1})};
  EXPECT_EQ(USB().PayloadsOf("WriteNow", kCmdSetDateTime), expected);
  EXPECT_EQ(BLE().PayloadsOf("WriteNow", kCmdSetDateTime), expected);
  EXPECT_EQ(USB().CountOf("Write"), 0);
  EXPECT_EQ(Model->DateTime(), at);
}

TEST_F(DeviceWritersTest, PressureIsForwardedAsDecimalTextOnlyWithACloudLink) {
  // Without a cloud link the pressure is only stored.
  Model->SetPressure(-12);
  EXPECT_EQ(USB().CountOf("Write"), 0);
  TFakeCloudLink& cloud = IdentifyWithCloud("KX5210_X");
  Model->SetPressure(1234);
  // The cloud gets the number as decimal text, not as binary.
  EXPECT_EQ(cloud.PayloadsOf("Write", kCmdPressure), Payloads{"1234"});
  EXPECT_EQ(Model->Pressure(), 1234);
}

TEST_F(DeviceWritersTest, AskOperationsReadFromTheLocalLinksOnly) {
  TFakeCloudLink& cloud = IdentifyWithCloud("KX5210_X");
  ClearCalls();
  Model->AskBattery();
  Model->AskMACAddress();
  Model->AskSensors();
  Model->AskDeviceFunctionality();
  Model->AskTempHumid();
  Model->AskAGM();
  Model->AskDateTime();
  Model->AskDFUMode();
  // Eight asks give seven reads, because AskDFUMode is a write with an empty payload instead.
  const std::vector<TCmdID> reads{8, 9, 10, 11, 17, 18, 20};
  EXPECT_EQ(USB().CodesOf("Read"), reads);
  EXPECT_EQ(BLE().CodesOf("Read"), reads);
  EXPECT_EQ(LocalWrites(kCmdDFUMode), Payloads{QByteArray()});
  // The cloud link sees none of these calls.
  EXPECT_TRUE(cloud.Calls.empty());
}

TEST_F(DeviceWritersTest, HistoryRequestGoesToConnectedLocalLinksOnly) {
  // Only USB is marked connected, so BLE gets no history request.
  USB().State = dsConnected;
  Model->FillHistoryRecords(-1, 16);
  Model->FillHistoryRecords(0x01020304, 2);
  // The payload is a 32-bit start followed by a 32-bit count, both big-endian. -1 gives four 0xFF
  // bytes, and 16 gives 0x10 as the last byte.
  EXPECT_EQ(
      USB().PayloadsOf("Write", kCmdHistory),
      (Payloads{Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x10}), Bytes({1, 2, 3, 4, 0, 0, 0, 2})}));
  EXPECT_TRUE(BLE().Calls.empty());
}

TEST_F(DeviceWritersTest, StoringWritersSendNothing) {
  Model->SetBatteryLevel(50);
  Model->SetTemperature(21.5f);
  Model->SetSerialNumber("SN");
  Model->SetMACAddress("00:11");
  Model->SetDisableBLE(true);
  Model->SetAcceleration({2, 1, 2, 3});
  TKX52xxSensors sensors;
  // A sensors value built from three bytes; with these bytes BatteryCharger reads true below.
  sensors.Assign(Bytes({0, 0, 1}), 0);
  Model->SetSensors(sensors);
  EXPECT_TRUE(Model->Sensors().BatteryCharger());
  EXPECT_TRUE(Model->DisableBLE());
  EXPECT_EQ(Model->Acceleration(), (TAGMData{2, 1, 2, 3}));
  // None of these setters touches either local link.
  EXPECT_TRUE(USB().Calls.empty());
  EXPECT_TRUE(BLE().Calls.empty());
}

// The two settings sent in hundredths, each with the answer that reports it from the device.
struct THundredthsSetting {
  const char* Name;
  // The setter under test, called through a member pointer on the model.
  void (TKX52xxDeviceData::*Set)(float);
  // The code whose local writes carry the setting.
  TCmdID SetCode;
  // The code of the device's answer that reports the current value.
  TCmdID ReadCode;
};
// Lets gtest print a case by its name.
void PrintTo(const THundredthsSetting& s, std::ostream* os) { *os << s.Name; }

class HundredthsTest : public DeviceWritersTest,
                       public ::testing::WithParamInterface<THundredthsSetting> {
 protected:
  // The value as the user types it: two decimals, read into a float as the page does.
  static float Typed(int AHundredths) {
    // Going through two-decimal text gives the float a user's entry would. A value such as 20.05
    // may sit slightly off its decimal value as a float, so the writer must round rather than
    // truncate to send 2005.
    return QString::number(AHundredths / 100.0, 'f', 2).toFloat();
  }
  // The hundredths each write of the setting carried, in order.
  std::vector<int> SentHundredths() {
    std::vector<int> sent;
    for (const QByteArray& payload : LocalWrites(GetParam().SetCode))
      sent.push_back(TGlobals::DataTo_UInt16(payload, 0));
    return sent;
  }
  // Calls the case's setter on the model with the typed float.
  void Set(int AHundredths) { (Model.get()->*GetParam().Set)(Typed(AHundredths)); }
};

TEST_P(HundredthsTest, EveryTwoDecimalValueFrom20To80GoesOutAsItsOwnHundredths) {
  QStringList wrong;
  // Each value is checked alone, with the calls cleared first, so one wrong value cannot hide
  // another. Failures are collected, and the first ten are reported.
  for (int hundredths = 2000; hundredths <= 8000; ++hundredths) {
    ClearCalls();
    Set(hundredths);
    if (SentHundredths() != std::vector<int>{hundredths}) wrong << QString::number(hundredths);
  }
  EXPECT_TRUE(wrong.isEmpty()) << wrong.size() << " values sent wrong, first "
                               << wrong.mid(0, 10).join(' ').toStdString();
}

TEST_P(HundredthsTest, OneHundredthBelowWhatTheDeviceReportedGoesOut) {
  QStringList wrong;
  // Starting at 2001 keeps the typed value, reported - 1, inside the accepted range from 2000.
  for (int reported = 2001; reported <= 8000; ++reported) {
    // The device reports its value (20.05 comes as 07 D5); the user types one hundredth less.
    USB().Feed(GetParam().ReadCode, TGlobals::UInt16_ToData(quint16(reported)) + Bytes({1}));
    ClearCalls();
    // The model now holds the device's value, so an entry one hundredth smaller must count as a
    // change and be written.
    Set(reported - 1);
    if (SentHundredths() != std::vector<int>{reported - 1}) wrong << QString::number(reported);
  }
  EXPECT_TRUE(wrong.isEmpty()) << wrong.size() << " values not sent, first "
                               << wrong.mid(0, 10).join(' ').toStdString();
}

// Each setting appears in the test output under its Name member.
INSTANTIATE_TEST_SUITE_P(
    Settings, HundredthsTest,
    ::testing::Values(THundredthsSetting{"ActivationPoint", &TKX52xxDeviceData::SetKXActivatPt,
                                         kCmdSetActivationPoint, kCmdActivationPoint},
                      THundredthsSetting{"Sensitivity", &TKX52xxDeviceData::SetAlgSensitivity,
                                         kCmdSetSensitivity, kCmdSensitivity}),
    [](const auto& info) { return std::string(info.param.Name); });
