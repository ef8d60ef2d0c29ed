// The device model over the real Bluetooth LE link and the simulated radio: the device leaves
// for its bootloader after the firmware-update-mode request and the disconnection, and comes
// back with the new revision once its bootloader activated a verified image.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "BleRig.h"
#include "KX52xx.Sim.FirmwarePackage.h"
#include "TestWait.h"

namespace {

QByteArray LittleEndian(quint32 value) {
  QByteArray bytes;
  for (int shift = 0; shift < 32; shift += 8) bytes.append(char((value >> shift) & 0xFF));
  return bytes;
}

// The package written straight into the bootloader, one object for the init packet and one per
// 4096 bytes of image; the answer to the last Execute. (The transfer over the air is the
// flasher's to test.)
QByteArray Flash(KX52xxSimBootloader& bootloader, const KX52xxSimFirmwarePackage& package) {
  const QByteArray init = package.InitPacket().Encoded();
  bootloader.ControlPoint("\x01\x01" + LittleEndian(quint32(init.size())));
  bootloader.Packet(init);
  bootloader.ControlPoint("\x04");
  const QByteArray image = package.Image();
  QByteArray answer;
  for (qsizetype at = 0; at < image.size(); at += 4096) {
    const QByteArray object = image.mid(at, 4096);
    bootloader.ControlPoint("\x01\x02" + LittleEndian(quint32(object.size())));
    bootloader.Packet(object);
    answer = bootloader.ControlPoint("\x04");
  }
  return answer;
}

TEST(BleDfuSwitch, TheDeviceLeavesForItsBootloaderAndComesBackWithTheNewRevision) {
  KX52xxSimBleOptions options;
  options.Device.FirmwareRev = QStringLiteral("2.4");
  TBleRig rig(options);
  ASSERT_TRUE(rig.Start()) << qPrintable(rig.ErrorString());
  ASSERT_TRUE(rig.Connect());
  ASSERT_TRUE(rig.WaitForConnectionSequence());
  EXPECT_EQ(rig.Model().FirmwareRev(), QStringLiteral("2.4"));
  KX52xxSimBleSession& session = *rig.Session();
  QSignalSpy entered(&session, &KX52xxSimBleSession::BootloaderEntered);
  QSignalSpy back(&session, &KX52xxSimBleSession::NormalModeBack);

  rig.Model().AskDFUMode();
  ASSERT_TRUE(WaitUntil([&] { return session.Device().InDfuMode(); }));
  EXPECT_FALSE(session.InBootloader());  // not while the central holds the link
  const int disconnectedBefore = rig.Disconnected;
  rig.Model().Disconnect();
  ASSERT_TRUE(entered.wait(5000));
  EXPECT_EQ(entered.at(0).at(0).toString(), QStringLiteral("D4:52:10:5E:A1:02"));
  EXPECT_GT(rig.Disconnected, disconnectedBefore);

  KX52xxSimFirmwarePackage package;
  package.Revision = QStringLiteral("2.5");
  package.ImageSize = 9000;
  EXPECT_EQ(Flash(session.Bootloader(), package).toHex(), QByteArray("600401"));
  ASSERT_TRUE(back.wait(5000));

  ASSERT_TRUE(rig.Connect());
  EXPECT_TRUE(WaitUntil([&] { return rig.Model().FirmwareRev() == QStringLiteral("2.5"); },
                        20000))
      << qPrintable(rig.Model().FirmwareRev());
}

}  // namespace
