// The Attribute Protocol side of a peripheral that carries its own PDUs: what BlueZ's GATT client
// asks while discovering, the subscription and write paths, and any bytes a central may send.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>

#include "FakeGattServer.h"
#include "KX52xx.Sim.Att.h"
#include "KX52xx.Sim.Bootloader.h"
#include "KX52xx.Sim.DfuPeripheral.h"

namespace {

QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }

class TSimAttServerTest : public ::testing::Test {
 protected:
  QByteArray Ask(const char* hex) { return Att.Answer(Hex(hex)).toHex(); }

  TFakeServer Server;
  KX52xxSimAttServer Att{Server, Server.Name()};
};

TEST_F(TSimAttServerTest, DiscoveryGivesServicesCharacteristicsAndConfigurationAsBluezAsksThem) {
  EXPECT_EQ(Ask("020002"), "03f700");  // the central offers 512, the server takes 247
  EXPECT_EQ(Att.Mtu(), KX52xxSimAttServer::kServerMtu);
  // Primary services, one length per answer: the two 16-bit ones, then the 128-bit one.
  EXPECT_EQ(Ask("100100ffff0028"), "11060100030000180400090059fe");
  EXPECT_EQ(Ask("100a00ffff0028"), "11140a000c00d2f5c3f4a6634f8a1a4c696e009eff06");
  EXPECT_EQ(Ask("100d00ffff0028"), "01100d000a");
  EXPECT_EQ(Ask("060100ffff002859fe"), "0704000900");  // the service found by its UUID
  // The characteristics of the 16-bit service: properties, value handle, 128-bit UUID.
  EXPECT_EQ(Ask("08040009000328"),
            "0915"
            "050018060050eada308883b89f604f15f30100c98e"
            "080004090050eada308883b89f604f15f30200c98e");
  EXPECT_EQ(Ask("0407000700"), "050107000229");  // the control point's configuration
  // One UUID size per answer: the declaration's 16-bit type, without the 128-bit value after it.
  EXPECT_EQ(Ask("0408000900"), "050108000328");
  EXPECT_EQ(Ask("080100ffff002a"),
            "09060300"
            "46616b65");  // the device name by its UUID
}

TEST_F(TSimAttServerTest, ControlPointNotifiesOnlyAfterTheSubscriptionAndUntilANewLink) {
  EXPECT_TRUE(Att.Notification(ShortService, ControlPoint, Hex("600601")).isEmpty());
  EXPECT_EQ(Ask("1207000100"), "13");
  ASSERT_EQ(Server.Subscriptions.size(), 1);
  EXPECT_EQ(Server.Subscriptions.first(), qMakePair(ControlPoint, true));
  EXPECT_EQ(Ask("0a0700"), "0b0100");
  EXPECT_EQ(Ask("12060006"), "13");
  ASSERT_EQ(Server.Writes.size(), 1);
  EXPECT_EQ(Server.Writes.first(), qMakePair(ControlPoint, Hex("06")));
  EXPECT_EQ(Att.Notification(ShortService, ControlPoint, Hex("600601")).toHex(), "1b0600600601");
  // Cut to the MTU of 23: three bytes of header, twenty of value.
  EXPECT_EQ(Att.Notification(ShortService, ControlPoint, QByteArray(30, 'x')).size(), 23);

  Server.WriteStatus = KX52xxSimGatt::kCccdImproperlyConfigured;
  EXPECT_EQ(Ask("12060006"), "01120600fd");  // the server's own status reaches the central

  Att.Reset();
  EXPECT_TRUE(Att.Notification(ShortService, ControlPoint, Hex("600601")).isEmpty());
  EXPECT_EQ(Att.Mtu(), KX52xxSimAttServer::kDefaultMtu);
}

TEST_F(TSimAttServerTest, WriteCommandsReachOnlyCharacteristicsWrittenWithoutResponse) {
  EXPECT_EQ(Ask("520900aabbcc"), "");
  EXPECT_EQ(Ask("520600aabbcc"), "");  // the control point takes requests only: dropped
  EXPECT_EQ(Ask("120900aabbcc"), "0112090003");
  ASSERT_EQ(Server.Writes.size(), 1);
  EXPECT_EQ(Server.Writes.first(), qMakePair(Packet, Hex("aabbcc")));
}

// The real bootloader behind the protocol: a request before the subscription is refused with
// its own status, and its answer arrives as a notification once subscribed.
TEST(SimAttServerBootloaderTest, SelectRequestIsAnsweredByNotificationOnceSubscribed) {
  KX52xxSimBootloader loader;
  KX52xxSimDfuPeripheral bootloader(loader, QStringLiteral("00:AA:01:01:00:02"));
  KX52xxSimAttServer att(bootloader, bootloader.Name());
  bootloader.LinkUp();
  QSignalSpy notified(&bootloader, &KX52xxSimGattServer::Notification);
  EXPECT_EQ(att.Answer(Hex("12060006")).toHex(), "01120600fd");
  EXPECT_EQ(att.Answer(Hex("1207000100")).toHex(), "13");
  EXPECT_EQ(att.Answer(Hex("1206000601")).toHex(), "13");
  if (notified.isEmpty()) {
    ASSERT_TRUE(notified.wait(5000));
  }
  const QByteArray answer = notified.last().at(2).toByteArray();
  EXPECT_EQ(answer.left(3).toHex(), "600601");
  EXPECT_EQ(
      att.Notification(notified.last().at(0).toString(), notified.last().at(1).toString(), answer)
          .left(3)
          .toHex(),
      "1b0600");
}

struct TBadPdu {
  const char* Pdu;
  const char* Answer;  // hex, empty for none
};

class TSimAttBadPduTest : public TSimAttServerTest,
                          public ::testing::WithParamInterface<TBadPdu> {};

TEST_P(TSimAttBadPduTest, AnyBytesGiveTheProtocolsErrorOrNothing) {
  EXPECT_EQ(Ask(GetParam().Pdu), QByteArray(GetParam().Answer));
  EXPECT_TRUE(Server.Writes.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Pdus, TSimAttBadPduTest,
    ::testing::Values(TBadPdu{"", ""},                          // nothing at all
                      TBadPdu{"02", "0102000004"},              // MTU without a value
                      TBadPdu{"040000ffff", "0104000001"},      // range from handle 0
                      TBadPdu{"0405000400", "0104050001"},      // range backwards
                      TBadPdu{"040d00ffff", "01040d000a"},      // past the last handle
                      TBadPdu{"080100ffff00", "0108000004"},    // a 1-byte type
                      TBadPdu{"0a0000", "010a000001"},          // handle 0
                      TBadPdu{"0a6400", "010a640001"},          // no such handle
                      TBadPdu{"0a06", "010a000004"},            // a half handle
                      TBadPdu{"0a0600", "010a060002"},          // not readable
                      TBadPdu{"0a0c00", "0b68656c6c6f"},        // readable
                      TBadPdu{"0c0c000600", "010c0c0007"},      // offset past the end
                      TBadPdu{"0c0c000500", "0d"},              // offset at the end
                      TBadPdu{"100100ffff0328", "0110010010"},  // not a group type
                      TBadPdu{"12070001", "011207000d"},        // a 1-byte configuration
                      TBadPdu{"12030041", "0112030003"},        // the name is read-only
                      TBadPdu{"1206", "0112000004"},            // a write without handle
                      TBadPdu{"160600000041", "0116000006"},    // prepared writes
                      TBadPdu{"1d0600aa", ""},                  // an indication to us
                      TBadPdu{"d20900aabbcc", ""}));            // a signed command

}  // namespace
