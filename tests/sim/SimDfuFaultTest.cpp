// The bootloader's faults, each observed from the outside on the peripheral and firing once.
#include <gtest/gtest.h>

#include <QObject>
#include <optional>
#include <ostream>

#include "KX52xx.Sim.DfuPeripheral.h"

namespace {

using namespace KX52xxSimGatt;
const QString Service = QString::fromLatin1(kDfuService);
const QString ControlPoint = QString::fromLatin1(kDfuControlPoint);
const QString PacketChar = QString::fromLatin1(kDfuPacket);
constexpr int kPacketSize = 20;
constexpr int kObjectSize = 4096;

QByteArray LittleEndian(quint32 value) {
  QByteArray out;
  for (int shift = 0; shift < 32; shift += 8) out.append(char((value >> shift) & 0xFF));
  return out;
}

quint32 CrcOfAnswer(const QByteArray& answer, int at) {
  quint32 value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | quint8(answer.at(at + i));
  return value;
}

QByteArray Create(quint8 type, quint32 size) {
  return QByteArray(1, char(0x01)) + char(type) + LittleEndian(size);
}

// A plain central on the peripheral itself: one link, the whole transfer from the first byte
// (init packet, then objects of 4096 bytes, each checked and executed), stopping at the first
// thing that goes wrong. What the peripheral drops is noted as the air would see it.
class TDirectCentral {
 public:
  explicit TDirectCentral(KX52xxSimDfuPeripheral& peripheral) : FPeripheral(peripheral) {
    QObject::connect(&peripheral, &KX52xxSimGattServer::Notification, &FContext,
                     [this](const QString&, const QString&, const QByteArray& data) {
                       FAnswers.push_back(data);
                     });
    QObject::connect(&peripheral, &KX52xxSimGattServer::DropLink, &FContext,
                     [this] { FDropped = true; });
  }

  // "done", "link loss", "wrong checksum", or the hex of an answer that is not a success.
  QString Transfer(const QByteArray& init, const QByteArray& image) {
    FDropped = false;
    FPeripheral.LinkUp();
    FPeripheral.SetNotify(Service, ControlPoint, true);
    std::optional<QString> ending = Send(Create(1, quint32(init.size())), init);
    if (!ending) ending = Request(QByteArray::fromHex("04"));
    for (int offset = 0; !ending && offset < image.size(); offset += kObjectSize) {
      const QByteArray chunk = image.mid(offset, kObjectSize);
      ending = Send(Create(2, quint32(chunk.size())), chunk);
      if (!ending) ending = Request(QByteArray::fromHex("03"));
      if (!ending && CrcOfAnswer(FAnswers.back(), 7) !=
                         KX52xxSimBootloader::Crc32(image.left(offset + chunk.size())))
        ending = QStringLiteral("wrong checksum");
      if (!ending) ending = Request(QByteArray::fromHex("04"));
    }
    FPeripheral.LinkDown();  // the central goes, or the air ends the dropped link
    return ending.value_or(QStringLiteral("done"));
  }

  std::vector<QByteArray> FAnswers;

 private:
  std::optional<QString> Send(const QByteArray& create, const QByteArray& bytes) {
    std::optional<QString> ending = Request(create);
    for (int at = 0; !ending && at < bytes.size(); at += kPacketSize) {
      FPeripheral.Write(Service, PacketChar, bytes.mid(at, kPacketSize));
      if (FDropped) ending = QStringLiteral("link loss");
    }
    return ending;
  }

  std::optional<QString> Request(const QByteArray& request) {
    const size_t before = FAnswers.size();
    FPeripheral.Write(Service, ControlPoint, request);
    const bool answered = FAnswers.size() > before;
    if (FDropped)
      return answered ? QStringLiteral("answered, then link loss") : QStringLiteral("link loss");
    if (!answered) return QStringLiteral("no answer");
    const QByteArray& answer = FAnswers.back();
    if (answer.size() < 3 || quint8(answer.at(2)) != 0x01)
      return QString::fromLatin1(answer.toHex().toUpper());
    return std::nullopt;
  }

  KX52xxSimDfuPeripheral& FPeripheral;
  QObject FContext;
  bool FDropped = false;
};

// The image is 5000 bytes: object 1 holds 4096 of them, object 2 the other 904.
struct TFaultCase {
  const char* Name;
  const char* Fault;  // as on the command line
  const char* Ending;
  quint32 Held;      // image bytes held when the first run ends
  quint32 Executed;  // of those, executed
  bool Damaged;      // what it holds no longer matches the image
};

void PrintTo(const TFaultCase& faultCase, std::ostream* out) { *out << faultCase.Name; }

class DfuFaults : public ::testing::TestWithParam<TFaultCase> {
 protected:
  DfuFaults() {
    for (int i = 0; i < 5000; ++i) Image.append(char((i * 7 + i / 251) & 0xFF));
  }
  KX52xxSimBootloader Bootloader;
  KX52xxSimDfuPeripheral Peripheral{Bootloader, QStringLiteral("D4:52:10:5E:A1:02")};
  QByteArray Init{"123456789"};
  QByteArray Image;
};

TEST_P(DfuFaults, FireOnceAtTheirPointAndASecondRunCompletes) {
  const TFaultCase& fault = GetParam();
  KX52xxSimDfuFaults faults;
  QString error;
  ASSERT_TRUE(KX52xxSimParseDfuFault(QString::fromLatin1(fault.Fault), faults, &error))
      << error.toStdString();
  ASSERT_TRUE(KX52xxSimParseDfuFault(QStringLiteral("image-size=5000"), faults, &error));
  Peripheral.SetFaults(faults);
  TDirectCentral central(Peripheral);

  EXPECT_EQ(central.Transfer(Init, Image).toStdString(), fault.Ending);
  EXPECT_EQ(quint32(Bootloader.Image().size()), fault.Held);
  EXPECT_EQ(Bootloader.ExecutedImageSize(), fault.Executed);
  EXPECT_EQ(Bootloader.Image() != Image.left(int(fault.Held)), fault.Damaged);
  EXPECT_FALSE(Peripheral.ArmedFaults().Any());

  EXPECT_EQ(central.Transfer(Init, Image).toStdString(), "done");
  EXPECT_EQ(Bootloader.Image(), Image);
  EXPECT_EQ(Bootloader.ExecutedImageSize(), 5000u);
}

INSTANTIATE_TEST_SUITE_P(
    SimDfu, DfuFaults,
    ::testing::Values(
        // 40 % of 5000 bytes is reached by the packet that brings the image to 2000 bytes.
        TFaultCase{"LinkLossAtAPercentage", "link-loss-at=40", "link loss", 2000, 0, false},
        TFaultCase{"LinkLossAfterTheLastPacketOfAnObject", "link-loss-after-object=1", "link loss",
                   4096, 0, false},
        TFaultCase{"LinkLossAfterTheLastPacketOfTheLastObject", "link-loss-after-object=2",
                   "link loss", 5000, 4096, false},
        // Executed, and the answer went with the link.
        TFaultCase{"LinkLossAfterAnExecute", "link-loss-after-execute=1", "link loss", 4096, 4096,
                   false},
        TFaultCase{"WrongChecksum", "wrong-checksum", "wrong checksum", 4096, 0, false},
        TFaultCase{"ExtendedErrorOnTheLastExecute", "extended-error-on-last", "60040B0C", 5000,
                   4096, false},
        TFaultCase{"ExtendedErrorWithItsCode", "extended-error-on-last=0x05", "60040B05", 5000,
                   4096, false},
        // No link ends while the image holds byte 4500: the byte is flipped when the first
        // run's link ends, so what it holds differs from the image.
        TFaultCase{"DamagedByteWhenTheLinkEnds", "damage-byte=4500", "done", 5000, 5000, true}),
    [](const ::testing::TestParamInfo<TFaultCase>& info) { return info.param.Name; });

// A damaged byte the image does not hold yet waits for a link that ends holding it.
TEST(SimDfuFaultPlan, ADamagedByteWaitsUntilTheImageHoldsIt) {
  KX52xxSimBootloader bootloader;
  KX52xxSimDfuFaults faults;
  faults.DamageByteAt = 2;
  KX52xxSimDfuFaultPlan plan(faults);
  plan.ControlPoint(bootloader, QByteArray::fromHex("010104000000"));
  bootloader.Packet("init");
  plan.ControlPoint(bootloader, QByteArray::fromHex("04"));
  plan.ControlPoint(bootloader, QByteArray::fromHex("010204000000"));
  bootloader.Packet("ab");
  plan.LinkEnded(bootloader);
  EXPECT_EQ(bootloader.Image(), QByteArray("ab"));
  bootloader.Packet("cd");
  plan.LinkEnded(bootloader);
  EXPECT_EQ(bootloader.Image(), QByteArray("ab") + char(~'c') + 'd');
  EXPECT_FALSE(plan.Armed().Any());
  plan.LinkEnded(bootloader);
  EXPECT_EQ(bootloader.Image(), QByteArray("ab") + char(~'c') + 'd');
}

// Without a known image size the percentage and the last Execute cannot be placed.
TEST(SimDfuFaultPlan, FaultsOfTheImageSizeWaitForIt) {
  KX52xxSimBootloader bootloader;
  KX52xxSimDfuFaults faults;
  faults.LinkLossAtPercent = 1;
  faults.ExtendedErrorOnLast = 0x0C;
  KX52xxSimDfuFaultPlan plan(faults);
  plan.ControlPoint(bootloader, QByteArray::fromHex("010104000000"));
  bootloader.Packet("init");
  plan.ControlPoint(bootloader, QByteArray::fromHex("04"));
  plan.ControlPoint(bootloader, QByteArray::fromHex("010204000000"));
  bootloader.Packet("abcd");
  EXPECT_FALSE(plan.LoseLinkAfterPacket(bootloader, 0));
  EXPECT_EQ(plan.ControlPoint(bootloader, QByteArray::fromHex("04")).Notification.toHex(),
            QByteArray("600401"));
  EXPECT_TRUE(plan.Armed().Any());
}

struct TParseCase {
  const char* Text;
  const char* Error;  // part of the message; empty: accepted
};

void PrintTo(const TParseCase& parseCase, std::ostream* out) { *out << parseCase.Text; }

class DfuFaultOption : public ::testing::TestWithParam<TParseCase> {};

TEST_P(DfuFaultOption, BadValuesAreRefusedWithAMessage) {
  KX52xxSimDfuFaults faults;
  QString error;
  const bool accepted =
      KX52xxSimParseDfuFault(QString::fromLatin1(GetParam().Text), faults, &error);
  const std::string expected = GetParam().Error;
  EXPECT_EQ(accepted, expected.empty()) << error.toStdString();
  EXPECT_NE(error.toStdString().find(expected), std::string::npos) << error.toStdString();
  EXPECT_EQ(faults.Any(), accepted && std::string(GetParam().Text).rfind("image-size", 0) != 0);
}

INSTANTIATE_TEST_SUITE_P(
    SimDfu, DfuFaultOption,
    ::testing::Values(TParseCase{"link-loss-at=40", ""}, TParseCase{"link-loss-at=100", ""},
                      TParseCase{"link-loss-at=0", "a percentage of 1 to 100"},
                      TParseCase{"link-loss-at=101", "a percentage of 1 to 100"},
                      TParseCase{"link-loss-at", "a percentage of 1 to 100"},
                      TParseCase{"link-loss-after-object=1", ""},
                      TParseCase{"link-loss-after-object=0", "an object number of 1 or more"},
                      TParseCase{"link-loss-after-execute=2", ""},
                      TParseCase{"link-loss-after-execute=x", "an object number of 1 or more"},
                      TParseCase{"wrong-checksum", ""},
                      TParseCase{"wrong-checksum=1", "takes no value"},
                      TParseCase{"extended-error-on-last", ""},
                      TParseCase{"extended-error-on-last=256", "an error code of 0 to 255"},
                      TParseCase{"damage-byte=100", ""},
                      TParseCase{"damage-byte=-1", "a byte offset of 0 or more"},
                      TParseCase{"image-size=4097", ""},
                      TParseCase{"image-size=0", "a size in bytes of 1 or more"},
                      TParseCase{"lose-everything", "unknown fault; known: link-loss-at"}));

TEST(SimDfuFaultOption, ValuesLandInTheirFaults) {
  KX52xxSimDfuFaults faults;
  QString error;
  for (const char* text :
       {"link-loss-at=40", "link-loss-after-object=2", "link-loss-after-execute=3",
        "extended-error-on-last", "damage-byte=0x64", "image-size=4097"})
    ASSERT_TRUE(KX52xxSimParseDfuFault(QString::fromLatin1(text), faults, &error));
  EXPECT_EQ(faults.LinkLossAtPercent, 40);
  EXPECT_EQ(faults.LinkLossAfterObject, 2);
  EXPECT_EQ(faults.LinkLossAfterExecute, 3);
  EXPECT_EQ(faults.ExtendedErrorOnLast, quint8(0x0C));
  EXPECT_EQ(faults.DamageByteAt, 100u);
  EXPECT_EQ(faults.ImageSize, 4097u);
  EXPECT_FALSE(faults.WrongChecksum);
}

}  // namespace
