// The bootloader's faults, each observed from the outside on the peripheral and firing once.
#include <gtest/gtest.h>

#include <QObject>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>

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

// A little-endian number of an answer: a checksum answer's offset at 3 and CRC-32 at 7, a
// select answer's offset at 7 and CRC-32 at 11.
quint32 ValueAt(const QByteArray& answer, int at) {
  quint32 value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | quint8(answer.at(at + i));
  return value;
}

QByteArray Create(quint8 type, quint32 size) {
  return QByteArray(1, char(0x01)) + char(type) + LittleEndian(size);
}

// The init packet a packaging tool writes for the image.
QByteArray InitPacketFor(const QByteArray& image) {
  KX52xxSimInitPacket init;
  init.AppSize = quint32(image.size());
  init.Hash = KX52xxSimInitPacket::Sha256(image);
  return init.Encoded();
}

const QByteArray kChecksum = QByteArray::fromHex("03");
const QByteArray kExecute = QByteArray::fromHex("04");
const QByteArray kNotPermitted = "600408";

// A plain central on the peripheral itself, one link per run, stopping at the first thing that
// goes wrong: the whole transfer from the first byte (init packet, then objects of 4096 bytes,
// each checked and executed), or a resume as the protocol's reference clients do it. What the
// peripheral drops is noted as the air would see it.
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
    return OnOneLink([&] { return FromStart(init, image); });
  }
  QString Resume(const QByteArray& init, const QByteArray& image) {
    return OnOneLink([&] { return Resumed(init, image); });
  }

  int BytesSent = 0;  // in packets, in the last run
  bool CreatedCommand = false;

 private:
  using TEnding = std::optional<QString>;

  QString OnOneLink(const std::function<TEnding()>& run) {
    FDropped = false;
    BytesSent = 0;
    CreatedCommand = false;
    FPeripheral.LinkUp();
    FPeripheral.SetNotify(Service, ControlPoint, true);
    const TEnding ending = run();
    FPeripheral.LinkDown();  // the central goes, or the air ends the dropped link
    return ending.value_or(QStringLiteral("done"));
  }

  TEnding FromStart(const QByteArray& init, const QByteArray& image) {
    const TEnding ending = SendInit(init);
    return ending ? ending : SendObjects(image, 0);
  }

  TEnding SendInit(const QByteArray& init) {
    CreatedCommand = true;
    TEnding ending = Request(Create(1, quint32(init.size())));
    if (!ending) ending = Packets(init);
    return ending ? ending : CheckAndExecute(init, init.size());
  }

  // The objects from an object boundary on.
  TEnding SendObjects(const QByteArray& image, int offset) {
    for (; offset < image.size(); offset += kObjectSize) {
      const QByteArray chunk = image.mid(offset, kObjectSize);
      TEnding ending = Request(Create(2, quint32(chunk.size())));
      if (!ending) ending = Packets(chunk);
      if (!ending) ending = CheckAndExecute(image, offset + chunk.size());
      if (ending) return ending;
    }
    return std::nullopt;
  }

  // The object ending at end of these bytes (the init packet or the image).
  TEnding CheckAndExecute(const QByteArray& bytes, int end) {
    const TEnding ending = Request(kChecksum);
    if (ending) return ending;
    if (ValueAt(FAnswers.back(), 7) != KX52xxSimBootloader::Crc32(bytes.left(end)))
      return QStringLiteral("wrong checksum");
    return Request(kExecute);
  }

  // Keeps what the bootloader holds while its CRC-32 agrees; starts again from 0 when not.
  TEnding Resumed(const QByteArray& init, const QByteArray& image) {
    TEnding ending = Request(QByteArray::fromHex("0601"));
    if (ending) return ending;
    const bool initHeld = int(ValueAt(FAnswers.back(), 7)) == init.size() &&
                          ValueAt(FAnswers.back(), 11) == KX52xxSimBootloader::Crc32(init);
    ending = initHeld ? Request(kExecute) : SendInit(init);
    if (!ending) ending = Request(QByteArray::fromHex("0602"));
    if (ending) return ending;
    const int offset = int(ValueAt(FAnswers.back(), 7));
    if (ValueAt(FAnswers.back(), 11) != KX52xxSimBootloader::Crc32(image.left(offset)))
      return FromStart(init, image);
    const int objectEnd =
        qMin((offset + kObjectSize - 1) / kObjectSize * kObjectSize, int(image.size()));
    if (offset < objectEnd) {
      ending = Packets(image.mid(offset, objectEnd - offset));
      if (!ending) ending = CheckAndExecute(image, objectEnd);
    } else if (offset > 0) {
      // Executed before the link went, or not: both are fine here.
      ending = Request(kExecute);
      if (ending == QString::fromLatin1(kNotPermitted)) ending.reset();
    }
    return ending ? ending : SendObjects(image, objectEnd);
  }

  TEnding Packets(const QByteArray& bytes) {
    for (int at = 0; at < bytes.size(); at += kPacketSize) {
      FPeripheral.Write(Service, PacketChar, bytes.mid(at, kPacketSize));
      BytesSent += int(bytes.mid(at, kPacketSize).size());
      if (FDropped) return QStringLiteral("link loss");
    }
    return std::nullopt;
  }

  TEnding Request(const QByteArray& request) {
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
  std::vector<QByteArray> FAnswers;
  bool FDropped = false;
};

// The image is 5000 bytes: object 1 holds 4096 of them, object 2 the other 904. The first run
// sends it all from the start and meets the fault; the second resumes and meets none. Each case
// runs with image-size=5000 given and without it, when the init packet names the size.
struct TFaultCase {
  const char* Name;
  const char* Faults;  // as on the command line, separated by spaces
  const char* Ending;
  quint32 Held;      // image bytes held when the first run ends
  quint32 Executed;  // of those, executed
  bool Damaged;      // what it holds no longer matches the image, so the resume starts again
  int ResentImage;   // image bytes the resume sends; a damaged one sends the init packet too
};

void PrintTo(const TFaultCase& faultCase, std::ostream* out) { *out << faultCase.Name; }

using TFaultRun = std::tuple<TFaultCase, bool>;  // the case, and whether image-size is given

class DfuFaults : public ::testing::TestWithParam<TFaultRun> {
 protected:
  static QByteArray FiveThousandBytes() {
    QByteArray image;
    for (int i = 0; i < 5000; ++i) image.append(char((i * 7 + i / 251) & 0xFF));
    return image;
  }
  KX52xxSimBootloader Bootloader;
  KX52xxSimDfuPeripheral Peripheral{Bootloader, QStringLiteral("D4:52:10:5E:A1:02")};
  QByteArray Image = FiveThousandBytes();
  QByteArray Init = InitPacketFor(Image);
};

TEST_P(DfuFaults, FireOnceAtTheirPointAndTheNextRunResumes) {
  const auto& [fault, imageSizeGiven] = GetParam();
  KX52xxSimDfuFaults faults;
  QString error;
  for (const QString& text : QString::fromLatin1(fault.Faults).split(QLatin1Char(' ')))
    ASSERT_TRUE(KX52xxSimParseDfuFault(text, faults, &error)) << error.toStdString();
  if (imageSizeGiven) {
    ASSERT_TRUE(KX52xxSimParseDfuFault(QStringLiteral("image-size=5000"), faults, &error));
  }
  Peripheral.SetFaults(faults);
  TDirectCentral central(Peripheral);

  EXPECT_EQ(central.Transfer(Init, Image).toStdString(), fault.Ending);
  EXPECT_EQ(quint32(Bootloader.Image().size()), fault.Held);
  EXPECT_EQ(Bootloader.ExecutedImageSize(), fault.Executed);
  EXPECT_EQ(Bootloader.Image() != Image.left(int(fault.Held)), fault.Damaged);
  EXPECT_FALSE(Peripheral.ArmedFaults().Any());

  EXPECT_EQ(central.Resume(Init, Image).toStdString(), "done");
  EXPECT_EQ(Bootloader.Image(), Image);
  EXPECT_EQ(Bootloader.ExecutedImageSize(), 5000u);
  EXPECT_EQ(central.BytesSent, fault.ResentImage + (fault.Damaged ? Init.size() : 0));
  EXPECT_EQ(central.CreatedCommand, fault.Damaged);
}

INSTANTIATE_TEST_SUITE_P(
    SimDfu, DfuFaults,
    ::testing::Combine(::testing::Values(
        // 40 % of 5000 bytes is reached by the packet that brings the image to 2000 bytes.
        TFaultCase{"LinkLossAtAPercentage", "link-loss-at=40", "link loss", 2000, 0, false, 3000},
        TFaultCase{"LinkLossAfterTheLastPacketOfAnObject", "link-loss-after-object=1", "link loss",
                   4096, 0, false, 904},
        TFaultCase{"LinkLossAfterTheLastPacketOfTheLastObject", "link-loss-after-object=2",
                   "link loss", 5000, 4096, false, 0},
        // Executed, and the answer went with the link.
        TFaultCase{"LinkLossAfterAnExecute", "link-loss-after-execute=1", "link loss", 4096, 4096,
                   false, 904},
        TFaultCase{"WrongChecksum", "wrong-checksum", "wrong checksum", 4096, 0, false, 904},
        // Nothing executed: the resume's Execute completes the image.
        TFaultCase{"ExtendedErrorOnTheLastExecute", "extended-error-on-last", "60040B0C", 5000,
                   4096, false, 0},
        TFaultCase{"ExtendedErrorWithItsCode", "extended-error-on-last=0x05", "60040B05", 5000,
                   4096, false, 0},
        // Byte 100 is flipped when the lost link ends: the resume sends init packet and image
        // again.
        TFaultCase{"DamagedByteAfterALostLink", "link-loss-at=40 damage-byte=100", "link loss",
                   2000, 0, true, 5000},
        // The image does not hold byte 4500 until the end: flipped when the first link ends.
        TFaultCase{"DamagedByteAfterACompleteImage", "damage-byte=4500", "done", 5000, 5000, true,
                   5000}), ::testing::Bool()),
    [](const ::testing::TestParamInfo<TFaultRun>& info) {
      return std::string(std::get<0>(info.param).Name) +
             (std::get<1>(info.param) ? "_GivenImageSize" : "_InitPacketsImageSize");
    });

// The init packet for the image created, sent and executed through the plan.
void ExecuteInitPacket(KX52xxSimDfuFaultPlan& plan, KX52xxSimBootloader& bootloader,
                       const QByteArray& image) {
  const QByteArray init = InitPacketFor(image);
  plan.ControlPoint(bootloader, Create(1, quint32(init.size())));
  bootloader.Packet(init);
  ASSERT_EQ(plan.ControlPoint(bootloader, kExecute).Notification.toHex(), QByteArray("600401"));
}

// A damaged byte the image does not hold yet waits for a link that ends holding it.
TEST(SimDfuFaultPlan, ADamagedByteWaitsUntilTheImageHoldsIt) {
  KX52xxSimBootloader bootloader;
  KX52xxSimDfuFaults faults;
  faults.DamageByteAt = 2;
  KX52xxSimDfuFaultPlan plan(faults);
  ExecuteInitPacket(plan, bootloader, "abcd");
  plan.ControlPoint(bootloader, Create(2, 4));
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

// Without image-size the percentage and the last Execute refer to the size the executed init
// packet names: an 8-byte image in two objects of 4 meets neither at the end of the first
// object, and both at the end of the second.
TEST(SimDfuFaultPlan, FaultsOfTheImageSizeWaitForTheEndTheInitPacketNames) {
  KX52xxSimBootloader bootloader;
  KX52xxSimDfuFaults faults;
  faults.LinkLossAtPercent = 100;
  faults.ExtendedErrorOnLast = 0x0C;
  KX52xxSimDfuFaultPlan plan(faults);
  ExecuteInitPacket(plan, bootloader, "abcdefgh");
  plan.ControlPoint(bootloader, Create(2, 4));
  bootloader.Packet("abcd");
  EXPECT_FALSE(plan.LoseLinkAfterPacket(bootloader, 0));
  EXPECT_EQ(plan.ControlPoint(bootloader, kExecute).Notification.toHex(), QByteArray("600401"));
  EXPECT_TRUE(plan.Armed().LinkLossAtPercent && plan.Armed().ExtendedErrorOnLast);

  plan.ControlPoint(bootloader, Create(2, 4));
  bootloader.Packet("efgh");
  EXPECT_TRUE(plan.LoseLinkAfterPacket(bootloader, 4));
  EXPECT_EQ(plan.ControlPoint(bootloader, kExecute).Notification.toHex(), QByteArray("60040b0c"));
  EXPECT_EQ(bootloader.ExecutedImageSize(), 4u);
  EXPECT_FALSE(plan.Armed().Any());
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
                      TParseCase{"damage-byte=100", ""}, TParseCase{"damage-byte=0100", ""},
                      TParseCase{"damage-byte=-1", "a byte offset of 0 or more"},
                      TParseCase{"image-size=4097", ""},
                      TParseCase{"image-size=0", "a size in bytes of 1 or more"},
                      TParseCase{"lose-everything", "unknown fault; known: link-loss-at"}));

TEST(SimDfuFaultOption, ValuesLandInTheirFaults) {
  KX52xxSimDfuFaults faults;
  QString error;
  for (const char* text :
       {"link-loss-at=40", "link-loss-after-object=2", "link-loss-after-execute=3",
        "extended-error-on-last", "damage-byte=0x64", "image-size=04097"})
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
