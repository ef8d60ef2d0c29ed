/*
 * Checks where TGlobals places the data, export, resource and settings paths, and how it reads
 * layout colours and a layout name from colors.ini in the data folder. Each test runs against a
 * temporary home. The fixture points HOME at it and unsets the XDG folders and the data-folder
 * variable, so default folders land inside it, and ScopedEnv restores all of them when the fixture
 * is destroyed. Folder overrides are global, so TearDown clears them before the next test. The
 * tested order is override first, then the environment variable, then the default.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "SettingsTestFiles.h"
#include "TGlobals.Paths.h"

namespace {

// Sets an environment variable for the life of the object (unset when AValue is null).
class ScopedEnv {
 public:
  // The old value and whether the variable was set at all are saved first, so the destructor can
  // tell "unset" from "set to empty".
  ScopedEnv(const char* AName, const QByteArray& AValue)
      : FName(AName), FHad(qEnvironmentVariableIsSet(AName)), FOld(qgetenv(AName)) {
    // Only a null array means unset: QByteArray() is null, while an array built from "" is not.
    if (AValue.isNull())
      qunsetenv(AName);
    else
      qputenv(AName, AValue);
  }
  // Objects in one scope are destroyed in reverse order, so nested changes to the same variable
  // unwind back to the first value.
  ~ScopedEnv() {
    if (FHad)
      qputenv(FName, FOld);
    else
      qunsetenv(FName);
  }
  // A copy would restore the variable a second time.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // The pointer itself is kept; every caller shown passes a string literal, which outlives the
  // object.
  const char* FName;
  bool FHad;
  QByteArray FOld;
};

// A home folder of its own, so default folders are created inside the test's temporary folder.
class PathsTest : public ::testing::Test {
 protected:
  // This runs even when a test fails before clearing its own overrides.
  void TearDown() override {
    TGlobals::SetDataFolderOverride({});
    TGlobals::SetExportFolderOverride({});
  }
  QString Home(const QString& ARelative) const { return FHome.filePath(ARelative); }

  // It is declared before the ScopedEnv members, and members are built in declaration order, so
  // its path exists when FHomeEnv reads it.
  QTemporaryDir FHome;
  ScopedEnv FHomeEnv{"HOME", FHome.path().toLocal8Bit()};
  // Unset so that the user's own settings cannot move the default folders out of the temporary
  // home.
  ScopedEnv FDataHome{"XDG_DATA_HOME", QByteArray()};
  ScopedEnv FConfigHome{"XDG_CONFIG_HOME", QByteArray()};
  ScopedEnv FDataEnv{"SEALWISE_DATA_DIR", QByteArray()};
};

TEST_F(PathsTest, DefaultFoldersAreCreatedUnderTheUsersHome) {
  // Asking for the folder creates it, as the next check shows.
  EXPECT_EQ(TGlobals::GetDataDir(), Home(".local/share/Sealwise"));
  EXPECT_TRUE(QFileInfo(Home(".local/share/Sealwise")).isDir());
  EXPECT_EQ(TGlobals::GetExportDir(), Home("Documents"));
  EXPECT_TRUE(QFileInfo(TGlobals::GetExportDir()).isDir());
}

TEST_F(PathsTest, AppDirIsTheExecutablesFolderWithTrailingSeparator) {
  // The path ends in "/", so a file name can be appended directly.
  EXPECT_EQ(TGlobals::GetAppDir(), QCoreApplication::applicationDirPath() + "/");
}

// Where the agreement text lies in a folder tree around an executable in "bin/", and which
// folder the program then reads its resources from.
struct TResourceCase {
  const char* Name;
  bool BesideProgram;  // bin/License.txt
  bool Installed;      // share/sealwise/License.txt
  // Relative to the temporary home; it ends in "/" like the result.
  const char* Expected;
};

class ResourceDirTest : public PathsTest, public ::testing::WithParamInterface<TResourceCase> {};

TEST_P(ResourceDirTest, TheProgramsFolderWhenItHoldsTheAgreementElseTheInstalledShareFolder) {
  ASSERT_TRUE(QDir().mkpath(Home("bin")));
  ASSERT_TRUE(QDir().mkpath(Home("share/sealwise")));
  if (GetParam().BesideProgram) {
    ASSERT_TRUE(WriteBytes(Home("bin/License.txt"), "beside"));
  }
  if (GetParam().Installed) {
    ASSERT_TRUE(WriteBytes(Home("share/sealwise/License.txt"), "shared"));
  }
  // The program's folder is passed with its trailing "/". The installed copy is the one under
  // share/sealwise next to bin.
  EXPECT_EQ(TGlobals::ResourceDirOf(Home("bin") + "/"), Home(GetParam().Expected));
}

// A License.txt beside the program always wins. The share folder is chosen only when it alone
// holds the file, and with neither the program's folder is kept.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ResourceDirTest,
    ::testing::Values(TResourceCase{"BuildTree", true, false, "bin/"},
                      TResourceCase{"BesideWinsOverInstalled", true, true, "bin/"},
                      TResourceCase{"Installed", false, true, "share/sealwise/"},
                      TResourceCase{"NeitherKeepsTheProgramsFolder", false, false, "bin/"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PathsTest, OverridesWinOverTheEnvironmentWhichWinsOverTheDefault) {
  // Set only for this test; it must beat the default.
  const ScopedEnv env("SEALWISE_DATA_DIR", Home("from-env").toLocal8Bit());
  EXPECT_EQ(TGlobals::GetDataDir(), Home("from-env"));
  // Overrides may name folders that do not exist yet, nested ones included, and the getters create
  // them.
  TGlobals::SetDataFolderOverride(Home("data/nested"));
  TGlobals::SetExportFolderOverride(Home("export"));
  EXPECT_EQ(TGlobals::GetDataDir(), Home("data/nested"));
  EXPECT_EQ(TGlobals::GetExportDir(), Home("export"));
  EXPECT_TRUE(QFileInfo(Home("data/nested")).isDir());
  EXPECT_TRUE(QFileInfo(Home("export")).isDir());
  // Clearing the override with an empty string falls back to the variable, not to the default.
  TGlobals::SetDataFolderOverride({});
  EXPECT_EQ(TGlobals::GetDataDir(), Home("from-env"));
}

TEST_F(PathsTest, ConfigFileIsCreatedEmptyAndAnExistingOneIsKept) {
  TGlobals::SetDataFolderOverride(Home("fresh"));
  // Asking for the path creates an empty settings file in the data folder when none exists.
  const QString path = TGlobals::GetConfigFilePath();
  EXPECT_EQ(path, Home("fresh/Settings.cfg"));
  EXPECT_TRUE(QFileInfo(path).isFile());
  EXPECT_EQ(QFileInfo(path).size(), 0);
  ASSERT_TRUE(WriteBytes(path, "[Language]\nLang=Deutsch\n"));
  // A second request must leave an existing file's bytes untouched.
  EXPECT_EQ(ReadBytes(TGlobals::GetConfigFilePath()), "[Language]\nLang=Deutsch\n");
}

// One colour function, its default and the expected colour for a given colors.ini text.
struct TColorCase {
  const char* Name;
  // A colour getter that takes no arguments; it is called after the file is in place.
  QRgb (*Function)();
  QByteArray Ini;  // null: no file
  // A QRgb, with alpha in the top byte.
  QRgb Expected;
};

class LayoutColorTest : public PathsTest, public ::testing::WithParamInterface<TColorCase> {};

TEST_P(LayoutColorTest, ReadsTheKeyOrFallsBackToTheBuiltInColour) {
  // The home is new for each case, so this data folder starts empty and only this case's
  // colors.ini is read.
  TGlobals::SetDataFolderOverride(Home("layout"));
  if (!GetParam().Ini.isNull()) {
    ASSERT_TRUE(WriteBytes(QDir(TGlobals::GetDataDir()).filePath("colors.ini"), GetParam().Ini));
  }
  EXPECT_EQ(GetParam().Function(), GetParam().Expected);
}

// With no file each getter returns its built-in colour. Values are read as 32-bit integers in "$",
// "0x" or decimal form, and no alpha is added: 16711680 gives 0x00FF0000, and -16777216 gives
// 0xFF000000 as two's complement. The section name matches in any case. A missing key, a key in
// another section, or text that is not an integer such as "#DFDFDF" gives the built-in colour.
INSTANTIATE_TEST_SUITE_P(
    Files, LayoutColorTest,
    ::testing::Values(
        TColorCase{"NoFilePanel", TGlobals::ColorPanelHeader, QByteArray(), 0xFF1E1E1C},
        TColorCase{"NoFileToolBar", TGlobals::ColorToolBar, QByteArray(), 0xFF4A4A4A},
        TColorCase{"NoFileSelect", TGlobals::ColorPageSelect, QByteArray(), 0xFF008BCE},
        TColorCase{"NoFileChart", TGlobals::ColorChart, QByteArray(), 0xFF000000},
        TColorCase{"NoFileText", TGlobals::ColorText, QByteArray(), 0xFFFFFFFF},
        TColorCase{"NoFileChartBackground", TGlobals::ColorChartBackground, QByteArray(),
                   0xFFDFDFDF},
        TColorCase{"Dollar", TGlobals::ColorPanelHeader, "[Colors]\nPanel=$FF102030\n", 0xFF102030},
        TColorCase{"ZeroX", TGlobals::ColorToolBar, "[colors]\ntoolbar=0x80ABCDEF\n", 0x80ABCDEF},
        TColorCase{"Decimal", TGlobals::ColorPageSelect, "[Colors]\nSelect=16711680\n", 0x00FF0000},
        TColorCase{"Negative", TGlobals::ColorPanelHeader, "[Colors]\nPanel=-16777216\n",
                   0xFF000000},
        TColorCase{"MissingKey", TGlobals::ColorChart, "[Colors]\nPanel=$FF102030\n", 0xFF000000},
        TColorCase{"OtherSection", TGlobals::ColorText, "[Layout]\nText=$FF000000\n", 0xFFFFFFFF},
        TColorCase{"NotAnInteger", TGlobals::ColorChartBackground,
                   "[Colors]\nChartBackground=#DFDFDF\n", 0xFFDFDFDF}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PathsTest, LayoutNameIsEmptyWithoutAFileAndFollowsItsChanges) {
  TGlobals::SetDataFolderOverride(Home("layout"));
  EXPECT_TRUE(TGlobals::LayoutName().isEmpty());
  const QString ini = QDir(TGlobals::GetDataDir()).filePath("colors.ini");
  ASSERT_TRUE(WriteBytes(ini, "[Colors]\nName=Night shift\nPanel=$FF102030\n"));
  // The next call sees each change to the file, for the name and for the colours alike.
  EXPECT_EQ(TGlobals::LayoutName(), "Night shift");
  ASSERT_TRUE(WriteBytes(ini, "[Colors]\nPanel=1\n"));
  EXPECT_TRUE(TGlobals::LayoutName().isEmpty());
  // Panel=1 is used as written, so the colour has alpha zero.
  EXPECT_EQ(TGlobals::ColorPanelHeader(), 1u);
}

}  // namespace
