// Long texts in every shipped language: each label and button that holds one shows it whole in
// the fixed-size window, so a new translation that does not fit fails here.
#include <QAbstractScrollArea>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <tuple>

#include "KX52xx.Data.Types.h"
#include "ShellFixture.h"
#include "TGlobals.Codecs.h"
#include "pages/uPageConnecting.h"
#include "pages/uPageLicense.h"
#include "pages/uPanelUsers.h"

namespace {

// Where a control lives, and so what brings it on screen.
enum class TScreen { Connecting, License, Dashboard, Alert };

struct TFitCase {
  const char* Name;
  TScreen Screen;
  // The control's object name, or (for controls made at run time) the English text it shows.
  const char* Control;
  bool ByText = false;
};

void PrintTo(const TFitCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

const TFitCase FitCases[] = {
    {"Warning", TScreen::Connecting, "lblWarning1"},
    {"Disclaimer", TScreen::Connecting, "lblWarning2"},
    {"DevicesCaption", TScreen::Connecting, "lblConnecting"},
    {"AcceptLicense", TScreen::License, "btnLicenseAccept"},
    {"DeclineLicense", TScreen::License, "btnLicenseCancel"},
    {"ChooseUser", TScreen::Dashboard, "lblUsers"},
    {"LedText", TScreen::Dashboard, "lblLedText"},
    {"AlertName", TScreen::Alert, "AQI Ethanol Too High", true},
    {"AlertDetail", TScreen::Alert, "Waiting for user cancel...", true},
};

constexpr quint8 LongestAlert = atAQIEthanolTooHigh;

// The widget at a point of the window, as a tap would find it.
bool Reaches(QWidget* AWindow, QWidget* AControl, const QPoint& AAt) {
  const QWidget* hit = AWindow->childAt(AControl->mapTo(AWindow, AAt));
  return hit == AControl || AControl->isAncestorOf(hit);
}

// Big enough for its text, not cut by a parent (a scrolled area may hold more than it shows:
// the user scrolls to it), and not covered by another control.
::testing::AssertionResult ShowsWholeText(QWidget* AWindow, QWidget* AControl) {
  if (!AControl->isVisible()) return ::testing::AssertionFailure() << "not shown";
  QSize needed = AControl->sizeHint();
  if (auto* label = qobject_cast<QLabel*>(AControl); label && label->wordWrap())
    needed = QSize(0, label->heightForWidth(label->width()));
  if (AControl->width() < needed.width() || AControl->height() < needed.height())
    return ::testing::AssertionFailure() << "size " << AControl->width() << "x"
                                         << AControl->height() << " needs " << needed.width()
                                         << "x" << needed.height();
  QRect visible = AControl->rect();
  for (QWidget* child = AControl; !child->isWindow(); child = child->parentWidget()) {
    QWidget* parent = child->parentWidget();
    const QPoint offset = AControl->mapTo(parent, QPoint(0, 0));
    auto* scrolled = qobject_cast<QAbstractScrollArea*>(parent->parentWidget());
    if (scrolled != nullptr && scrolled->viewport() == parent) {
      visible &= parent->rect().translated(-offset);
      break;
    }
    if (!parent->rect().contains(QRect(offset, AControl->size())))
      return ::testing::AssertionFailure() << "cut by " << qPrintable(parent->objectName());
  }
  for (const QPoint corner : {visible.topLeft(), visible.topRight(), visible.bottomLeft(),
                              visible.bottomRight(), visible.center()}) {
    if (!Reaches(AWindow, AControl, corner))
      return ::testing::AssertionFailure() << "covered at " << corner.x() << "," << corner.y();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

class TFitTest : public TShellTest,
                 public ::testing::WithParamInterface<std::tuple<const char*, TFitCase>> {
 protected:
  void SetUp() override {
    TShellTest::SetUp();
    Configuration->SetLanguage(QString::fromUtf8(std::get<0>(GetParam())));
  }

  void ShowScreen(TScreen AScreen) {
    StartAndSettle();
    ASSERT_EQ(Window->width(), 309);
    ASSERT_EQ(Window->height(), 548);
    switch (AScreen) {
      case TScreen::Connecting:
        break;
      case TScreen::License:
        Window->DisplayLicense();
        break;
      case TScreen::Dashboard:
        ConnectUsb(QStringLiteral("KX5210_A"));
        Usb().Answer(255, QByteArray(1, static_cast<char>(atLEDRedBlinking)));
        break;
      case TScreen::Alert: {
        ConnectUsb(QStringLiteral("KX5220_A"));
        QByteArray alert(1, static_cast<char>(LongestAlert));
        alert += TGlobals::UInt32_ToData(2550) + TGlobals::UInt32_ToData(4000);
        Usb().Answer(255, alert);
        break;
      }
    }
    QApplication::processEvents();  // the layout settles
  }

  QWidget* Control(const TFitCase& ACase) const {
    if (!ACase.ByText) return Find<QWidget>(ACase.Control);
    const QString text = TranslateText(QString::fromUtf8(ACase.Control));
    for (QLabel* label : Window->findChildren<QLabel*>())
      if (label->isVisible() && label->text().contains(text)) return label;
    return nullptr;
  }
};

TEST_P(TFitTest, TheWholeTextIsShown) {
  const TFitCase& c = std::get<1>(GetParam());
  ShowScreen(c.Screen);
  QWidget* control = Control(c);
  ASSERT_NE(control, nullptr) << c.Control;
  EXPECT_TRUE(ShowsWholeText(Window.get(), control));
}

INSTANTIATE_TEST_SUITE_P(
    Languages, TFitTest,
    ::testing::Combine(::testing::Values("English", "Deutsch", "Français"),
                       ::testing::ValuesIn(FitCases)),
    [](const auto& AInfo) {
      QString language = QString::fromUtf8(std::get<0>(AInfo.param));
      language.replace(QChar(u'\u00E7'), QLatin1Char('c'));
      return language.toStdString() + "_" + std::get<1>(AInfo.param).Name;
    });
