// The live monitoring pieces on their own: the pressure average, compass points, LED states,
// alert rows and values, the LED and result panels, the sensor tiles and the alert page.
#include <gtest/gtest.h>

#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QValueAxis>
#include <cmath>
#include <limits>
#include <memory>

#include "KX52xx.AlertList.h"
#include "TGlobals.Paths.h"
#include "TestWait.h"
#include "Vek.Lang.h"
#include "pages/uMonitoring.h"
#include "pages/uPageAlert.h"
#include "pages/uPanelLed.h"
#include "pages/uPanelResult.h"
#include "pages/uPanelSensors.h"

// No value is given until three samples are in. After that each value is the mean of the last
// three as a double: 10, 20 and 31 give 61/3, about 20.33.
TEST(TPressureAverageTest, DrawsNothingForTwoSamplesThenTheMeanOfTheLastThree) {
  TPressureAverage average;
  EXPECT_FALSE(average.Add(10).has_value());
  EXPECT_FALSE(average.Add(20).has_value());
  EXPECT_EQ(average.Size(), 2);
  EXPECT_DOUBLE_EQ(average.Add(31).value(), 61 / 3.0);  // a fractional mean is kept
  EXPECT_DOUBLE_EQ(average.Add(40).value(), 91 / 3.0);  // 20, 31, 40: the 10 dropped out
  // 31, 40 and -90 add up to -19, so negative samples and negative means pass through unchanged.
  EXPECT_DOUBLE_EQ(average.Add(-90).value(), -19 / 3.0);
  EXPECT_EQ(average.Size(), 3);
}

TEST(TPressureAverageTest, ExtremeSamplesWrapAsThirtyTwoBitSumsInsteadOfOverflowing) {
  TPressureAverage average;
  constexpr qint32 top = std::numeric_limits<qint32>::max();
  // Three maximal samples make a sum of 3 × 2147483647, which does not fit in 32 bits.
  average.Add(top);
  average.Add(top);
  // 3 * (2^31 - 1) wraps to 2^31 - 3.
  EXPECT_DOUBLE_EQ(average.Add(top).value(), 2147483645 / 3.0);
}

// A heading in degrees and the compass point expected for it.
class TFormatDirectionTest : public ::testing::TestWithParam<std::pair<int, const char*>> {};

TEST_P(TFormatDirectionTest, GivesTheCompassPoint) {
  EXPECT_EQ(TGlobals::FormatDirection(GetParam().first), QLatin1String(GetParam().second))
      << GetParam().first;
}

// The sectors change at 22, 67, 112, 157, 202, 247, 292 and 337. Values of 360 and above are
// reduced first: 725 gives 5, which is N, and 1000 gives 280, which is W.
INSTANTIATE_TEST_SUITE_P(
    Degrees, TFormatDirectionTest,
    ::testing::Values(std::pair{725, "N"}, std::pair{250, "W"}, std::pair{202, "SW"},
                      std::pair{-30, "N"}, std::pair{0, "N"}, std::pair{21, "N"},
                      std::pair{22, "NE"}, std::pair{66, "NE"}, std::pair{67, "E"},
                      std::pair{111, "E"}, std::pair{112, "SE"}, std::pair{157, "S"},
                      std::pair{201, "S"}, std::pair{246, "SW"}, std::pair{247, "W"},
                      std::pair{292, "NW"}, std::pair{336, "NW"}, std::pair{337, "N"},
                      std::pair{359, "N"}, std::pair{360, "N"}, std::pair{1000, "W"}));

struct TLedCase {
  int Alert;
  TLedState State;
  bool Blink;
  const char* Text;
  // An ARGB value, in which an alpha of 0 means nothing is drawn.
  QRgb Color;
};

class TLedTableTest : public ::testing::TestWithParam<TLedCase> {};

// A device event code becomes a requested LED state, a blink flag and an English text.
// LedStateColor turns that state into its ARGB colour.
TEST_P(TLedTableTest, DeviceEventAsksForItsLedState) {
  const TLedCase& c = GetParam();
  const std::optional<TLedRequest> request = LedRequestOfAlert(static_cast<quint8>(c.Alert));
  ASSERT_TRUE(request.has_value()) << c.Alert;
  EXPECT_EQ(request->State, c.State) << c.Alert;
  EXPECT_EQ(request->Blink, c.Blink) << c.Alert;
  EXPECT_EQ(request->Text, QLatin1String(c.Text)) << c.Alert;
  EXPECT_EQ(LedStateColor(c.State), std::optional<QRgb>(c.Color)) << c.Alert;
}

// From 81 to 90 each colour takes two codes, the first steady and the second blinking. Code 80
// turns the LED off, with a transparent colour and no text.
INSTANTIATE_TEST_SUITE_P(
    Codes, TLedTableTest,
    ::testing::Values(TLedCase{20, ledPurple, true, "Over Breathing", 0xFFB803FE},
                      TLedCase{21, ledRed, true, "Double Breathe", 0xFFF13535},
                      TLedCase{80, ledOff, false, "", 0x00000000},
                      TLedCase{81, ledRed, false, "Sealwise FAIL", 0xFFF13535},
                      TLedCase{82, ledRed, true, "Sealwise FAIL", 0xFFF13535},
                      TLedCase{83, ledYellow, false, "Sealwise", 0xFFFFFF00},
                      TLedCase{84, ledYellow, true, "Waiting Sealwise", 0xFFFFFF00},
                      TLedCase{85, ledGreen, false, "Sealwise PASS", 0xFF7CF42E},
                      TLedCase{86, ledGreen, true, "Sealwise PASS", 0xFF7CF42E},
                      TLedCase{87, ledPurple, false, "Sealwise", 0xFFB803FE},
                      TLedCase{88, ledPurple, true, "Waiting Sealwise", 0xFFB803FE},
                      TLedCase{89, ledBlue, false, "", 0xFF007EF5},
                      TLedCase{90, ledBlue, true, "", 0xFF007EF5}));

TEST(TLedTableTest, OtherCodesLeaveTheLedAloneAndDoNotTouchKeepsTheColour) {
  // Codes outside the table give no request, so the LED keeps its current state.
  for (int code : {0, 17, 18, 19, 22, 32, 36, 79, 91, 255})
    EXPECT_FALSE(LedRequestOfAlert(static_cast<quint8>(code)).has_value()) << code;
  // ledDoNotTouch has no colour, while ledDisable gives a fully transparent white.
  EXPECT_FALSE(LedStateColor(ledDoNotTouch).has_value());
  EXPECT_EQ(LedStateColor(ledDisable), std::optional<QRgb>(0x00FFFFFF));
}

TEST(TAlertRowTest, ImageIndexByAlertCode) {
  // Code 34 shows image 3 and code 35 image 2. The listed alert codes share image 4, and codes not
  // in the table get -1.
  EXPECT_EQ(AlertImageIndex(34), 3);
  EXPECT_EQ(AlertImageIndex(35), 2);
  for (int code : {0, 20, 21, 32, 33, 36, 37, 38, 39, 48, 49, 50, 51})
    EXPECT_EQ(AlertImageIndex(static_cast<quint8>(code)), 4) << code;
  for (int code : {17, 18, 19, 22, 31, 40, 47, 52, 80, 255})
    EXPECT_EQ(AlertImageIndex(static_cast<quint8>(code)), -1) << code;
}

TEST(TAlertRowTest, ValuesAreHundredthsAtBytesOneAndFive) {
  // Byte 0 is skipped. Bytes 1 to 4 and 5 to 8 are big-endian hundredths: 0x09C4 is 2500, giving
  // 25.0, and 0x0FA1 is 4001, giving 40.01.
  const QByteArray data = QByteArray::fromHex("24000009c400000fa1");
  const TAlertValues values = AlertValuesOf(data);
  EXPECT_DOUBLE_EQ(values.Measured, 25.0);
  EXPECT_DOUBLE_EQ(values.Reference, 40.01);
  // Three bytes are too few for either value, so both stay 0.
  const TAlertValues tooShort = AlertValuesOf(QByteArray::fromHex("240000"));
  EXPECT_DOUBLE_EQ(tooShort.Measured, 0);
  EXPECT_DOUBLE_EQ(tooShort.Reference, 0);
  // The largest 32-bit number stays positive.
  EXPECT_DOUBLE_EQ(AlertValuesOf(QByteArray::fromHex("24ffffffff")).Measured, 42949672.95);
}

TEST(TAlertRowTest, DetailShowsCountdownCounterAndState) {
  // The first count is the 30-step timeout. One IncCounter takes the counter from 1 to 2, and one
  // DecTimeLeft takes the time left from 30 to 29.
  TAlertItem item(atTemperatureTooLow, 30, 3, 1, 2);
  item.IncCounter();
  item.DecTimeLeft();
  EXPECT_EQ(AlertDetailText(item),
            QStringLiteral("Timeout: 29/30\nCounter: 2\nWaiting for user cancel..."));
  // The callback runs when the time left reaches zero, and during it the detail reads Executing.
  // Afterwards the detail reads Done.
  item.SetOnAlert([](TAlertItem* AItem) {
    EXPECT_EQ(AlertDetailText(*AItem), QStringLiteral("Timeout: 0/30\nCounter: 2\nExecuting..."));
  });
  // 29 more steps take the time left from 29 to 0.
  for (int i = 0; i < 29; ++i) item.DecTimeLeft();
  EXPECT_EQ(AlertDetailText(item), QStringLiteral("Timeout: 0/30\nCounter: 2\nDone."));
}

// --- the LED panel -------------------------------------------------------------------------

class TLedPanelTest : public ::testing::Test {
 protected:
  // The panel has no parent and is owned by the fixture. Its controls are reached through the
  // panel's accessors.
  TLedPanel Panel{nullptr};
  QRgb Color() const { return Panel.ColorRect()->Color(); }
  QString Text() const { return Panel.LedText()->text(); }
  bool Blinking() const { return Panel.BlinkTimer()->isActive(); }
};

TEST_F(TLedPanelTest, NamedControlsAndAnOffLedAtStart) {
  // These object names are checked because other tests find the controls by name, for example
  // lblLedText in the fit test.
  EXPECT_EQ(Panel.objectName(), QStringLiteral("pnlLed"));
  EXPECT_EQ(Panel.ColorRect()->objectName(), QStringLiteral("rectLedColor"));
  EXPECT_EQ(Panel.LedText()->objectName(), QStringLiteral("lblLedText"));
  EXPECT_EQ(Panel.BlinkTimer()->objectName(), QStringLiteral("tmrLedBlink"));
  EXPECT_NE(Panel.findChild<QWidget*>(QStringLiteral("tabLedInfo")), nullptr);
  EXPECT_EQ(Panel.LastLedState(), ledOff);
  // An alpha of 0 at the start matches ledOff's transparent colour.
  EXPECT_EQ(qAlpha(Color()), 0);
  EXPECT_FALSE(Blinking());
}

TEST_F(TLedPanelTest, SteadyStateColoursShowsAndStopsBlinking) {
  // A blinking request starts the 500 ms blink timer.
  Panel.SetLed(ledRed, true, QStringLiteral("Sealwise FAIL"));
  EXPECT_TRUE(Blinking());
  EXPECT_EQ(Panel.BlinkTimer()->interval(), 500);
  Panel.ColorRect()->setVisible(false);  // caught in the dark half of a blink
  Panel.SetLed(ledGreen, false, QStringLiteral("Sealwise PASS"));
  EXPECT_EQ(Color(), 0xFF7CF42Eu);
  EXPECT_EQ(Text(), QStringLiteral("Sealwise PASS"));
  EXPECT_FALSE(Blinking());
  // A steady request must show the rectangle again. Otherwise it would stay hidden from the half
  // blink it was caught in.
  EXPECT_FALSE(Panel.ColorRect()->isHidden());
  EXPECT_EQ(Panel.LastLedState(), ledGreen);
}

TEST_F(TLedPanelTest, BlinkingShowsAndHidesTheColourEveryHalfSecond) {
  Panel.show();
  // The panel is shown so the timer's toggles can be seen. Each wait allows 3000 ms, against 500
  // ms halves.
  Panel.SetLed(ledPurple, true, QStringLiteral("Waiting Seal Wise"));
  EXPECT_EQ(Color(), 0xFFB803FEu);
  ASSERT_TRUE(WaitUntil([this] { return Panel.ColorRect()->isHidden(); }, 3000));
  EXPECT_TRUE(WaitUntil([this] { return !Panel.ColorRect()->isHidden(); }, 3000));
}

// The guard follows the state last applied, so the device's "LEDs off" works after any other
// state, while the same request again changes nothing (the blinking keeps its rhythm).
TEST_F(TLedPanelTest, OffAfterAnotherStateAppliesAndARepeatedRequestChangesNothing) {
  Panel.SetLed(ledBlue, true, QString());
  Panel.SetLed(ledOff, false, QString());
  EXPECT_EQ(Color(), 0x00000000u);
  EXPECT_FALSE(Blinking());
  EXPECT_EQ(Panel.LastLedState(), ledOff);

  Panel.SetLed(ledYellow, true, QStringLiteral("Waiting Sealwise"));
  // The marker text and the stopped timer reveal whether the repeated request changed anything.
  // Both are expected to survive it.
  Panel.LedText()->setText(QStringLiteral("marker"));
  Panel.BlinkTimer()->stop();
  Panel.SetLed(ledYellow, true, QStringLiteral("Waiting Sealwise"));
  EXPECT_EQ(Text(), QStringLiteral("marker"));
  EXPECT_FALSE(Blinking());
  // The same colour with another text or rhythm is a new request.
  Panel.SetLed(ledYellow, false, QStringLiteral("Sealwise"));
  EXPECT_EQ(Text(), QStringLiteral("Sealwise"));
}

TEST_F(TLedPanelTest, DoNotTouchKeepsColourAndTimerButSetsTheText) {
  Panel.SetLed(ledGreen, true, QStringLiteral("Sealwise PASS"));
  // TGlobals::SetLedState is called directly to pass ledDoNotTouch. The colour and the running
  // timer stay as they were, and only the text is set.
  TGlobals::SetLedState(ledDoNotTouch, false, QStringLiteral("text"), Panel.ColorRect(),
                        Panel.LedText(), Panel.BlinkTimer());
  EXPECT_EQ(Color(), 0xFF7CF42Eu);
  EXPECT_EQ(Text(), QStringLiteral("text"));
  EXPECT_TRUE(Blinking());
  // Without a rectangle or a label nothing is drawn.
  TGlobals::SetLedState(ledRed, false, QStringLiteral("x"), nullptr, Panel.LedText(), nullptr);
  EXPECT_EQ(Text(), QStringLiteral("text"));
}

TEST_F(TLedPanelTest, TextIsTranslatedWhenShownAndAgainWhenTheLanguageChanges) {
  // A global TLng is created for this test with the Deutsch file from the source tree. It is reset
  // at the end so later tests run without it.
  Lng = std::make_unique<TLng>();
  TLang::AddLang(QStringLiteral("Deutsch"),
                 QStringLiteral(SEALWISE_SOURCE_DIR "/translations/Deutsch.lng"));
  TLang::SetLang(QStringLiteral("Deutsch"));
  Panel.SetLed(ledPurple, true, QStringLiteral("Over Breathing"));
  EXPECT_EQ(Text(), QStringLiteral("Zu starke Atmung"));
  // The panel keeps the untranslated text, so ApplyLanguage can translate it again after a
  // language change.
  EXPECT_EQ(Panel.LastLedText(), QStringLiteral("Over Breathing"));
  TLang::SetLang(QStringLiteral("English"));
  // ApplyLanguage runs after the switch to English and turns the shown German back into the stored
  // English text.
  Panel.ApplyLanguage();
  EXPECT_EQ(Text(), QStringLiteral("Over Breathing"));
  Lng.reset();
}

// --- the result panel ----------------------------------------------------------------------

class TResultPanelTest : public ::testing::Test {
 protected:
  TResultPanel Panel{nullptr};
  // The single line series of the chart, through which the points are checked.
  QLineSeries* Series() const { return Panel.Series(); }
};

TEST_F(TResultPanelTest, ChartWithOneThickLineAndOnlyTheLeftAxisLabels) {
  EXPECT_EQ(Panel.objectName(), QStringLiteral("pnlResult"));
  EXPECT_EQ(Panel.ChartView()->objectName(), QStringLiteral("chResult"));
  EXPECT_EQ(Series()->objectName(), QStringLiteral("serResult"));
  EXPECT_EQ(Series()->pen().width(), 3);
  // The curve starts black, and the highlight test later brings it back to ColorChart.
  EXPECT_EQ(Panel.CurveColor(), 0xFF000000u);
  QChart* chart = Panel.ChartView()->chart();
  EXPECT_TRUE(chart->title().isEmpty());
  EXPECT_FALSE(chart->legend()->isVisible());
  ASSERT_EQ(chart->axes(Qt::Horizontal).size(), 1);
  EXPECT_FALSE(chart->axes(Qt::Horizontal).first()->isVisible());
  ASSERT_EQ(chart->axes(Qt::Vertical).size(), 1);
  auto* left = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).first());
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->labelsColor(), QColor(Qt::white));
  EXPECT_FALSE(left->isGridLineVisible());
  EXPECT_EQ(Panel.ChartView()->rubberBand(), QChartView::NoRubberBand);
  EXPECT_TRUE(Panel.findChild<QLabel*>(QStringLiteral("lblSealwiseDebug"))->isHidden());
  EXPECT_TRUE(Panel.SecondButton()->isHidden());
}

TEST_F(TResultPanelTest, CurveScrollsAtTwoHundredPoints) {
  // The window holds 200 points. After that each new point drops the oldest, and x is renumbered 0
  // to 199.
  for (int i = 0; i < 199; ++i) Panel.AddChartPoint(i);
  EXPECT_EQ(Series()->count(), 199);
  Panel.AddChartPoint(199);
  ASSERT_EQ(Series()->count(), 200);
  Panel.AddChartPoint(1000.5);
  ASSERT_EQ(Series()->count(), 200);
  EXPECT_DOUBLE_EQ(Series()->at(0).y(), 1);  // the oldest value dropped out
  EXPECT_DOUBLE_EQ(Series()->at(198).y(), 199);
  EXPECT_DOUBLE_EQ(Series()->at(199).y(), 1000.5);
  for (int i = 0; i < 200; ++i) EXPECT_DOUBLE_EQ(Series()->at(i).x(), i);
  // 300 more points leave the last 200 of them, -100 to -299.
  for (int i = 0; i < 300; ++i) Panel.AddChartPoint(-i);
  EXPECT_EQ(Series()->count(), 200);
  EXPECT_DOUBLE_EQ(Series()->at(0).y(), -100);
  EXPECT_DOUBLE_EQ(Series()->at(199).y(), -299);
}

TEST_F(TResultPanelTest, LeftAxisCoversTheShownValues) {
  for (double value : {-12.5, 30.0, 1234.0}) Panel.AddChartPoint(value);
  auto* left = qobject_cast<QValueAxis*>(Panel.ChartView()->chart()->axes(Qt::Vertical).first());
  EXPECT_LE(left->min(), -12.5);
  EXPECT_GE(left->max(), 1234.0);
  // With 200 equal values every shown point is 7, yet the axis keeps a nonzero span.
  for (int i = 0; i < 200; ++i) Panel.AddChartPoint(7);  // a flat curve still has a range
  EXPECT_LE(left->min(), 7);
  EXPECT_GT(left->max(), 7);
}

TEST_F(TResultPanelTest, AxisTicksFallOnRoundValues) {
  // Ticks every 50 from anchor 0 put the minimum on a multiple of 50. For 101277 that is 101250 or
  // lower.
  for (double value : {101277.0, 101362.0, 101301.0}) Panel.AddChartPoint(value);
  auto* left = qobject_cast<QValueAxis*>(Panel.ChartView()->chart()->axes(Qt::Vertical).first());
  ASSERT_EQ(left->tickType(), QValueAxis::TicksDynamic);
  EXPECT_DOUBLE_EQ(left->tickAnchor(), 0);
  EXPECT_DOUBLE_EQ(left->tickInterval(), 50);
  EXPECT_DOUBLE_EQ(std::fmod(left->min(), left->tickInterval()), 0);
}

TEST_F(TResultPanelTest, TheChartStepsAsideWhileSqueezedAndComesBack) {
  Panel.resize(300, 300);
  Panel.show();
  ProcessEventsFor(50);
  EXPECT_TRUE(Panel.ChartView()->isVisible());
  // A height of 80 is too little for the chart, so it is hidden. Each ProcessEventsFor(50) lets
  // the resize and layout take effect.
  Panel.resize(300, 80);
  ProcessEventsFor(50);
  EXPECT_FALSE(Panel.ChartView()->isVisible());
  Panel.resize(300, 300);
  ProcessEventsFor(50);
  EXPECT_TRUE(Panel.ChartView()->isVisible());
}

TEST_F(TResultPanelTest, ResultHighlightEndsInTheChartColourAndANewCheckKeepsItsColour) {
  // The highlight timer is shortened to 30 ms so the colour returns well within the wait.
  Panel.BreathingColorOffTimer()->setInterval(30);
  Panel.HighlightResult(TCurveColor::Passed);
  EXPECT_EQ(Panel.CurveColor(), 0xFF7CF42Eu);
  ASSERT_TRUE(WaitUntil([this] { return Panel.CurveColor() == TGlobals::ColorChart(); }, 3000));
  EXPECT_FALSE(Panel.BreathingColorOffTimer()->isActive());

  Panel.HighlightResult(TCurveColor::Failed);
  EXPECT_EQ(Panel.CurveColor(), 0xFFF13535u);
  // The check-running colour is set after a red highlight has started its 30 ms timer. The 100 ms
  // wait shows that the timer does not overwrite purple.
  Panel.ShowCheckRunning();
  ProcessEventsFor(100);
  EXPECT_EQ(Panel.CurveColor(), 0xFFB803FEu);
}

TEST_F(TResultPanelTest, TappingTheChartIsReported) {
  QSignalSpy taps(&Panel, &TResultPanel::ChartTapped);
  Panel.resize(300, 200);
  Panel.show();
  QWidget* viewport = Panel.ChartView()->viewport();
  // A press and a release at the same point of the viewport, sent synchronously, make one tap and
  // one ChartTapped signal.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20),
                    viewport->mapToGlobal(QPointF(20, 20)), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(20, 20),
                      viewport->mapToGlobal(QPointF(20, 20)), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &press);
  QCoreApplication::sendEvent(viewport, &release);
  EXPECT_EQ(taps.count(), 1);
}

// --- the sensor tiles ----------------------------------------------------------------------

TEST(TSensorsPanelTest, TilesStartEmptyAndTheVisibleOnesAreCentred) {
  // All four value labels start at "---", and the direction and steps tiles start hidden.
  TSensorsPanel panel(nullptr);
  const char* labels[] = {"lblSensorTemperature", "lblSensorHumidity", "lblSensorDirection",
                          "lblSensorSteps"};
  for (const char* name : labels) {
    auto* label = panel.findChild<QLabel*>(QLatin1String(name));
    ASSERT_NE(label, nullptr) << name;
    EXPECT_EQ(label->text(), QStringLiteral("---"));
  }
  EXPECT_NE(panel.findChild<QWidget*>(QStringLiteral("rectSensorDistance")), nullptr);
  EXPECT_TRUE(panel.Tile(TSensorsPanel::stDirection)->isHidden());
  EXPECT_TRUE(panel.Tile(TSensorsPanel::stSteps)->isHidden());

  panel.resize(301, panel.height());
  panel.show();
  // ArrangeTiles is called only once the layout has given the content a width, so the gaps are
  // measured against the real size.
  ASSERT_TRUE(WaitUntil([&] { return panel.Content()->width() > 0; }));
  panel.ArrangeTiles();
  const QWidget* first = panel.Tile(TSensorsPanel::stTemperature);
  const QWidget* last = panel.Tile(TSensorsPanel::stHumidity);
  const int leftGap = first->x();
  const int rightGap = panel.Content()->width() - (last->x() + last->width());
  // The two visible tiles leave equal gaps, within 2 pixels, and do not overlap.
  EXPECT_NEAR(leftGap, rightGap, 2);
  EXPECT_LT(first->x() + first->width(), last->x());
  EXPECT_EQ(panel.Distance()->width() + (panel.Content()->width() - 4 * 62) / 8, first->x());
}

// --- the alert page ------------------------------------------------------------------------

class TAlertPageTest : public ::testing::Test {
 protected:
  // A 5 ms tick lets a 30-tick timeout expire in about 150 ms, well inside the waits below.
  static constexpr int TickMs = 5;
  // The page at the window's size, shown: a row's height follows the list's width.
  void SetUp() override {
    Page.resize(309, 548);
    Page.show();
    // The wait makes sure the list has its width before rows are added, since a row's height
    // depends on that width.
    ASSERT_TRUE(WaitUntil([this] { return Page.List()->viewport()->width() > 200; }));
    Page.SetAlertList(&Alerts);
  }
  // Alerts is declared after Page and so is destroyed first. Unhooking it here leaves the page
  // without a pointer to a destroyed list.
  void TearDown() override { Page.SetAlertList(nullptr); }

  TAlertPage Page{nullptr};
  TAlertList Alerts{TickMs};
};

TEST_F(TAlertPageTest, AnAlertAddsOneRowWhichARepeatUpdates) {
  Alerts.Add(atTemperatureTooLow, 25, 40);
  ASSERT_EQ(Page.List()->count(), 1);
  EXPECT_EQ(Page.List()->objectName(), QStringLiteral("lvAlerts"));
  QListWidgetItem* row = Page.RowOf(atTemperatureTooLow);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->data(TAlertPage::TagRole).toInt(), 36);
  // Each row is 64 pixels high at this width and cannot be selected.
  EXPECT_EQ(row->sizeHint().height(), 64);
  EXPECT_FALSE(row->flags() & Qt::ItemIsSelectable);
  EXPECT_EQ(Page.RowImage(atTemperatureTooLow), 4);
  EXPECT_EQ(Page.RowText(atTemperatureTooLow), AlertTypeText(atTemperatureTooLow));
  EXPECT_TRUE(Page.RowDetail(atTemperatureTooLow)
                  .startsWith(QStringLiteral("Timeout: 30/30\nCounter: 1\n")));

  // A repeat of the same alert updates its row, raising the counter to 2, instead of adding a row.
  Alerts.Add(atTemperatureTooLow, 26, 40);
  EXPECT_EQ(Page.List()->count(), 1);
  EXPECT_TRUE(Page.RowDetail(atTemperatureTooLow).contains(QStringLiteral("Counter: 2")));
  Alerts.Add(atImpact, 0, 0);
  EXPECT_EQ(Page.List()->count(), 2);
  EXPECT_EQ(Page.RowImage(atImpact), 3);
}

TEST_F(TAlertPageTest, TicksCountDownEveryRowAndAnExpiredAlertGoes) {
  QSignalSpy emptied(&Page, &TAlertPage::Emptied);
  Alerts.Add(atFallProtection, 0, 0);
  // Waiting for "Timeout: 2" shows the countdown has left 30 and is moving through the twenties.
  ASSERT_TRUE(WaitUntil([this] {
    return Page.RowDetail(atFallProtection).startsWith(QStringLiteral("Timeout: 2"));
  }));
  // 30 ticks: the item executes and its row goes.
  ASSERT_TRUE(WaitUntil([this] { return Page.List()->count() == 0; }, 5000));
  EXPECT_EQ(Alerts.Count(), 0);
  // Losing the last row emits Emptied exactly once.
  EXPECT_EQ(emptied.count(), 1);
}

TEST_F(TAlertPageTest, CancellingARowDeletesItsAlertAndTheLastOneEmptiesThePage) {
  QSignalSpy emptied(&Page, &TAlertPage::Emptied);
  Alerts.Add(atHumidityTooHigh, 80, 70);
  Alerts.Add(atStopBreathing, 0, 0);
  // The row's accessory button cancels its alert, which removes both the row and the list entry.
  Page.RowAccessory(atHumidityTooHigh)->click();
  EXPECT_EQ(Page.RowOf(atHumidityTooHigh), nullptr);
  EXPECT_EQ(Alerts.Get(atHumidityTooHigh), nullptr);
  EXPECT_EQ(emptied.count(), 0);
  Page.RowAccessory(atStopBreathing)->click();
  EXPECT_EQ(Page.List()->count(), 0);
  EXPECT_EQ(Alerts.Count(), 0);
  EXPECT_EQ(emptied.count(), 1);
  // A null item is ignored and does not emit Emptied again.
  Page.RemoveAlert(nullptr, true);  // no item: nothing
  EXPECT_EQ(emptied.count(), 1);
}

TEST_F(TAlertPageTest, RowsGoWithTheirListAndTheFrameFlashesWhileActive) {
  Alerts.Add(atImpact, 0, 0);
  // Detaching the list clears its rows and its callback, so an alert added afterwards adds no row.
  Page.SetAlertList(nullptr);
  EXPECT_EQ(Page.List()->count(), 0);
  EXPECT_FALSE(Alerts.OnAlertChanged);  // the old list no longer reaches the page
  Alerts.Add(atFallProtection, 0, 0);
  EXPECT_EQ(Page.List()->count(), 0);

  EXPECT_EQ(Page.StrokeColor(), TAlertPage::StrokeBlack);
  // A red alert alternates the frame between red and black on a 500 ms timer. Turning it off stops
  // the timer.
  Page.SetRedAlert(true);
  EXPECT_EQ(Page.RedAlertTimer()->interval(), 500);
  ASSERT_TRUE(WaitUntil([this] { return Page.StrokeColor() == TAlertPage::StrokeRed; }, 3000));
  ASSERT_TRUE(WaitUntil([this] { return Page.StrokeColor() == TAlertPage::StrokeBlack; }, 3000));
  Page.SetRedAlert(false);
  EXPECT_FALSE(Page.RedAlertTimer()->isActive());
}
