/*
 * The alert page shows the entries of a TAlertList as rows of a list widget, inside a frame whose
 * stroke can flash red. SetAlertList hooks the list's change and execution callbacks, so rows are
 * added, updated or removed as the list reports, and each row is found again by the alert code
 * stored under TagRole. Rows grow to fit their wrapped texts, refitted after each change and each
 * viewport resize. Removing the last row emits Emptied, and the RowText, RowDetail, RowImage and
 * RowAccessory accessors read a row back by its code.
 */
#include "uPageAlert.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "KX52xx.AlertList.h"
#include "Vek.Controls.h"
#include "Vek.Lang.h"
#include "Vek.Panel.h"
#include "uMonitoring.h"
#include "uStyles.h"

// The frame around the page's panels, drawn with a thick stroke so its flashing catches the eye.
class TAlertFrame : public QFrame {
 public:
  static constexpr int StrokeWidth = 4;

  explicit TAlertFrame(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("rectAlert"));
    // Margins equal to the stroke width keep the panels inside from covering the line.
    setContentsMargins(StrokeWidth, StrokeWidth, StrokeWidth, StrokeWidth);
  }
  void SetStroke(QRgb AColor) {
    FStroke = TStyles::FromArgb(AColor);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(FStroke, StrokeWidth));
    // A pen is centred on its path, so insetting by half the width keeps all 4 units of the stroke
    // inside the widget.
    const qreal inset = StrokeWidth / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 6, 6);
  }

 private:
  QColor FStroke;
};

namespace {
const QString AlertsInfo = QStringLiteral("Alerts List");

// One row of the alert list: the alert's symbol, its name over its countdown, and the button
// that cancels it. Both texts wrap, and the row grows when they need more than its height.
class TAlertRow : public QWidget {
 public:
  explicit TAlertRow(QWidget* parent) : QWidget(parent) {
    Image = new TGlyph(QString(), this);
    // The row has no layout: the image has a fixed place, and resizeEvent places the texts and the
    // button.
    Image->setGeometry(6, 10, 36, 36);
    Text = new QLabel(this);
    Text->setFont(TStyles::Font(13, true));
    Detail = new QLabel(this);
    Detail->setFont(TStyles::Font(10));
    Detail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    for (QLabel* label : {Text, Detail}) {
      label->setWordWrap(true);
      TStyles::SetTextColor(label, Qt::white);
    }
    Accessory = new TGlyphButton(QString(), TIconList::License, TIcon::LicenseCancel, this);
    Accessory->setAutoRaise(true);
    Accessory->setIconSize(QSize(22, 22));
    Accessory->setCursor(Qt::PointingHandCursor);
  }

  // The height the row needs at a width.
  int NeededHeight(int AWidth) const {
    const int width = TextWidth(AWidth);
    // The height is never below RowHeight. With texts needing 18 and 30, the row needs 2 + 18 + 30
    // + 2 = 52 whenever that exceeds RowHeight.
    return std::max(TAlertPage::RowHeight,
                    TextTop + Text->heightForWidth(width) + Detail->heightForWidth(width) + 2);
  }

  TGlyph* Image;
  QLabel* Text;
  QLabel* Detail;
  QToolButton* Accessory;

 protected:
  void resizeEvent(QResizeEvent*) override {
    const int width = TextWidth(this->width());
    const int textHeight = Text->heightForWidth(width);
    Text->setGeometry(TAlertPage::DetailIndent, TextTop, width, textHeight);
    // The detail gets whatever lies below the title, so the height FitRows gives the row decides
    // how much of it shows.
    Detail->setGeometry(TAlertPage::DetailIndent, TextTop + textHeight, width,
                        height() - TextTop - textHeight);
    // The button is centred vertically, 2 in from the right edge.
    Accessory->setGeometry(this->width() - ButtonSize - 2, (height() - ButtonSize) / 2,
                           ButtonSize, ButtonSize);
  }

 private:
  static constexpr int ButtonSize = 32;
  static constexpr int TextTop = 2;
  static int TextWidth(int ARowWidth) {
    // The text runs from DetailIndent to the button with 4 to spare, so a row 300 wide gives 300 -
    // DetailIndent - 36.
    return ARowWidth - TAlertPage::DetailIndent - ButtonSize - 4;
  }
};

TAlertRow* RowWidget(const QListWidget* AList, QListWidgetItem* AItem) {
  // Null for a null item or for an item without a TAlertRow widget.
  return AItem ? dynamic_cast<TAlertRow*>(AList->itemWidget(AItem)) : nullptr;
}
}  // namespace

TAlertPage::TAlertPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("tabAlert"));
  TStyles::FillBackground(this, TStyles::Background);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);
  FFrame = new TAlertFrame(this);
  outer->addWidget(FFrame);
  auto* column = new QVBoxLayout(FFrame);
  column->setContentsMargins(6, 6, 6, 6);
  column->setSpacing(6);
  column->addWidget(MakeListPanel(), 1);
  auto* commands = new TPanel(
      StemPanel(QStringLiteral("AlertCmd"), QStringLiteral("Alerts Commands"), AlertsInfo),
      FFrame);
  commands->setFixedHeight(TPanel::HeaderHeight + 40);
  column->addWidget(commands);
  SetStroke(StrokeBlack);

  FtmrRedAlert = new QTimer(this);
  FtmrRedAlert->setObjectName(QStringLiteral("tmrRedAlert"));
  FtmrRedAlert->setInterval(RedAlertIntervalMs);
  connect(FtmrRedAlert, &QTimer::timeout, this,
          [this] { SetStroke(FStroke == StrokeRed ? StrokeBlack : StrokeRed); });
}

QWidget* TAlertPage::MakeListPanel() {
  auto* panel = new TPanel(
      StemPanel(QStringLiteral("AlertList"), QStringLiteral("Alerts List"), AlertsInfo),
      FFrame);
  FList = new QListWidget(panel->MainPage());
  FList->setObjectName(QStringLiteral("lvAlerts"));
  FList->setSelectionMode(QAbstractItemView::NoSelection);
  FList->setFocusPolicy(Qt::NoFocus);
  FList->setFrameShape(QFrame::NoFrame);
  FList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  QPalette palette = FList->palette();
  palette.setColor(QPalette::Base, TStyles::PanelBody);
  FList->setPalette(palette);
  // Viewport resizes reach eventFilter so the rows can be refitted to the new width.
  FList->viewport()->installEventFilter(this);
  auto* column = new QVBoxLayout(panel->MainPage());
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(FList);
  return panel;
}

void TAlertPage::SetStroke(QRgb AColor) {
  FStroke = AColor;
  FFrame->SetStroke(AColor);
}

void TAlertPage::SetRedAlert(bool AActive) {
  if (AActive)
    FtmrRedAlert->start();
  else
    FtmrRedAlert->stop();
}

void TAlertPage::SetAlertList(TAlertList* AAlertList) {
  // The old list's rows are cleared and its callbacks unhooked so it no longer calls this page. No
  // rows are built for alerts already in the new list; they appear only as AlertChanged reports
  // them.
  FList->clear();
  if (FAlertList) {
    FAlertList->OnAlertChanged = nullptr;
    FAlertList->OnAlertExecuted = nullptr;
  }
  FAlertList = AAlertList;
  if (FAlertList == nullptr) return;
  FAlertList->OnAlertChanged = [this](TAlertItem* AItem) { AlertChanged(AItem); };
  // An executed alert is deleted from the list, and its row is removed.
  FAlertList->OnAlertExecuted = [this](TAlertItem* AItem) { RemoveAlert(AItem, true); };
}

QListWidgetItem* TAlertPage::RowOf(quint8 AAlert) const {
  for (int i = 0; i < FList->count(); ++i) {
    // A linear search by the code under TagRole, which yields null when no row has that code.
    if (FList->item(i)->data(TagRole).toInt() == AAlert) return FList->item(i);
  }
  return nullptr;
}

void TAlertPage::AlertChanged(TAlertItem* AItem) {
  // A null item means every entry changed. Each row's detail is refreshed from the list, and rows
  // whose alert the list no longer holds are left as they are.
  if (AItem == nullptr) {
    for (int i = 0; i < FList->count(); ++i) {
      QListWidgetItem* row = FList->item(i);
      const TAlertItem* item =
          FAlertList ? FAlertList->Get(static_cast<TAlertType>(row->data(TagRole).toInt()))
                     : nullptr;
      if (item != nullptr) RowWidget(FList, row)->Detail->setText(AlertDetailText(*item));
    }
    FitRows();
    return;
  }
  // A known alert only updates its detail text, while an unknown one gets a new row.
  if (TAlertRow* row = RowWidget(FList, RowOf(AItem->AlertType())))
    row->Detail->setText(AlertDetailText(*AItem));
  else
    AddRow(*AItem);
  FitRows();
}

// Each row as high as its texts need at the list's width.
void TAlertPage::FitRows() {
  const int width = FList->viewport()->width();
  for (int i = 0; i < FList->count(); ++i) {
    QListWidgetItem* item = FList->item(i);
    if (const TAlertRow* row = RowWidget(FList, item)) {
      const QSize size(0, row->NeededHeight(width));
      // Hints are set only when they differ, so an unchanged row causes no relayout.
      if (item->sizeHint() != size) item->setSizeHint(size);
    }
  }
}

bool TAlertPage::eventFilter(QObject* AWatched, QEvent* AEvent) {
  // Passing the event on means the viewport still handles its own resize.
  if (AWatched == FList->viewport() && AEvent->type() == QEvent::Resize) FitRows();
  return QWidget::eventFilter(AWatched, AEvent);
}

void TAlertPage::AddRow(const TAlertItem& AItem) {
  const quint8 code = AItem.AlertType();
  auto* item = new QListWidgetItem(FList);
  item->setData(TagRole, code);
  item->setFlags(Qt::ItemIsEnabled);
  // The row starts at RowHeight, and the FitRows call that follows in AlertChanged fits it to its
  // texts.
  item->setSizeHint(QSize(0, RowHeight));
  auto* row = new TAlertRow(FList);
  row->Image->SetImage(TIconList::Sealwise, AlertImageIndex(code));
  row->Text->setText(TranslateText(AlertTypeText(code)));
  row->Detail->setText(AlertDetailText(AItem));
  // The code is captured, not the item, so a tap looks the alert up again and does nothing once it
  // is gone.
  connect(row->Accessory, &QToolButton::clicked, this, [this, code] { AccessoryTapped(code); });
  FList->setItemWidget(item, row);
}

void TAlertPage::AccessoryTapped(quint8 AAlert) {
  if (FAlertList) RemoveAlert(FAlertList->Get(static_cast<TAlertType>(AAlert)), true);
}

void TAlertPage::RemoveAlert(TAlertItem* AItem, bool ARemoveRow) {
  if (AItem == nullptr || FAlertList == nullptr) return;
  // The code is read before Delete so the row can still be found once the item is gone.
  const quint8 code = AItem->AlertType();
  FAlertList->Delete(AItem);
  // With ARemoveRow false, only the list entry goes and the row stays.
  if (!ARemoveRow) return;
  // Deleting the item takes it out of the list widget. When no row matches, this deletes null,
  // which does nothing.
  delete RowOf(code);
  if (FList->count() == 0) emit Emptied();
}

QString TAlertPage::RowText(quint8 AAlert) const {
  const TAlertRow* row = RowWidget(FList, RowOf(AAlert));
  return row ? row->Text->text() : QString();
}

QString TAlertPage::RowDetail(quint8 AAlert) const {
  const TAlertRow* row = RowWidget(FList, RowOf(AAlert));
  return row ? row->Detail->text() : QString();
}

int TAlertPage::RowImage(quint8 AAlert) const {
  const TAlertRow* row = RowWidget(FList, RowOf(AAlert));
  // -1 when no row has that code.
  return row ? row->Image->ImageIndex() : -1;
}

QToolButton* TAlertPage::RowAccessory(quint8 AAlert) const {
  TAlertRow* row = RowWidget(FList, RowOf(AAlert));
  return row ? row->Accessory : nullptr;
}
