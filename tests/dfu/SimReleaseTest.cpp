// The simulator's release server and packages against the application's reader of them: the
// release file, the download and the package round trip.
#include <gtest/gtest.h>

#include <QFile>

#include "KX52xx.DFU.Package.h"
#include "KX52xx.Sim.FirmwarePackage.h"
#include "KX52xx.Sim.ReleaseServer.h"
#include "KX52xx.UpdateInfo.h"

namespace {

class SimReleaseTest : public ::testing::Test {
 protected:
  // Two releases are added. The KX5210 one is built from a 4097-byte simulated package with
  // revision 2.5 and two note lines. The KX5220 one is given field by field, with package bytes
  // the tests never load.
  void SetUp() override {
    ASSERT_TRUE(Server.Start()) << Server.ErrorString().toStdString();
    Package.Revision = QStringLiteral("2.5");
    Package.ImageSize = 4097;
    Server.AddRelease(KX52xxSimReleaseServer::ReleaseOf(
        QStringLiteral("KX5210"), Package,
        {QStringLiteral("Faster seal checks."), QStringLiteral("Clearer alerts.")}));
    Server.AddRelease({KX52xxSimReleaseServer::SectionName(QStringLiteral("KX5220")),
                       QStringLiteral("3"), {QStringLiteral("Only for the KX5220.")},
                       QByteArray("not read"), QStringLiteral("kx5220_3.zip")});
  }
  void TearDown() override {
    // DownloadFirmware chooses the download's path, so the file is removed here when a path was
    // set.
    if (!Downloaded.isEmpty()) QFile::remove(Downloaded);
  }

  KX52xxSimReleaseServer Server;
  KX52xxSimFirmwarePackage Package;
  QString Downloaded;
};

TEST_F(SimReleaseTest, EachDeviceTypeReadsItsOwnSection) {
  const QString file = QString::fromUtf8(Server.ReleaseFile());
  int version = -1, subVersion = -1;
  QString url, notes;
  // Sections are looked up as TNV_ plus the device type. Revision 2.5 splits into version 2 and
  // subversion 5, and each note line ends in CRLF.
  ASSERT_TRUE(TUpdateInfo::ReadReleaseSection(file, QStringLiteral("TNV_KX5210"), version,
                                              subVersion, url, notes));
  EXPECT_EQ(version, 2);
  EXPECT_EQ(subVersion, 5);
  EXPECT_EQ(url, Server.BaseUrl() + QStringLiteral("/static/kx5210_2.5.zip"));
  EXPECT_EQ(notes, QStringLiteral("Faster seal checks.\r\nClearer alerts.\r\n"));
  // Cleared so that the second section's notes are compared on their own.
  notes.clear();
  ASSERT_TRUE(TUpdateInfo::ReadReleaseSection(file, QStringLiteral("TNV_KX5220"), version,
                                              subVersion, url, notes));
  EXPECT_EQ(version, 3);
  EXPECT_EQ(subVersion, 0);
  EXPECT_EQ(notes, QStringLiteral("Only for the KX5220.\r\n"));
  // A device type with no section of its own gives false; revision 3 above gave subversion 0.
  EXPECT_FALSE(TUpdateInfo::ReadReleaseSection(file, QStringLiteral("TNV_KX5211"), version,
                                               subVersion, url, notes));
}

TEST_F(SimReleaseTest, TheCheckFindsTheReleaseAndTheDownloadIsThePackage) {
  int version = -1, subVersion = -1;
  QString url, notes;
  // The check fetches the release file from its URL and reads the same section. The download it
  // points to must load as a package whose image and init packet match the simulated package's.
  ASSERT_TRUE(TUpdateInfo::CheckNewFirmwareVersion(Server.ReleaseFileUrl(),
                                                   QStringLiteral("TNV_KX5210"), version,
                                                   subVersion, url, notes));
  EXPECT_EQ(version, 2);
  EXPECT_EQ(subVersion, 5);
  ASSERT_TRUE(TUpdateInfo::DownloadFirmware(url, Downloaded));
  TDfuPackage package;
  ASSERT_TRUE(package.LoadZipFile(Downloaded));
  EXPECT_EQ(package.BinFile, Package.Image());
  EXPECT_EQ(package.BinFile.size(), 4097);
  EXPECT_EQ(package.DatFile, Package.InitPacket().Encoded());
}

TEST_F(SimReleaseTest, AFileTheServerDoesNotHaveIsNoDownload) {
  // A path the server does not have makes DownloadFirmware return false.
  EXPECT_FALSE(TUpdateInfo::DownloadFirmware(Server.BaseUrl() + QStringLiteral("/static/none.zip"),
                                             Downloaded));
}

}  // namespace
