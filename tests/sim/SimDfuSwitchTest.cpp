// A device's firmware update over the air, against a scripted central: the switch into the
// bootloader after the firmware-update-mode request, the transfer, and the restart with the
// new revision (or, with a bad image, staying in the bootloader).
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <map>
#include <ostream>

#include "AirClient.h"
#include "KX52xx.Sim.BleSession.h"
#include "KX52xx.Sim.FirmwarePackage.h"

namespace {

// BootloaderAddress is DeviceAddress with its last byte raised by one and no carry, FF becoming
// 00, as BootloaderAddressOf is tested to do below.
const QString DfuService = QStringLiteral("0000FE59-0000-1000-8000-00805F9B34FB");
const QString ControlPoint = QStringLiteral("8EC90001-F315-4F60-9FB8-838830DAEA50");
const QString Packet = QStringLiteral("8EC90002-F315-4F60-9FB8-838830DAEA50");
const QString DeviceService = QStringLiteral("06FF9E00-0305-2000-8181-1D7A1C6A6706");
const QString CommandChannel = QStringLiteral("06FF9E31-0305-2000-8181-1D7A1C6A6706");
const QString DeviceInformation = QStringLiteral("0000180A-0000-1000-8000-00805F9B34FB");
const QString FirmwareRevision = QStringLiteral("00002A26-0000-1000-8000-00805F9B34FB");
const QString DeviceAddress = QStringLiteral("D4:52:10:5E:A1:FF");
const QString BootloaderAddress = QStringLiteral("D4:52:10:5E:A1:00");

// Four bytes, least significant first, as upper-case hex, the form the bootloader's answers are
// compared in. For example, 4096 gives 00100000.
QByteArray LittleEndianHex(quint32 value) {
  QByteArray bytes;
  for (int shift = 0; shift < 32; shift += 8) bytes.append(char((value >> shift) & 0xFF));
  return bytes.toHex().toUpper();
}

// The scripted central: takes the air's messages of each kind in the order they come.
class TScriptedCentral {
 public:
  explicit TScriptedCentral(const QString& socket) : FClient(socket) {}
  bool IsConnected() const { return FClient.IsConnected(); }
  void Send(const QJsonObject& message) { FClient.Send(message); }
  QJsonObject Next(const QString& op, int timeoutMs = 5000) {
    // FTaken remembers how many messages of each op were already consumed, so Next waits for the
    // following one rather than returning an old one again.
    return FClient.Await(op, ++FTaken[op], timeoutMs);
  }
  // Whether address advertised with this name after the advert count given.
  bool AdvertisesLater(const QString& address, const QString& name, size_t after,
                       int timeoutMs = 5000) {
    return WaitUntil([&] { return Seen(address, name, after); }, timeoutMs);
  }
  // Only adverts at index after or later count. A caller passes the count taken before an event to
  // ignore earlier rounds.
  bool Seen(const QString& address, const QString& name, size_t after) const {
    const std::vector<QJsonObject> adverts = FClient.Messages(QStringLiteral("advert"));
    for (size_t i = after; i < adverts.size(); ++i)
      if (adverts[i].value("address").toString() == address &&
          adverts[i].value("name").toString() == name)
        return true;
    return false;
  }
  size_t Adverts() const { return FClient.Messages(QStringLiteral("advert")).size(); }
  std::vector<QJsonObject> Messages(const QString& op) const { return FClient.Messages(op); }

  bool Connect(const QString& address) {
    Send(Msg({{"op", "connect"}, {"address", address}}));
    // True only if the next "connected" message names this address.
    return Next(QStringLiteral("connected")).value("address").toString() == address;
  }
  int Subscribe(const QString& address, const QString& service, const QString& characteristic) {
    Send(Msg({{"op", "notify"}, {"address", address}, {"service", service},
              {"characteristic", characteristic}, {"on", true}, {"id", ++FId}}));
    return Next(QStringLiteral("notifying")).value("status").toInt(-1);
  }
  void Write(const QString& address, const QString& service, const QString& characteristic,
             const QByteArray& bytes, bool response) {
    Send(Msg({{"op", "write"}, {"address", address}, {"service", service},
              {"characteristic", characteristic},
              {"data", QString::fromLatin1(bytes.toHex().toUpper())}, {"response", response},
              {"id", ++FId}}));
    // A write with response waits for its "written" message so the next request does not overtake
    // it.
    if (response) Next(QStringLiteral("written"));
  }
  QString Read(const QString& address, const QString& service, const QString& characteristic) {
    Send(Msg({{"op", "read"}, {"address", address}, {"service", service},
              {"characteristic", characteristic}, {"id", ++FId}}));
    // The data comes back as hex and is turned into text, as a revision string.
    return QString::fromLatin1(
        QByteArray::fromHex(Next(QStringLiteral("read")).value("data").toString().toLatin1()));
  }

  // A control-point request to the bootloader and its answer notification (hex).
  QString Control(const QByteArray& request) {
    Write(BootloaderAddress, DfuService, ControlPoint, request, true);
    return Next(QStringLiteral("notification")).value("data").toString();
  }
  void SendObject(const QByteArray& bytes) {
    // Sent as 20-byte writes without response, the last one shorter.
    for (qsizetype at = 0; at < bytes.size(); at += 20)
      Write(BootloaderAddress, DfuService, Packet, bytes.mid(at, 20), false);
  }
  // The whole transfer of an init packet and an image, as the published protocol runs it; the
  // answer to the last Execute, or the first answer that was not a success.
  QString Transfer(const QByteArray& init, const QByteArray& image) {
    // Returns "cccd" if notifications on the control point cannot be turned on.
    if (Subscribe(BootloaderAddress, DfuService, ControlPoint) != 0) return QStringLiteral("cccd");
    // Creates the init object with its size little-endian, and returns any answer other than
    // success at once.
    if (const QString a = Control("\x01\x01" + QByteArray::fromHex(LittleEndianHex(init.size())));
        a != QStringLiteral("600101"))
      return a;
    SendObject(init);
    if (const QString a = Control("\x04"); a != QStringLiteral("600401")) return a;
    QString answer;
    // Objects of 4096 bytes each; for example, a 5000-byte image goes as 4096 then 904.
    for (qsizetype at = 0; at < image.size(); at += 4096) {
      const QByteArray object = image.mid(at, 4096);
      if (const QString a =
              Control("\x01\x02" + QByteArray::fromHex(LittleEndianHex(object.size())));
          a != QStringLiteral("600101"))
        return a;
      SendObject(object);
      // The checksum answer must report the offset and CRC-32 of all image bytes sent so far, not
      // just this object. After the second object of 5000, that is offset 5000 and the CRC of the
      // whole image.
      const QString expected = QStringLiteral("600301") +
                               LittleEndianHex(quint32(at + object.size())) +
                               LittleEndianHex(KX52xxSimBootloader::Crc32(image.left(at + object.size())));
      if (const QString a = Control("\x03"); a != expected) return a;
      answer = Control("\x04");
      if (answer != QStringLiteral("600401")) return answer;
    }
    // The answer to the last Execute, or empty for an empty image.
    return answer;
  }

 private:
  TAirClient FClient;
  std::map<QString, size_t> FTaken;
  int FId = 0;
};

class SimDfuSwitchTest : public ::testing::Test {
 protected:
  // The device starts at revision 2.4 and the package carries 2.5 with a 5000-byte image, so a
  // finished update shows as the revision changing.
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    Options.Address = DeviceAddress;
    Options.Device.FirmwareRev = QStringLiteral("2.4");
    Package.Revision = QStringLiteral("2.5");
    Package.ImageSize = 5000;
  }
  void Start() {
    Session = std::make_unique<KX52xxSimBleSession>(Options);
    ASSERT_TRUE(Session->Start(Dir.filePath(QStringLiteral("air"))));
    Central = std::make_unique<TScriptedCentral>(Session->SocketPath());
    ASSERT_TRUE(Central->IsConnected());
    // Scanning starts at once so every advert from then on is recorded.
    Central->Send(Msg({{"op", "scan"}, {"on", true}}));
  }
  // The firmware-update-mode request over the command channel, answered; then the central lets go.
  void AskDfuModeAndDisconnect() {
    ASSERT_TRUE(Central->Connect(DeviceAddress));
    ASSERT_EQ(Central->Subscribe(DeviceAddress, DeviceService, CommandChannel), 0);
    Central->Write(DeviceAddress, DeviceService, CommandChannel, QByteArray::fromHex("AAF20004"),
                   true);
    // The request is answered and the device is marked as in DFU mode. The bootloader is not
    // entered while the central is still linked.
    EXPECT_EQ(Central->Next(QStringLiteral("notification")).value("data").toString(),
              QStringLiteral("AAF2000501"));
    EXPECT_TRUE(Session->Device().InDfuMode());
    EXPECT_FALSE(Session->InBootloader());
    Central->Send(Msg({{"op", "disconnect"}, {"address", DeviceAddress}}));
    // The central ends the link itself, so the reason is "local".
    ASSERT_EQ(Central->Next(QStringLiteral("disconnected")).value("reason").toString(),
              QStringLiteral("local"));
  }

  QTemporaryDir Dir;
  KX52xxSimBleOptions Options;
  KX52xxSimFirmwarePackage Package;
  std::unique_ptr<KX52xxSimBleSession> Session;
  std::unique_ptr<TScriptedCentral> Central;
};

TEST_F(SimDfuSwitchTest, AfterTheModeRequestAndTheDisconnectionTheBootloaderAppears) {
  Start();
  QSignalSpy entered(Session.get(), &KX52xxSimBleSession::BootloaderEntered);
  AskDfuModeAndDisconnect();
  ASSERT_TRUE(entered.wait(5000));
  EXPECT_EQ(entered.at(0).at(0).toString(), BootloaderAddress);
  EXPECT_TRUE(Session->InBootloader());
  const size_t from = Central->Adverts();
  EXPECT_TRUE(Central->AdvertisesLater(BootloaderAddress, QStringLiteral("Dfu_KX5xxx"), from));
  // Three more advertising rounds: the device itself is off the air.
  ASSERT_TRUE(WaitUntil([&] { return Central->Adverts() >= from + 3; }));
  // Three rounds after the bootloader appears without the device's name show that the device
  // stopped advertising.
  EXPECT_FALSE(Central->Seen(DeviceAddress, QStringLiteral("KX5210_SIM"), from));
  // Connecting to the device's address now fails because only the bootloader is on the air.
  Central->Send(Msg({{"op", "connect"}, {"address", DeviceAddress}}));
  EXPECT_EQ(Central->Next(QStringLiteral("disconnected")).value("reason").toString(),
            QStringLiteral("failed"));
}

TEST_F(SimDfuSwitchTest, WithoutTheModeRequestADisconnectionChangesNothing) {
  Start();
  ASSERT_TRUE(Central->Connect(DeviceAddress));
  Central->Send(Msg({{"op", "disconnect"}, {"address", DeviceAddress}}));
  ASSERT_FALSE(Central->Next(QStringLiteral("disconnected")).isEmpty());
  const size_t from = Central->Adverts();
  // Four rounds still advertising the device, and no bootloader advert at any point since the
  // start.
  ASSERT_TRUE(WaitUntil([&] { return Central->Adverts() >= from + 4; }));
  EXPECT_TRUE(Central->Seen(DeviceAddress, QStringLiteral("KX5210_SIM"), from));
  EXPECT_FALSE(Central->Seen(BootloaderAddress, QStringLiteral("Dfu_KX5xxx"), 0));
  EXPECT_FALSE(Session->InBootloader());
}

// The whole update: the device comes back under its own address with the image's revision, in
// its Device Information and in its answer to the revision command (what USB carries). A host
// serving the peripherals on a real stack follows which one is shown when, and logs the image
// the bootloader activated.
TEST_F(SimDfuSwitchTest, AVerifiedImageRestartsTheDeviceWithTheNewRevision) {
  Start();
  QSignalSpy entered(Session.get(), &KX52xxSimBleSession::BootloaderEntered);
  QSignalSpy back(Session.get(), &KX52xxSimBleSession::NormalModeBack);
  QSignalSpy activated(Session.get(), &KX52xxSimBleSession::ImageActivated);
  QStringList shown;
  // Shown and hidden signals are recorded with + and - prefixes so their order can be checked.
  QObject::connect(Session.get(), &KX52xxSimBleSession::PeripheralShown,
                   [&](KX52xxSimGattServer* p) { shown << QStringLiteral("+") + p->Name(); });
  QObject::connect(Session.get(), &KX52xxSimBleSession::PeripheralHidden,
                   [&](KX52xxSimGattServer* p) { shown << QStringLiteral("-") + p->Name(); });
  AskDfuModeAndDisconnect();
  ASSERT_TRUE(entered.wait(5000));
  ASSERT_TRUE(Central->Connect(BootloaderAddress));
  EXPECT_EQ(Central->Transfer(Package.InitPacket().Encoded(), Package.Image()),
            QStringLiteral("600401"));
  // The bootloader ends the link itself after the final Execute, reported as "remote".
  EXPECT_EQ(Central->Next(QStringLiteral("disconnected")).value("reason").toString(),
            QStringLiteral("remote"));
  ASSERT_TRUE(back.wait(5000));
  EXPECT_EQ(back.at(0).at(0).toString(), QStringLiteral("2.5"));
  ASSERT_EQ(activated.count(), 1);
  EXPECT_EQ(activated.at(0).at(0).toByteArray(), Package.Image());
  // The device is hidden before the bootloader is shown, and the bootloader is hidden before the
  // device returns, so the two are never on the air together.
  EXPECT_EQ(shown, QStringList({"-KX5210_SIM", "+Dfu_KX5xxx", "-Dfu_KX5xxx", "+KX5210_SIM"}));
  EXPECT_FALSE(Session->InBootloader());
  EXPECT_FALSE(Session->Device().InDfuMode());
  const size_t from = Central->Adverts();
  ASSERT_TRUE(Central->AdvertisesLater(DeviceAddress, QStringLiteral("KX5210_SIM"), from));
  ASSERT_TRUE(WaitUntil([&] { return Central->Adverts() >= from + 3; }));
  EXPECT_FALSE(Central->Seen(BootloaderAddress, QStringLiteral("Dfu_KX5xxx"), from));
  ASSERT_TRUE(Central->Connect(DeviceAddress));
  EXPECT_EQ(Central->Read(DeviceAddress, DeviceInformation, FirmwareRevision),
            QStringLiteral("2.5"));
  // The revision command answers from the same device state that was updated.
  const auto answers = Session->Device().HandleCommand(5, {});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers.front().Payload, QByteArray("2.5"));
  // The next update starts with an empty bootloader.
  EXPECT_FALSE(Session->Bootloader().InitPacketValid());
}

TEST_F(SimDfuSwitchTest, AnImageThatFailsItsCheckLeavesTheDeviceInItsBootloader) {
  Options.StartInBootloader = true;
  // The session begins straight in the bootloader. The changed hash makes the image fail its check
  // at the last Execute, whose answer Transfer returns.
  Start();
  QSignalSpy back(Session.get(), &KX52xxSimBleSession::NormalModeBack);
  QSignalSpy activated(Session.get(), &KX52xxSimBleSession::ImageActivated);
  QSignalSpy hidden(Session.get(), &KX52xxSimBleSession::PeripheralHidden);
  ASSERT_TRUE(Central->Connect(BootloaderAddress));
  KX52xxSimInitPacket wrong = Package.InitPacket();
  wrong.Hash = KX52xxSimInitPacket::Sha256("another image");
  EXPECT_EQ(Central->Transfer(wrong.Encoded(), Package.Image()), QStringLiteral("60040B0A"));
  // Still linked and still the bootloader: it answers, and the device never came back.
  EXPECT_EQ(Central->Control("\x06\x02"), QStringLiteral("600601") + LittleEndianHex(4096) +
                                              LittleEndianHex(0) + LittleEndianHex(0));
  // Waits past the boot time plus a margin, so any restart that had been scheduled would have
  // shown.
  ProcessEventsFor(Options.BootMs + 200);
  EXPECT_EQ(back.count(), 0);
  EXPECT_EQ(activated.count(), 0);
  EXPECT_EQ(hidden.count(), 0);
  EXPECT_TRUE(Session->InBootloader());
  EXPECT_TRUE(Central->Messages(QStringLiteral("disconnected")).empty());
  // The device keeps its old revision.
  EXPECT_EQ(Session->Device().Config().FirmwareRev, QStringLiteral("2.4"));
}

// The demonstration's cable device is switched directly; a central linked over the air loses
// its link as the device restarts.
TEST_F(SimDfuSwitchTest, EnterBootloaderSwitchesADeviceReachedAnotherWay) {
  Start();
  QSignalSpy entered(Session.get(), &KX52xxSimBleSession::BootloaderEntered);
  ASSERT_TRUE(Central->Connect(DeviceAddress));
  // Switches without a mode request or a disconnection from the central. The central's link is
  // dropped with the reason "remote".
  Session->EnterBootloader();
  const QJsonObject gone = Central->Next(QStringLiteral("disconnected"));
  EXPECT_EQ(gone.value("address").toString(), DeviceAddress);
  EXPECT_EQ(gone.value("reason").toString(), QStringLiteral("remote"));
  ASSERT_TRUE(entered.wait(5000));
  Session->EnterBootloader();  // already there: nothing happens
  ProcessEventsFor(Options.BootMs + 100);
  // The second call raised no further BootloaderEntered.
  EXPECT_EQ(entered.count(), 1);
  EXPECT_TRUE(Central->AdvertisesLater(BootloaderAddress, QStringLiteral("Dfu_KX5xxx"), 0));
}

// What an interrupted transfer left stays across links while the device is in its bootloader.
TEST_F(SimDfuSwitchTest, ALostLinkKeepsWhatTheBootloaderHolds) {
  Options.StartInBootloader = true;
  Start();
  ASSERT_TRUE(Central->Connect(BootloaderAddress));
  ASSERT_EQ(Central->Subscribe(BootloaderAddress, DfuService, ControlPoint), 0);
  const QByteArray init = Package.InitPacket().Encoded();
  ASSERT_EQ(Central->Control("\x01\x01" + QByteArray::fromHex(LittleEndianHex(init.size()))),
            QStringLiteral("600101"));
  Central->SendObject(init);
  ASSERT_EQ(Central->Control("\x04"), QStringLiteral("600401"));
  // The link is lost after the init packet was executed, yet the session stays in the bootloader
  // and still holds a valid init packet.
  Session->Air().LoseLinks();
  ASSERT_EQ(Central->Next(QStringLiteral("disconnected")).value("reason").toString(),
            QStringLiteral("link loss"));
  EXPECT_TRUE(Session->InBootloader());
  EXPECT_TRUE(Session->Bootloader().InitPacketValid());
}

// A caller serving the peripherals itself starts the session without the air: it is told the
// peripheral to serve first.
class SimSessionBegin : public ::testing::TestWithParam<bool> {};

// Begin without the air emits PeripheralShown once, for the device or for its DFU peripheral
// depending on StartInBootloader.
TEST_P(SimSessionBegin, ShowsTheDeviceOrItsBootloader) {
  KX52xxSimBleOptions options;
  options.StartInBootloader = GetParam();
  KX52xxSimBleSession session(options);
  QList<KX52xxSimGattServer*> shown;
  QObject::connect(&session, &KX52xxSimBleSession::PeripheralShown,
                   [&](KX52xxSimGattServer* p) { shown << p; });
  session.Begin();
  KX52xxSimGattServer* first = &session.Peripheral();
  if (GetParam()) first = &session.DfuPeripheral();
  EXPECT_EQ(shown, QList<KX52xxSimGattServer*>{first});
  EXPECT_EQ(session.InBootloader(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(SimDfu, SimSessionBegin, ::testing::Bool());

struct TAddressCase {
  const char* Device;
  const char* Bootloader;
};

void PrintTo(const TAddressCase& addressCase, std::ostream* out) { *out << addressCase.Device; }

class SimBootloaderAddress : public ::testing::TestWithParam<TAddressCase> {};

// Only the last byte changes: FF wraps to 00 with no carry into the byte before, and an address
// whose last byte is not hex comes back unchanged.
TEST_P(SimBootloaderAddress, IsTheLastBytePlusOneWithoutCarry) {
  EXPECT_EQ(KX52xxSimBleSession::BootloaderAddressOf(QString::fromLatin1(GetParam().Device)),
            QString::fromLatin1(GetParam().Bootloader));
}

INSTANTIATE_TEST_SUITE_P(
    SimDfu, SimBootloaderAddress,
    ::testing::Values(TAddressCase{"D4:52:10:5E:A1:01", "D4:52:10:5E:A1:02"},
                      TAddressCase{"D4:52:10:5E:A1:3A", "D4:52:10:5E:A1:3B"},
                      TAddressCase{"D4:52:10:5E:A1:FF", "D4:52:10:5E:A1:00"},
                      TAddressCase{"D4:52:10:5E:FF:FF", "D4:52:10:5E:FF:00"},
                      TAddressCase{"D4:52:10:5E:A1:0F", "D4:52:10:5E:A1:10"},
                      TAddressCase{"D4:52:10:5E:A1:ZZ", "D4:52:10:5E:A1:ZZ"}));

}  // namespace
