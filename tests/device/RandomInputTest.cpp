#include <random>

#include "DeviceFixture.h"

// Arbitrary answers must never crash the model or make it read past a payload: run under the
// address and undefined-behaviour sanitizers this shows every decoder bounds its indexes.

namespace {

QByteArray RandomBytes(std::mt19937& ARandom, int AMaxLength) {
  std::uniform_int_distribution<int> length(0, AMaxLength);
  std::uniform_int_distribution<int> byte(0, 255);
  QByteArray out(length(ARandom), '\0');
  for (char& c : out) c = static_cast<char>(byte(ARandom));
  return out;
}

// History pieces that look like the real ones often enough to reach every branch.
QByteArray RandomPiece(std::mt19937& ARandom) {
  QByteArray piece = RandomBytes(ARandom, 24);
  if (!piece.isEmpty()) {
    std::uniform_int_distribution<int> kind(0, 3);
    piece[0] = static_cast<char>((kind(ARandom) << 6) | (piece[0] & 0x3F));
  }
  if (piece.size() > 14) {
    static const int kKinds[] = {17, 18, 19, 20, 21, 34, 35, 48, 80, 7};
    piece[14] = static_cast<char>(kKinds[ARandom() % std::size(kKinds)]);
  }
  return piece;
}

// Every field the model decoded stays inside what its bytes can hold; a decoder that read the
// wrong bytes, or past its payload, shows here. Empty when all hold, else what broke.
QString FieldOutsideItsWidth(const TKX52xxDeviceData& AModel) {
  const auto within = [](double AValue, double ALow, double AHigh) {
    return AValue >= ALow && AValue <= AHigh;
  };
  const auto axesWithin16Bits = [&](const TAGMData& AReading) {
    return within(AReading.X, -32768, 32767) && within(AReading.Y, -32768, 32767) &&
           within(AReading.Z, -32768, 32767);
  };
  if (!within(AModel.BatteryLevel(), -128, 127)) return "battery";
  if (!within(AModel.Temperature(), 0, 255)) return "temperature";
  if (!within(AModel.Humidity(), 0, 255)) return "humidity";
  if (!within(AModel.AlgSensitivity(), 0, 655.35f)) return "sensitivity";
  if (!within(AModel.KXActivatPt(), 0, 655.35f)) return "activation point";
  if (AModel.MaskType() > mtHM) return "mask type";
  if (AModel.MACAddress().size() > 17) return "MAC address";
  for (const TAGMData& reading : {AModel.Acceleration(), AModel.Gyroscope(), AModel.Magnetometer()})
    if (!axesWithin16Bits(reading) || !within(reading.Range, 0, 2000)) return "motion";
  for (const auto& record : AModel.HistoryRecords()) {
    if (record->UserName().size() > 9) return "history user name";
    for (int value : {record->LowestPoint(), record->StartPoint(), record->EndPoint(),
                      record->FailPoint(), record->SamplesCount()})
      if (!within(value, -32768, 32767)) return "history seal-check number";
    if (!within(record->ValueMeasured(), -327.68, 327.67) ||
        !within(record->ValueReference(), -327.68, 327.67))
      return "history value";
    if (record->MaskType() > mtHM) return "history mask type";
  }
  return {};
}

}  // namespace

class RandomInputTest : public DeviceModelTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(RandomInputTest, AnyPayloadForAnyCodeFromAnyLink) {
  std::mt19937 random(GetParam());
  TFakeCloudLink& cloud = IdentifyWithCloud(GetParam() % 2 ? "KX5220_FUZZ" : "KX5210_FUZZ");
  cloud.FakeDeviceID = "https://cloud.example";
  const size_t eventsBefore = Events.Count();
  int fed = 0;
  for (int i = 0; i < 3000; ++i) {
    const TCmdID code = static_cast<TCmdID>(i % 256);
    const QByteArray data = RandomBytes(random, 32);
    switch (random() % 4) {
      case 0:
        BLE().Feed(code, data);
        ++fed;
        break;
      case 1:
        // The cloud link may have been dropped by a serial-number answer.
        if (TFakeCloudLink* c = Cloud()) {
          c->Feed(code, data);
          ++fed;
        }
        break;
      default:
        USB().Feed(code, data);
        ++fed;
        break;
    }
    const QString broken = FieldOutsideItsWidth(*Model);
    ASSERT_TRUE(broken.isEmpty()) << broken.toStdString() << " after code " << int(code) << ' '
                                  << data.toHex(' ').toStdString();
    // Keep the cloud link around for the forwarding paths.
    if (!Cloud()) Model->ConnectCloud(true);
  }
  // Each answer raises one event at most, and none of them is a connection event.
  EXPECT_LE(Events.Count() - eventsBefore, static_cast<size_t>(fed));
  EXPECT_TRUE(Events.Connected.empty());
  EXPECT_TRUE(Events.Disconnected.empty());
  EXPECT_EQ(Model->LastRetrievedReport(), static_cast<int>(Model->HistoryRecords().size()));
}

TEST_P(RandomInputTest, AnySequenceOfHistoryPieces) {
  std::mt19937 random(GetParam());
  IdentifyWithCloud(GetParam() % 2 ? "KX5220_FUZZ" : "KX5210_FUZZ");
  int completed = 0;
  for (int i = 0; i < 4000; ++i) {
    const size_t before = Events.CmdAnswers.size();
    USB().Feed(kCmdHistory, RandomPiece(random));
    completed += Events.CmdAnswers.size() > before;
  }
  EXPECT_EQ(FieldOutsideItsWidth(*Model), QString());
  for (const auto& record : Model->HistoryRecords()) record->GetAsBytes();
  EXPECT_GT(completed, 0);
  // A record is reported once at most: never more completions than records started.
  EXPECT_LE(completed, Model->LastRetrievedReport());
  EXPECT_EQ(Model->LastRetrievedReport(), static_cast<int>(Model->HistoryRecords().size()));
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomInputTest, ::testing::Values(1u, 2u, 3u, 20240601u));
