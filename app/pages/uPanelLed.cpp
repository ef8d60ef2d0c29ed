/*
 * Draws the device's LED on the dashboard. TColorRect paints one rounded colour and reports taps
 * on it; TGlobals::SetLedState applies a state's colour, text and blinking to a given rectangle,
 * label and timer; and TLedPanel ties these together. SetLed drops a request equal to the last
 * one, stops blinking when it is not asked for, passes the timer on only for a blinking state, and
 * then shrinks the text to fit. The blink timer toggles the rectangle's visibility every 500 ms,
 * and the panel's event filter reports taps on its content and refits the text whenever the label
 * is resized.
 */
#include "uPanelLed.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "Vek.Lang.h"
#include "uStyles.h"

TColorRect::TColorRect(const QString& AName, QWidget* parent) : QWidget(parent) {
  setObjectName(AName);
  // A blinking LED hides and shows the rectangle; its place stays reserved meanwhile.
  QSizePolicy policy = sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  setSizePolicy(policy);
  setCursor(Qt::PointingHandCursor);
}

void TColorRect::SetColor(QRgb AColor) {
  if (AColor == FColor) return;
  FColor = AColor;
  update();
}

void TColorRect::paintEvent(QPaintEvent*) {
  const QColor color = TStyles::FromArgb(FColor);
  // A fully transparent colour draws nothing, so the initial colour 0 leaves only the panel
  // visible.
  if (color.alpha() == 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  // Inset by 1 px on each side, with corners of 6 px radius.
  painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
}

void TColorRect::mouseReleaseEvent(QMouseEvent* event) {
  // A release outside the rectangle, even after a press inside it, is not a click.
  if (rect().contains(event->position().toPoint())) emit Clicked();
  QWidget::mouseReleaseEvent(event);
}

namespace TGlobals {

void SetLedState(TLedState AState, bool ABlink, const QString& AText, TColorRect* AColorRect,
                 QLabel* ALabel, QTimer* ATimer) {
  if (AColorRect == nullptr || ALabel == nullptr) return;
  if (const std::optional<QRgb> color = LedStateColor(AState)) AColorRect->SetColor(*color);
  ALabel->setText(AText);
  // For ledDoNotTouch, at most the colour and text change; the timer and the visibility stay as
  // they were.
  if (AState == ledDoNotTouch) return;
  if (ATimer != nullptr) {
    if (ABlink) {
      ATimer->setInterval(TLedPanel::BlinkIntervalMs);
      ATimer->start();
    } else {
      ATimer->stop();
    }
  }
  // A blinking rectangle keeps the visibility the timer gives it; a steady one is shown, since
  // earlier blinking may have left it hidden.
  if (!ABlink) AColorRect->setVisible(true);
}

}  // namespace TGlobals

TLedPanel::TLedPanel(QWidget* parent)
    : TPanel(StemPanel(QStringLiteral("Led"), QStringLiteral("Sealwise"),
                       QStringLiteral("Perform test and await result. ")),
             parent) {
  auto* row = new QHBoxLayout(MainPage());
  row->setContentsMargins(10, 6, 10, 6);
  row->setSpacing(12);
  FColorRect = new TColorRect(QStringLiteral("rectLedColor"), MainPage());
  FColorRect->setFixedSize(56, 28);
  row->addWidget(FColorRect);
  FLedText = TStyles::MakeLabel(QStringLiteral("lblLedText"), QString(), MainPage());
  FLedText->setFont(TStyles::Font(LedTextSize, true));
  TStyles::SetTextColor(FLedText, Qt::white);
  row->addWidget(FLedText, 1);
  setFixedHeight(HeaderHeight + 44);

  FtmrLedBlink = new QTimer(this);
  FtmrLedBlink->setObjectName(QStringLiteral("tmrLedBlink"));
  FtmrLedBlink->setInterval(BlinkIntervalMs);
  connect(FtmrLedBlink, &QTimer::timeout, this,
          [this] { FColorRect->setVisible(!FColorRect->isVisible()); });
  connect(FColorRect, &TColorRect::Clicked, this, &TLedPanel::ColorTapped);
  MainPage()->installEventFilter(this);
  FLedText->installEventFilter(this);
}

void TLedPanel::SetLed(TLedState AState, bool ABlink, const QString& AText) {
  const TLedRequest request{AState, ABlink, AText};
  if (request == FLast) return;
  FLast = request;
  // Stopped here because SetLedState gets no timer for a steady state and so cannot stop it
  // itself.
  if (!ABlink) FtmrLedBlink->stop();
  TGlobals::SetLedState(AState, ABlink, TranslateText(AText), FColorRect, FLedText,
                        ABlink ? FtmrLedBlink : nullptr);
  FitLedText();
}

void TLedPanel::ApplyLanguage() {
  FLedText->setText(TranslateText(FLast.Text));
  FitLedText();
}

// The text stays on one line in the panel's height: a long translation ("Sealwise NICHT
// BESTANDEN") is drawn smaller rather than cut.
void TLedPanel::FitLedText() {
  QFont font = TStyles::Font(LedTextSize, true);
  FLedText->setFont(font);
  // The label's own wrapping decides: more than one line's height means the text wrapped.
  while (font.pixelSize() > MinLedTextSize &&
         FLedText->heightForWidth(FLedText->width()) >= 2 * QFontMetrics(font).height()) {
    font.setPixelSize(font.pixelSize() - 1);
    FLedText->setFont(font);
  }
}

bool TLedPanel::eventFilter(QObject* AWatched, QEvent* AEvent) {
  if (AWatched == MainPage() && AEvent->type() == QEvent::MouseButtonRelease) emit ContentTapped();
  if (AWatched == FLedText && AEvent->type() == QEvent::Resize) FitLedText();
  return TPanel::eventFilter(AWatched, AEvent);
}
