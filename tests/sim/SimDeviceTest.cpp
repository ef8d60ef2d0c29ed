/*
 * Exercises the simulated device by calling HandleCommand directly with a command code and
 * payload, then checking the answers, the notifications delivered through OnNotify, and the state
 * accessors. Parameterised suites run the identity, capability and motion checks over all three
 * models. They also sweep a table of command codes for answer size and logging. DeviceTest builds
 * one KX5220 device per test and collects every notification in FNotified. Notifications reach
 * that vector only after SetUp installs the callback, so the tests that raise events depend on the
 * fixture having run first.
 */
#include <gtest/gtest.h>

#include "KX52xx.Sim.Device.h"
#include "SimTestSupport.h"

namespace {

using SimTest::Be32;
using SimTest::U16;
using SimTest::U32;
using SimTest::U8;

// Fixes the user part to "LAB3" so the name answer has a known suffix. DeviceTest passes a history
// of 0, and its history checks count only the entries its own tests add.
KX52xxSimConfig ConfigFor(KX52xxSimModel model, int history = 0) {
  KX52xxSimConfig config;
  config.Model = model;
  config.UserPart = QStringLiteral("LAB3");
  config.HistoryCount = history;
  return config;
}

// The one answer a command gives; an empty code when it gives none or several.
KX52xxSimMessage OnlyAnswer(KX52xxSimDevice& device, quint8 code, const QByteArray& payload = {}) {
  const std::vector<KX52xxSimMessage> answers = device.HandleCommand(code, payload);
  // Turning zero or several answers into a default message lets a test assert on Code or Payload
  // without checking the count first. A missing answer then shows up as a mismatch.
  return answers.size() == 1 ? answers.front() : KX52xxSimMessage{};
}

// Reads the first three payload bytes as one big-endian 24-bit value. For example, bytes 01 02 03
// give 0x010203, so bit numbers in the capability checks count from the low bit of the third byte.
quint32 Bits24(const QByteArray& record) {
  return quint32(U8(record, 0)) << 16 | quint32(U8(record, 1)) << 8 | U8(record, 2);
}

class ModelTest : public ::testing::TestWithParam<KX52xxSimModel> {};

// The model name plus "_LAB3" must fill the first 11 bytes, which assumes a six-character model
// name, and the remaining five bytes must be zero. Command 1 instead returns the bare model name
// with no padding.
TEST_P(ModelTest, NameAnswerIsTheModelAndUserPartPaddedToSixteenBytes) {
  KX52xxSimDevice device(ConfigFor(GetParam()));
  const KX52xxSimMessage answer = OnlyAnswer(device, 2);
  EXPECT_EQ(answer.Code, 2);
  ASSERT_EQ(answer.Payload.size(), 16);
  EXPECT_EQ(answer.Payload.left(11), (ModelName(GetParam()) + "_LAB3").toLatin1());
  EXPECT_EQ(answer.Payload.mid(11), QByteArray(5, '\0'));
  EXPECT_EQ(OnlyAnswer(device, 1).Payload, ModelName(GetParam()).toLatin1());
}

// The capability records tell the models apart the way the application reads them.
TEST_P(ModelTest, CapabilityRecordsMatchTheModel) {
  const KX52xxSimModel model = GetParam();
  KX52xxSimDevice device(ConfigFor(model));
  const quint32 sensors = Bits24(OnlyAnswer(device, 10).Payload);
  const quint32 functions = Bits24(OnlyAnswer(device, 11).Payload);
  // Two-bit fields are read by shifting and masking with 3, and single flags by testing one bit.
  // The text streamed after each check names the field, so a failure says which one.
  EXPECT_EQ((sensors >> 2) & 3, 1u) << "USB C";
  EXPECT_EQ((sensors >> 4) & 3, 1u) << "BLE 4.2";
  EXPECT_TRUE(sensors & (1u << 13)) << "pressure sensor";
  EXPECT_EQ(bool(sensors & (1u << 10)), model != KX52xxSimModel::KX5210) << "accelerometer";
  EXPECT_EQ(bool(sensors & (1u << 12)), model == KX52xxSimModel::KX5220) << "magnetometer";
  EXPECT_EQ((functions >> 10) & 3, 2u) << "DFU by USB and BLE";
  EXPECT_EQ((functions >> 3) & 3, 1u) << "temperature in degrees Celsius";
  // The eight alert flags occupy bits 13 to 20. KX5220 must set all of them and the other models
  // none.
  const quint32 hazardAlerts = 0xFFu << 13;
  EXPECT_EQ(functions & hazardAlerts, model == KX52xxSimModel::KX5220 ? hazardAlerts : 0u);
}

TEST_P(ModelTest, MotionAnswerCarriesTheRangeCodes) {
  const KX52xxSimModel model = GetParam();
  KX52xxSimDevice device(ConfigFor(model));
  const QByteArray motion = OnlyAnswer(device, 18).Payload;
  ASSERT_EQ(motion.size(), 20);
  // The KX5210 has its accelerometer bit clear above and answers with twenty zero bytes, so the
  // range and axis checks apply only to the other two models.
  if (model == KX52xxSimModel::KX5210) {
    EXPECT_EQ(motion, QByteArray(20, '\0'));
    return;
  }
  EXPECT_EQ(U8(motion, 19), 0x97) << "gyroscope 1000 dps, accelerometer 4 g";
  // Bytes 12 and 13 are read as a signed 16-bit value. At a 4 g range, 32768 / 4 = 8192 counts
  // make 1 g.
  EXPECT_EQ(qint16(U16(motion, 12)), 8192) << "1 g on Z";
  EXPECT_EQ(U8(motion, 18), model == KX52xxSimModel::KX5220 ? 12 : 0);
}

// The name generator uses ModelName, so each instance is named after its model rather than an
// index.
INSTANTIATE_TEST_SUITE_P(Sim, ModelTest,
                         ::testing::Values(KX52xxSimModel::KX5210, KX52xxSimModel::KX5211,
                                           KX52xxSimModel::KX5220),
                         [](const auto& info) { return ModelName(info.param).toStdString(); });

// RequestHex is hex text so binary payloads fit in a literal and can be compared with what
// ReceivedCommands logged.
struct TCommandCase {
  quint8 Code;
  const char* RequestHex;
  int AnswerSize;  // -1: no answer
};

class CommandTest : public ::testing::TestWithParam<TCommandCase> {};

TEST_P(CommandTest, AnswersWithItsCodeAndPayloadSize) {
  const TCommandCase& command = GetParam();
  KX52xxSimConfig config = ConfigFor(KX52xxSimModel::KX5220);
  config.SerialNumber = QStringLiteral("5220-00042");
  KX52xxSimDevice device(config);
  const std::vector<KX52xxSimMessage> answers =
      device.HandleCommand(command.Code, QByteArray::fromHex(command.RequestHex));
  if (command.AnswerSize < 0) {
    EXPECT_TRUE(answers.empty());
  } else {
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].Code, command.Code);
    EXPECT_EQ(answers[0].Payload.size(), command.AnswerSize);
  }
  // Every command must be logged with its exact payload, whether answered or not and whether known
  // or not (99, 204). toLower is needed because toHex gives lower case while the table is written
  // in upper case.
  ASSERT_FALSE(device.ReceivedCommands().empty());
  EXPECT_EQ(device.ReceivedCommands().back().Code, command.Code);
  EXPECT_EQ(device.ReceivedCommands().back().Payload.toHex(),
            QByteArray(command.RequestHex).toLower());
}

// Writes such as 15, 240, 253 and 254 carry payloads and expect no answer, while 241 with four
// bytes answers one byte. Unknown codes 99 and 204 expect silence too.
INSTANTIATE_TEST_SUITE_P(
    Sim, CommandTest,
    ::testing::Values(
        TCommandCase{1, "", 6}, TCommandCase{2, "", 16}, TCommandCase{3, "", 17},
        TCommandCase{4, "", 10}, TCommandCase{5, "", 5}, TCommandCase{6, "", 1},
        TCommandCase{7, "", 8}, TCommandCase{8, "", 1}, TCommandCase{9, "", 6},
        TCommandCase{10, "", 3}, TCommandCase{11, "", 3}, TCommandCase{15, "4142", -1},
        TCommandCase{16, "", 4}, TCommandCase{17, "", 2}, TCommandCase{18, "", 20},
        TCommandCase{20, "", 4}, TCommandCase{32, "", 4}, TCommandCase{240, "414E4E41", -1},
        TCommandCase{241, "0A305FC1", 1}, TCommandCase{242, "", 1}, TCommandCase{251, "", 3},
        TCommandCase{252, "", 2}, TCommandCase{253, "009602", -1}, TCommandCase{254, "1F40", -1},
        TCommandCase{255, "", 1}, TCommandCase{204, "", -1}, TCommandCase{99, "", -1}),
    [](const auto& info) { return "code" + std::to_string(info.param.Code); });

class DeviceTest : public ::testing::Test {
 protected:
  // Built with no history for each test, so History() counts only what that test raises.
  KX52xxSimDevice FDevice{ConfigFor(KX52xxSimModel::KX5220, 0)};
  std::vector<KX52xxSimMessage> FNotified;
  void SetUp() override {
    // The lambda captures this. FDevice is a member destroyed with the fixture, so the callback
    // cannot outlive FNotified.
    FDevice.OnNotify = [this](const KX52xxSimMessage& m) { FNotified.push_back(m); };
  }
};

TEST_F(DeviceTest, SettingsWritesChangeLaterReads) {
  FDevice.HandleCommand(15, "WORKSHOP7XYZ");  // longer than the nine characters kept
  // The user part keeps nine characters: "KX5220_" plus "WORKSHOP7" is exactly 16 bytes, and "XYZ"
  // is dropped.
  EXPECT_EQ(OnlyAnswer(FDevice, 2).Payload.left(16), QByteArray("KX5220_WORKSHOP7"));
  // A write to 253 or 254 is read back unchanged through 251 or 252, so each pair addresses one
  // setting.
  FDevice.HandleCommand(253, QByteArray::fromHex("009602"));
  EXPECT_EQ(OnlyAnswer(FDevice, 251).Payload.toHex(), "009602");
  FDevice.HandleCommand(254, QByteArray::fromHex("1F40"));
  EXPECT_EQ(OnlyAnswer(FDevice, 252).Payload.toHex(), "1f40");
  FDevice.HandleCommand(240, "ANNABELLE-JONES");
  // The user name keeps ten characters, so "ANNABELLE-JONES" becomes "ANNABELLE-".
  EXPECT_EQ(FDevice.Settings().UserName, "ANNABELLE-");
  EXPECT_EQ(FDevice.Settings().MaskType, 2);
}

TEST_F(DeviceTest, ShortSettingWritesAreIgnored) {
  // Payloads shorter than the setting leave its earlier value in place: one byte for the three-
  // and two-byte settings, and two bytes for the four-byte time.
  FDevice.HandleCommand(253, QByteArray::fromHex("01"));
  FDevice.HandleCommand(254, QByteArray::fromHex("01"));
  EXPECT_EQ(OnlyAnswer(FDevice, 251).Payload.toHex(), "0ea601");
  EXPECT_EQ(OnlyAnswer(FDevice, 252).Payload.toHex(), "0dac");
  // A short time write is refused with 00 rather than 01, and LastTimeSet stays empty.
  EXPECT_EQ(OnlyAnswer(FDevice, 241, QByteArray::fromHex("0102")).Payload.toHex(), "00");
  EXPECT_FALSE(FDevice.LastTimeSet().has_value());
}

TEST_F(DeviceTest, SetTimeMovesTheClockAndAsksForARead) {
  const quint32 set = 170942401;  // 2024-06-01 12:00:01
  EXPECT_EQ(OnlyAnswer(FDevice, 241, Be32(set)).Payload.toHex(), "01");
  ASSERT_TRUE(FDevice.LastTimeSet().has_value());
  EXPECT_EQ(*FDevice.LastTimeSet(), set);
  // The clock runs on from the set value, so a read taken right after must land between set and
  // set + 2.
  const quint32 read = U32(OnlyAnswer(FDevice, 20).Payload, 0);
  EXPECT_GE(read, set);
  EXPECT_LE(read, set + 2);
}

TEST_F(DeviceTest, DfuRequestIsAnsweredAndRemembered) {
  int told = 0;
  // Counting callback calls shows the request fires OnDfuModeRequested exactly once, besides
  // answering.
  FDevice.OnDfuModeRequested = [&told] { ++told; };
  EXPECT_FALSE(FDevice.InDfuMode());
  EXPECT_EQ(OnlyAnswer(FDevice, 242).Code, 242);
  EXPECT_TRUE(FDevice.InDfuMode());
  EXPECT_EQ(told, 1);
}

TEST_F(DeviceTest, ARestartWithNewFirmwareReportsItsRevisionInNormalMode) {
  // Enters DFU mode first. RestartWithFirmware must both leave that mode and replace the revision
  // that command 5 returns.
  OnlyAnswer(FDevice, 242);
  FDevice.RestartWithFirmware(QStringLiteral("2.5"));
  EXPECT_FALSE(FDevice.InDfuMode());
  EXPECT_EQ(OnlyAnswer(FDevice, 5).Payload, QByteArray("2.5"));
}

TEST_F(DeviceTest, SealCheckNotifiesStartAndResultWithItsValues) {
  // A user name set beforehand lets the stored history entry be matched to it.
  FDevice.HandleCommand(240, "ANNA");
  FDevice.StartSealCheck();
  EXPECT_TRUE(FDevice.SealCheckRunning());
  KX52xxSimSealCheck check;
  check.Passed = false;
  check.LowestPoint = 1234;
  check.StartPoint = 3500;
  check.EndPoint = 950;
  check.FailPoint = -20;
  check.Samples = 412;
  FDevice.FinishSealCheck(check);
  EXPECT_FALSE(FDevice.SealCheckRunning());
  ASSERT_EQ(FNotified.size(), 2u);
  EXPECT_EQ(FNotified[0].Code, 255);
  EXPECT_EQ(FNotified[0].Payload.size(), 5);
  EXPECT_EQ(U8(FNotified[0].Payload, 0), 17);
  const QByteArray result = FNotified[1].Payload;
  ASSERT_EQ(result.size(), 15);
  EXPECT_EQ(U8(result, 0), 19);
  // The time stamp is compared with DeviceTime within two, allowing the clock to tick between
  // notification and read.
  EXPECT_NEAR(double(U32(result, 1)), double(FDevice.DeviceTime()), 2.0);
  // One kind byte, four time bytes and ten value bytes make 15. The values follow as big-endian
  // 16-bit numbers: 1234 = 04d2, 3500 = 0dac, 950 = 03b6, -20 = ffec, 412 = 019c.
  EXPECT_EQ(result.mid(5).toHex(), "04d20dac03b6ffec019c");
  ASSERT_EQ(FDevice.History().size(), 1u);
  EXPECT_EQ(FDevice.History()[0].Kind, 19);
  EXPECT_EQ(FDevice.History()[0].UserName, "ANNA");
  // Command 32 reports the stored entry count as a 32-bit value, matching History().
  EXPECT_EQ(U32(OnlyAnswer(FDevice, 32).Payload, 0), 1u);
}

TEST_F(DeviceTest, AlertsCarryMeasuredAndReferenceValues) {
  FDevice.RaiseAlert(37, KX52xxSimAlertValues{4150, 4000});
  FDevice.RaiseAlert(34);
  FDevice.RaiseBreathingEvent(21);
  FDevice.RaiseLedState(86);
  ASSERT_EQ(FNotified.size(), 4u);
  // Alert 37 (0x25) is followed by measured and reference values as big-endian 32-bit numbers:
  // 4150 = 00001036 and 4000 = 00000fa0.
  EXPECT_EQ(FNotified[0].Payload.toHex(), "250000103600000fa0");
  const QByteArray impact = FNotified[1].Payload;
  ASSERT_EQ(impact.size(), 9);
  // With no values given, the device supplies its own; the only requirement is that measured
  // exceeds reference.
  EXPECT_GT(U32(impact, 1), U32(impact, 5)) << "an impact harder than its limit";
  EXPECT_EQ(FNotified[2].Payload.size(), 5);
  EXPECT_EQ(U8(FNotified[2].Payload, 0), 21);
  EXPECT_EQ(FNotified[3].Payload.toHex(), "56");
  EXPECT_EQ(OnlyAnswer(FDevice, 255).Payload.toHex(), "56") << "a read gives the last event";
  // The LED state is not stored, so two alerts plus one breathing event make three entries.
  EXPECT_EQ(FDevice.History().size(), 3u) << "alerts and breathing events are stored";
}

TEST_F(DeviceTest, PressureBreathesAroundAmbientAndDropsDuringACheck) {
  quint32 low = 0xFFFFFFFF, high = 0;
  // Samples command 16 forty times about 5 ms apart. The readings must stay in a band around the
  // ambient 101325 and must not all be equal.
  for (int i = 0; i < 40; ++i) {
    const quint32 value = U32(OnlyAnswer(FDevice, 16).Payload, 0);
    low = std::min(low, value);
    high = std::max(high, value);
    ProcessEventsFor(5);
  }
  EXPECT_GT(low, 101000u);
  EXPECT_LT(high, 101700u);
  EXPECT_GT(high, low) << "the reading is alive";
  FDevice.StartSealCheck();
  // The held inhalation reaches past the activation point (35 Pa) within the ramp.
  EXPECT_TRUE(WaitUntil([&] { return FDevice.CurrentPressure() < 101325 - 35; }, 2000));
}

TEST_F(DeviceTest, ReceivedLogCountsEveryCommand) {
  for (int i = 0; i < 3; ++i) FDevice.HandleCommand(16, {});
  FDevice.HandleCommand(8, {});
  EXPECT_EQ(FDevice.ReceivedCount(16), 3);
  EXPECT_EQ(FDevice.ReceivedCommands().size(), 4u);
  FDevice.ClearReceivedCommands();
  EXPECT_TRUE(FDevice.ReceivedCommands().empty());
  // ClearReceivedCommands empties the log but not the per-code tally, so ReceivedCount still
  // reports 3.
  EXPECT_EQ(FDevice.ReceivedCount(16), 3);
}

}  // namespace
