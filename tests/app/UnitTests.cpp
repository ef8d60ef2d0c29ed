// Small helpers of the shell: placeholders, battery pictures, the image module, the command
// line and the page control.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "TGlobals.Shell.h"
#include "TestWait.h"
#include "Vek.Controls.h"
#include "Vek.PageControl.h"
#include "dIcons.h"
#include "uCommandLine.h"
#include "uPortAccess.h"

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

// Each %s takes the next value in order, and inserted text is not searched again: the "%s" inside
// "a%sb" stays, so the template's second %s gets "\n". Placeholders left without a value become
// empty ("x--"), and a text without placeholders comes back unchanged.
TEST(TFillPlaceholdersTest, FillsInOrderAndNeverSearchesInsertedText) {
  EXPECT_EQ(TGlobals::FillPlaceholders(QStringLiteral("Connecting to %s device%s"),
                                       {QStringLiteral("a%sb"), QStringLiteral("\n")}),
            QStringLiteral("Connecting to a%sb device\n"));
  EXPECT_EQ(TGlobals::FillPlaceholders(QStringLiteral("%s-%s-%s"), {QStringLiteral("x")}),
            QStringLiteral("x--"));
  EXPECT_EQ(TGlobals::FillPlaceholders(QStringLiteral("none"), {}), QStringLiteral("none"));
}

// Each parameter is a battery level and the picture index expected for it.
class TBatteryIndexTest : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(TBatteryIndexTest, LevelGivesItsPicture) {
  EXPECT_EQ(TGlobals::BatteryLevelToImageIndex(GetParam().first), GetParam().second);
}

// Levels 0 to 4 give pictures 2 to 6 (level plus 2) and level 5 gives picture 1. The levels 6, 9
// and -1 all give picture 0.
INSTANTIATE_TEST_SUITE_P(Levels, TBatteryIndexTest,
                         ::testing::Values(std::pair{0, 2}, std::pair{1, 3}, std::pair{2, 4},
                                           std::pair{3, 5}, std::pair{4, 6}, std::pair{5, 1},
                                           std::pair{6, 0}, std::pair{9, 0}, std::pair{-1, 0}));

TEST(TImageModuleTest, EveryListHasItsEntriesAndNoneIsBlank) {
  TdmIcons icons;
  // Each list and the exact number of pictures it must hold.
  const std::pair<TIconList, int> lists[] = {
      {TIconList::Panels, 3},     {TIconList::Footer, 4},          {TIconList::License, 2},
      {TIconList::Connectors, 4}, {TIconList::BatteryDefaults, 7}, {TIconList::Battery, 7},
      {TIconList::Sealwise, 5},   {TIconList::Icons, 10}};
  for (const auto& [list, count] : lists) {
    const TImageList& images = icons.List(list);
    ASSERT_EQ(images.Count(), count);
    for (int i = 0; i < count; ++i) {
      const QImage image = images.Image(i);
      // A picture counts as drawn when more than one fiftieth of its pixels have nonzero alpha.
      // For example, a 16x16 picture needs more than 256 / 50 = 5 (integer division) such pixels.
      int painted = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) painted += qAlpha(image.pixel(x, y)) > 0;
      EXPECT_GT(painted, image.width() * image.height() / 50) << int(list) << ":" << i;
    }
  }
  // Indices outside the list give a null bitmap: -1 below it, and 10 just past the ten entries of
  // the Icons list.
  EXPECT_TRUE(icons.ilIcons.Bitmap(-1, QSize(16, 16)).isNull());
  EXPECT_TRUE(icons.ilIcons.Bitmap(10, QSize(16, 16)).isNull());
  // Different pictures for different meanings.
  EXPECT_NE(icons.ilBatteryDefaults.Image(2), icons.ilBatteryDefaults.Image(6));
  EXPECT_NE(icons.ilSealwise.Image(0), icons.ilSealwise.Image(1));
}

// Drawings are rendered on first use: a picture given before that, or a list copied before
// that, must not be lost to the late rendering.
TEST(TImageModuleTest, PicturesGivenOrCopiedBeforeFirstUseAreKept) {
  TdmIcons icons;
  QImage red(8, 8, QImage::Format_ARGB32_Premultiplied);
  red.fill(Qt::red);
  // The picture is set before anything in the list has been used. The checks that follow are the
  // first use, so the late rendering must not overwrite red, whether read back directly or scaled
  // down to 4x4.
  icons.ilIcons.SetImage(TIcon::IconSave, red);
  EXPECT_EQ(icons.ilIcons.Image(TIcon::IconSave), red);
  EXPECT_EQ(icons.ilIcons.Bitmap(TIcon::IconSave, QSize(4, 4)).toImage().pixelColor(1, 1),
            QColor(Qt::red));
  // Each battery picture must be present and equal to the default at the same index.
  ASSERT_EQ(icons.ilBattery.Count(), icons.ilBatteryDefaults.Count());
  for (int i = 0; i < icons.ilBattery.Count(); ++i) {
    EXPECT_FALSE(icons.ilBattery.Image(i).isNull()) << i;
    EXPECT_EQ(icons.ilBattery.Image(i), icons.ilBatteryDefaults.Image(i)) << i;
  }
}

TEST(TImageModuleTest, ControlsFindTheirPicturesOnceTheModuleExists) {
  TGlyph glyph(QStringLiteral("imgTest"), nullptr);
  glyph.resize(24, 24);
  // The picture is chosen while no image module exists, so nothing can be shown yet.
  glyph.SetImage(TIconList::Icons, TIcon::IconLocation);
  EXPECT_TRUE(glyph.Shown().isNull());
  // After the module is created, the same glyph finds its picture without being given it again.
  // Index -1 then clears it.
  dmIcons = std::make_unique<TdmIcons>();
  EXPECT_FALSE(glyph.Shown().isNull());
  glyph.SetImageIndex(-1);
  EXPECT_TRUE(glyph.Shown().isNull());
  // The module is destroyed again so later tests start without it.
  dmIcons.reset();
}

TEST(TCommandLineTest, ReadsTheOptions) {
  QString error;
  // --serial-port is given twice, once in the "=value" form, and both values are kept in order.
  // --connect and --lang keep their values as given.
  const TCommandLine line = TCommandLine::Parse(
      {QStringLiteral("sealwise"), QStringLiteral("--demo"), QStringLiteral("kx5220"),
       QStringLiteral("--serial-port"), QStringLiteral("/dev/pts/4"),
       QStringLiteral("--serial-port=/dev/pts/5"), QStringLiteral("--connect"),
       QStringLiteral("/dev/pts/4"), QStringLiteral("--data-dir"), QStringLiteral("/tmp/d"),
       QStringLiteral("--export-dir"), QStringLiteral("/tmp/e"), QStringLiteral("--screenshots"),
       QStringLiteral("/tmp/s"), QStringLiteral("--lang"), QStringLiteral("de"),
       QStringLiteral("--release-server"), QStringLiteral("https://127.0.0.1:8443")},
      &error);
  EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
  EXPECT_TRUE(line.Demo);
  // The demo model is stored upper-cased: "kx5220" becomes "KX5220".
  EXPECT_EQ(line.DemoModel, QStringLiteral("KX5220"));
  EXPECT_EQ(line.SerialPorts, (QStringList{"/dev/pts/4", "/dev/pts/5"}));
  EXPECT_EQ(line.ConnectKey, QStringLiteral("/dev/pts/4"));
  EXPECT_EQ(line.DataDir, QStringLiteral("/tmp/d"));
  EXPECT_EQ(line.ExportDir, QStringLiteral("/tmp/e"));
  EXPECT_EQ(line.ScreenshotsDir, QStringLiteral("/tmp/s"));
  EXPECT_EQ(line.Language, QStringLiteral("de"));
  EXPECT_EQ(line.ReleaseServer, QStringLiteral("https://127.0.0.1:8443"));
}

struct TLanguageCase {
  const char* Wanted;
  const char* Found;  // empty: not offered
};

class TFindLanguageTest : public ::testing::TestWithParam<TLanguageCase> {};

// A language is named as the settings offer it, in any letter case, or by its code.
TEST_P(TFindLanguageTest, NamesAndCodesFindTheOfferedLanguage) {
  const QStringList offered{QStringLiteral("English"), QStringLiteral("Deutsch"),
                            QString::fromUtf8("Fran\u00E7ais")};
  // FindLanguage returns the offered name that matches, or an empty string when nothing matches.
  EXPECT_EQ(FindLanguage(QString::fromUtf8(GetParam().Wanted), offered),
            QString::fromUtf8(GetParam().Found));
}

// Two-letter codes and full names in any letter case find the offered name. "it", "xx" and an
// empty request find nothing.
INSTANTIATE_TEST_SUITE_P(Languages, TFindLanguageTest,
                         ::testing::Values(TLanguageCase{"de", "Deutsch"},
                                           TLanguageCase{"fr", "Fran\u00E7ais"},
                                           TLanguageCase{"en", "English"},
                                           TLanguageCase{"DEUTSCH", "Deutsch"},
                                           TLanguageCase{"fran\u00E7ais", "Fran\u00E7ais"},
                                           TLanguageCase{"it", ""}, TLanguageCase{"xx", ""},
                                           TLanguageCase{"", ""}));

TEST(TCommandLineTest, DemoDefaultsToTheKx5210AndTakesItsModelAfterAnEqualsSign) {
  QString error;
  // Without a value, --demo means the KX5210. With "=", the model is read from after the sign.
  EXPECT_EQ(TCommandLine::Parse({"sealwise", "--demo"}, &error).DemoModel,
            QStringLiteral("KX5210"));
  EXPECT_EQ(TCommandLine::Parse({"sealwise", "--demo=KX5211"}, &error).DemoModel,
            QStringLiteral("KX5211"));
  EXPECT_TRUE(error.isEmpty());
}

class TBadCommandLineTest : public ::testing::TestWithParam<QStringList> {};

TEST_P(TBadCommandLineTest, IsRefusedWithAMessage) {
  QString error;
  TCommandLine::Parse(GetParam(), &error);
  EXPECT_FALSE(error.isEmpty());
}

// Each line must leave an error message: a bare word, an unknown model, --screenshots given alone,
// a second model, an unknown option, and a release server with an ftp scheme or no scheme.
INSTANTIATE_TEST_SUITE_P(Lines, TBadCommandLineTest,
                         ::testing::Values(QStringList{"sealwise", "KX5210"},
                                           QStringList{"sealwise", "--demo", "KX9"},
                                           QStringList{"sealwise", "--screenshots", "/tmp/s"},
                                           QStringList{"sealwise", "--demo", "KX5210", "KX5211"},
                                           QStringList{"sealwise", "--no-such-option"},
                                           QStringList{"sealwise", "--release-server", "ftp://h"},
                                           QStringList{"sealwise", "--release-server", "h:80"}));

TEST(TPageControlTest, TheActivePageChangesAtOnceAndTheSlideSettlesBothPages) {
  TPageControl pages;
  pages.resize(200, 100);
  QWidget* first = pages.AddPage(QStringLiteral("a"));
  QWidget* second = pages.AddPage(QStringLiteral("b"));
  int changes = 0;
  pages.OnChange = [&] { ++changes; };
  pages.show();
  ASSERT_TRUE(WaitUntil([&] { return pages.isVisible(); }));
  // With a slide, the active page and the change handler are updated at once. The old page stays
  // visible while it slides out and is hidden only afterwards, and the new page ends up filling
  // the contents rectangle.
  pages.SetActivePage(second, TTabTransition::Slide);
  EXPECT_EQ(pages.ActivePage(), second);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(first->isVisible());  // sliding out
  EXPECT_TRUE(WaitUntil([&] { return !first->isVisible(); }, 2000));
  EXPECT_EQ(second->geometry(), pages.contentsRect());
  // A change during a slide ends the slide first.
  pages.SetActivePage(first, TTabTransition::Slide);
  // This call arrives before the slide back to the first page has finished, yet the second page
  // must still settle into place.
  pages.SetActivePage(second, TTabTransition::Slide);
  EXPECT_TRUE(WaitUntil([&] { return !first->isVisible(); }, 2000));
  EXPECT_EQ(second->geometry(), pages.contentsRect());
  // Every SetActivePage call fires the handler once, including the interrupted one: 1 + 2 = 3.
  EXPECT_EQ(changes, 3);
  TGlobals::SwitchTab(second);  // already shown: the change handler runs again
  EXPECT_EQ(changes, 4);
}

TEST(TPortAccessTest, AnUnreadablePortIsAPermissionProblem) {
#ifdef Q_OS_LINUX
  // For root, permission bits do not stop the open, so the check cannot be made.
  if (geteuid() == 0) GTEST_SKIP() << "root may open any port";
  QTemporaryDir folder;
  const QString port = folder.filePath(QStringLiteral("ttyFake"));
  QFile file(port);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // An empty permission set clears every bit, so an ordinary user can no longer open the file that
  // stands in for a port.
  ASSERT_TRUE(file.setPermissions(QFileDevice::Permissions()));
  EXPECT_TRUE(TPortAccess::IsPermissionDenied(port));
  // A path that does not exist is not reported as a permission problem.
  EXPECT_FALSE(TPortAccess::IsPermissionDenied(folder.filePath(QStringLiteral("missing"))));
  EXPECT_TRUE(TPortAccess::PermissionHint().contains(QStringLiteral("dialout")));
#else
  // The permission check is exercised only on Linux.
  GTEST_SKIP();
#endif
}
