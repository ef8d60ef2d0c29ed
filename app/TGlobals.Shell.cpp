/*
 * Shell helpers the pages share: switching a page control to a tab, opening message and question
 * boxes parented to the main window, mapping a battery level to an icon, and filling %s
 * placeholders in order. The boxes open without blocking the caller and delete themselves when
 * closed, and a question's answer reaches the caller through a callback.
 */
#include "TGlobals.Shell.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include "SealwiseError.h"
#include "TGlobals.Shown.h"
#include "Vek.Lang.h"
#include "dIcons.h"

namespace TGlobals {

void SwitchTab(QWidget* ATab, TTabTransition ATransition) {
  if (ATab == nullptr) return;
  auto* pages = qobject_cast<TPageControl*>(ATab->parentWidget());
  if (pages == nullptr || !pages->HasPage(ATab)) return;
  // When the page is already active, no transition and no log line follow; only RaiseChange is
  // called.
  if (pages->ActivePage() == ATab) {
    pages->RaiseChange();
    return;
  }
  qCInfo(lcShown).noquote() << "page" << ATab->objectName();
  pages->SetActivePage(ATab, ATransition);
}

namespace {
// Message boxes belong to the main window, so they stay on top of it and close with it.
QWidget* MainWindow() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    // The window is found by its object name. Without one the boxes get no parent.
    if (window->objectName() == QLatin1String("frmMain")) return window;
  }
  return nullptr;
}
}  // namespace

QMessageBox* MsgWindow(const QString& AMessage, QMessageBox::Icon AIcon) {
  qCInfo(lcShown).noquote() << "message" << AMessage;
  auto* box = new QMessageBox(AIcon, QStringLiteral("KX52xx"), AMessage,
                              QMessageBox::Ok, MainWindow());
  box->setObjectName(QStringLiteral("MsgWindow"));
  // The box frees itself on close, and open() returns at once, so the returned pointer is valid
  // only until the user closes the box.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
  return box;
}

QMessageBox* AskWindow(const QString& AMessage, QMessageBox::StandardButtons AButtons,
                       QMessageBox::StandardButton ADefault,
                       std::function<void(QMessageBox::StandardButton)> AOnAnswer, bool AModal) {
  auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("KX52xx"), AMessage, AButtons,
                              MainWindow());
  box->setObjectName(QStringLiteral("AskWindow"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setDefaultButton(ADefault);
  // The callback gets the clicked standard button. If the box closed without a click,
  // clickedButton is null, and standardButton maps that to NoButton.
  QObject::connect(box, &QMessageBox::finished, box, [box, AOnAnswer = std::move(AOnAnswer)] {
    if (AOnAnswer) AOnAnswer(box->standardButton(box->clickedButton()));
  });
  // Application modality blocks every window, while open() blocks only the parent. Both return at
  // once.
  if (AModal) {
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
  } else {
    box->open();
  }
  return box;
}

void ShowError(const ESealwiseError& AError) { MsgWindow(TranslateText(AError.Message())); }

int BatteryLevelToImageIndex(int AbatteryLevel) {
  // Levels 0 to 5 each have an icon, with 5 meaning charging. Any other value, negatives included,
  // gets BatteryNone.
  switch (AbatteryLevel) {
    case 0:
      return TIcon::BatteryEmpty;
    case 1:
      return TIcon::BatteryOneBar;
    case 2:
      return TIcon::BatteryTwoBars;
    case 3:
      return TIcon::BatteryThreeBars;
    case 4:
      return TIcon::BatteryFull;
    case 5:
      return TIcon::BatteryCharging;
    default:
      return TIcon::BatteryNone;
  }
}

QString FillPlaceholders(const QString& ATemplate, const QStringList& AValues) {
  static const QString placeholder = QStringLiteral("%s");
  QString result = ATemplate;
  int from = 0;
  // Each %s takes the next value, and a missing value gives an empty string. The search resumes
  // after the inserted text, so a %s inside a value stays. For example, "%s of %s" with {"3"}
  // gives "3 of ".
  for (int i = 0;; ++i) {
    const int at = result.indexOf(placeholder, from);
    if (at < 0) return result;
    const QString value = AValues.value(i);
    result.replace(at, placeholder.size(), value);
    from = at + value.size();
  }
}

}  // namespace TGlobals
