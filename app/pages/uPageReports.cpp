/*
 * Builds the reports page: a list whose rows are drawn by a private delegate, a pull gesture on
 * that list, a filter page of user, date and device edits, and a job panel with the save image and
 * two scope buttons. Each list item holds its whole TReportRow under RowRole; AppendRows writes
 * it, and the delegate and Rows() read it back. The page only raises signals (Pulled,
 * ApplyFilterClicked, FilterPageShown, SaveClicked, ScopeChanged) and offers setters. Which rows
 * to show is left to whoever listens.
 */
#include "uPageReports.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

#include "TGlobals.Paths.h"
#include "Vek.BusyIndicator.h"
#include "Vek.Controls.h"
#include "Vek.DateEdit.h"
#include "Vek.Lang.h"
#include "Vek.Panel.h"
#include "uStyles.h"

// Registers TReportRow with QVariant, so QVariant::fromValue and value<TReportRow>() can carry a
// row inside a list item.
Q_DECLARE_METATYPE(TReportRow)

namespace {

// The item data role that holds a row, one past Qt::UserRole so it stays apart from the roles Qt
// itself uses.
constexpr int RowRole = Qt::UserRole + 1;
constexpr int BusySize = 48;
constexpr int TextMargin = 6;
constexpr int SmallNamePoints = 9;
constexpr int SmallestNamePoints = 7;
const QColor EditBackground = QColor(0x2A, 0x2A, 0x2A);

// An index without a row under RowRole yields a default-constructed TReportRow, as QVariant::value
// does for an empty variant.
TReportRow RowOf(const QModelIndex& AIndex) { return AIndex.data(RowRole).value<TReportRow>(); }

// Draws a row: the badge or alert symbol on the left, the user or alert name in bold from
// TextLeft, the time on the right; a damaged record in red and struck through.
class TReportRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Every row has the same height, which matches setUniformItemSizes on the list.
  QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex&) const override {
    return {AOption.rect.width(), TReportsPage::RowHeight};
  }

  // The date is laid out before the name, because the name's box ends where the date begins. For a
  // row 300 wide at x 0 with a date 80 wide, the date box starts at 299 - 6 - 80 = 213, and the
  // name box runs from 58 with width 213 - 6 - 58 = 149.
  void paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
             const QModelIndex& AIndex) const override {
    const TReportRow row = RowOf(AIndex);
    const QRect rect = AOption.rect;
    // The pen and font changes below stay inside this save/restore pair, so the next row starts
    // from the painter's own state.
    APainter->save();
    APainter->setPen(TStyles::PanelBorder);
    APainter->drawLine(rect.bottomLeft(), rect.bottomRight());
    // A row without an icon leaves the slot blank, but its name still starts at TextLeft.
    if (row.Icon) DrawIcon(APainter, rect, *row.Icon);

    QFont dateFont = TStyles::Font(10);
    dateFont.setStrikeOut(!row.CrcOk);
    const QFontMetrics dateMetrics(dateFont);
    // A row without a date draws nothing there, and the name may then run up to the right margin.
    const QString date = row.DateTime.value_or(QString());
    const int dateWidth = dateMetrics.horizontalAdvance(date);
    const QRect dateRect(rect.right() - TextMargin - dateWidth, rect.top(), dateWidth,
                         rect.height());
    APainter->setFont(dateFont);
    APainter->setPen(
        TStyles::FromArgb(row.CrcOk ? TReportsPage::DateTimeColor : TReportsPage::DamagedColor));
    APainter->drawText(dateRect, Qt::AlignRight | Qt::AlignVCenter, date);

    QFont nameFont = TStyles::Font(12, true);
    nameFont.setStrikeOut(!row.CrcOk);
    const QRect nameRect(rect.left() + TReportsPage::TextLeft, rect.top(),
                         dateRect.left() - TextMargin - rect.left() - TReportsPage::TextLeft,
                         rect.height());
    APainter->setPen(row.CrcOk ? QColor(Qt::white) : TStyles::FromArgb(TReportsPage::DamagedColor));
    DrawName(APainter, nameRect, nameFont, row.UserName.value_or(QString()));
    APainter->restore();
  }

 private:
  // A name too long for the row (most alert names, longer still in German and French) goes
  // on smaller lines, as small as needed down to the smallest size, before it is cut.
  static void DrawName(QPainter* APainter, const QRect& ARect, QFont AFont, const QString& AName) {
    // The name is drawn on one line at the given size when it fits. Otherwise 9, 8 and then 7
    // points are tried with word wrap, stopping at the first size whose wrapped box fits both the
    // width and the height of the row.
    int flags = Qt::AlignLeft | Qt::AlignVCenter;
    QString shown = AName;
    if (QFontMetrics(AFont).horizontalAdvance(AName) > ARect.width()) {
      bool fits = false;
      for (int points = SmallNamePoints; points >= SmallestNamePoints && !fits; --points) {
        AFont.setPointSize(points);
        const QRect wrapped =
            QFontMetrics(AFont).boundingRect(ARect, flags | Qt::TextWordWrap, AName);
        fits = wrapped.width() <= ARect.width() && wrapped.height() <= ARect.height();
      }
      // When no size fits, the font stays at the smallest size (7 points) and the name is cut with
      // an ellipsis at the right.
      if (fits)
        flags |= Qt::TextWordWrap;
      else
        shown = QFontMetrics(AFont).elidedText(AName, Qt::ElideRight, ARect.width());
    }
    APainter->setFont(AFont);
    APainter->drawText(ARect, flags, shown);
  }

  // The bitmap is fetched at device pixels and then marked with the device ratio, so it stays
  // sharp on high-density screens. At ratio 2 a 100x40 pixmap is asked for and drawn 50x20.
  static void DrawIcon(QPainter* APainter, const QRect& ARect, int AIndex) {
    const QSize size(TReportsPage::IconWidth, TReportsPage::IconHeight);
    const qreal ratio = APainter->device()->devicePixelRatioF();
    QPixmap icon = IconBitmap(TIconList::Sealwise, AIndex, size * ratio);
    // An index with no bitmap draws nothing.
    if (icon.isNull()) return;
    icon.setDevicePixelRatio(ratio);
    const QSizeF shown = icon.deviceIndependentSize();
    // The bitmap is centred in the IconWidth slot, shifted 2 to the right, and centred vertically
    // in the row.
    const QPointF origin(ARect.left() + (size.width() - shown.width()) / 2 + 2,
                         ARect.top() + (ARect.height() - shown.height()) / 2);
    APainter->drawPixmap(origin, icon);
  }
};

// Pull to refresh: a drag that starts with the list at its top and goes down far enough, or
// the wheel turned up while the list is at its top.
class TPullGesture : public QObject {
 public:
  // Mouse events reach the viewport rather than the list itself, so the filter sits there. As a
  // child of the page it lives as long as the page.
  TPullGesture(QListWidget* AList, TReportsPage* APage)
      : QObject(APage), FList(AList), FPage(APage) {
    AList->viewport()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* AEvent) override {
    switch (AEvent->type()) {
      case QEvent::MouseButtonPress:
        // A press arms the gesture only when the list is at its top; -1 means unarmed. A press at
        // y 20 followed by a release at y 85 moves 65, which is at least PullDistance, so Pulled
        // is emitted.
        FPressY = AtTop() ? static_cast<QMouseEvent*>(AEvent)->position().y() : -1;
        break;
      case QEvent::MouseButtonRelease: {
        const qreal y = static_cast<QMouseEvent*>(AEvent)->position().y();
        if (FPressY >= 0 && y - FPressY >= TReportsPage::PullDistance) emit FPage->Pulled();
        // Each release disarms, so the next drag has to start again at the top.
        FPressY = -1;
        break;
      }
      case QEvent::Wheel:
        // A positive vertical angle delta means the wheel was turned up (away from the user).
        if (AtTop() && static_cast<QWheelEvent*>(AEvent)->angleDelta().y() > 0)
          emit FPage->Pulled();
        break;
      default:
        break;
    }
    // Events are never consumed, so ordinary scrolling and clicks still reach the list.
    return false;
  }

 private:
  // A list too short to scroll keeps its bar at the minimum, so it counts as being at its top.
  bool AtTop() const {
    const QScrollBar* bar = FList->verticalScrollBar();
    return bar->value() == bar->minimum();
  }

  QListWidget* FList;
  TReportsPage* FPage;
  qreal FPressY = -1;
};

// Captions stay on one line, so the edit column gets the width that is left.
QLabel* FilterCaption(const QString& AName, const QString& AText, QWidget* AParent) {
  QLabel* label = TStyles::MakeLabel(AName, AText, AParent);
  label->setWordWrap(false);
  return label;
}

}  // namespace

TReportsPage::TReportsPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("tabReport"));
  TStyles::FillBackground(this, TStyles::Background);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(4);
  // The reports panel takes all spare height, and the job panel keeps its fixed height below it.
  column->addWidget(MakeReportsPanel(), 1);
  column->addWidget(MakeJobPanel());
}

QWidget* TReportsPage::MakeReportsPanel() {
  TPanelSpec panel = StemPanel(QStringLiteral("Reports"), QStringLiteral("Reports"),
                               QStringLiteral("List of results and filter results."));
  panel.SecondButton = QStringLiteral("btnReportsFilter");
  panel.SecondPage = QStringLiteral("tabReportsFilter");
  panel.SecondImage = TIcon::PanelFilter;
  FReportsPanel = new TPanel(panel, this);

  FList = new QListWidget(FReportsPanel->MainPage());
  FList->setObjectName(QStringLiteral("lvReports"));
  FList->setSelectionMode(QAbstractItemView::NoSelection);
  FList->setFocusPolicy(Qt::NoFocus);
  FList->setFrameShape(QFrame::NoFrame);
  FList->setUniformItemSizes(true);
  FList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  FList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FList->setItemDelegate(new TReportRowDelegate(FList));
  new TPullGesture(FList, this);

  FBusy = new TBusyIndicator(QStringLiteral("aniReports"), FReportsPanel->MainPage());
  FBusy->setFixedSize(BusySize, BusySize);
  // The indicator starts hidden and stopped.
  SetBusy(false);
  auto* grid = new QGridLayout(FReportsPanel->MainPage());
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(FList, 0, 0);
  // The list and the indicator share cell 0,0, so the indicator floats centred over the list.
  grid->addWidget(FBusy, 0, 0, Qt::AlignCenter);

  MakeFilterPage(FReportsPanel->SecondPage());
  // Emits only when the filter page becomes the active page, which lets the listener refill the
  // user and device choices on entry.
  FReportsPanel->Pages()->OnChange = [this] {
    if (FReportsPanel->Pages()->ActivePage() == FReportsPanel->SecondPage()) emit FilterPageShown();
  };
  return FReportsPanel;
}

void TReportsPage::MakeFilterPage(QWidget* APage) {
  auto* list = new QWidget(APage);
  list->setObjectName(QStringLiteral("lstReportsFilter"));
  // The edits stand out from the panel.
  QPalette palette = list->palette();
  // Base is the palette role that edit fields fill their background with.
  palette.setColor(QPalette::Base, EditBackground);
  list->setPalette(palette);
  auto* grid = new QGridLayout(list);
  grid->setContentsMargins(8, 6, 8, 6);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(6);
  QLabel* heading = FilterCaption(QStringLiteral("litmReportFilterHeader"),
                                  QStringLiteral("Report Filters:"), list);
  heading->setFont(TStyles::Font(13, true));
  grid->addWidget(heading, 0, 0, 1, 2);

  FUserName = new QComboBox(list);
  FUserName->setObjectName(QStringLiteral("edtReportFilterUserName"));
  FUserName->setEditable(true);
  FUserName->setInsertPolicy(QComboBox::NoInsert);
  FUserName->setCompleter(nullptr);  // a completion would turn "ann" into the first Anna
  FDateFrom = new TDateEdit(QStringLiteral("edtReportFilterDateFrom"), list);
  FDateTo = new TDateEdit(QStringLiteral("edtReportFilterDateTo"), list);
  FDevice = new QComboBox(list);
  FDevice->setObjectName(QStringLiteral("edtReportFilterDevice"));
  FDevice->setEnabled(false);  // the archive's filter
  const struct {
    const char* Name;
    const char* Caption;
    QWidget* Edit;
  } rows[] = {{"litmReportFilterUserName", "User Name", FUserName},
              {"litmReportFilterDateFrom", "Date From", FDateFrom},
              {"litmReportFilterDateTo", "Date To", FDateTo},
              {"litmReportFilterDevice", "Device", FDevice}};
  // The edits start on grid row 1, under the heading. After the loop, line is 5: the buttons take
  // row 5, and the stretch on row 6 keeps everything at the top.
  int line = 1;
  for (const auto& row : rows) {
    grid->addWidget(FilterCaption(QLatin1String(row.Name), QLatin1String(row.Caption), list), line,
                    0);
    grid->addWidget(row.Edit, line++, 1);
  }

  FClearFilter = new QPushButton(QStringLiteral("Clear Filter"), list);
  FClearFilter->setObjectName(QStringLiteral("btnReportFilterClear"));
  FApplyFilter = new QPushButton(QStringLiteral("Apply Filter"), list);
  FApplyFilter->setObjectName(QStringLiteral("btnReportFilterOk"));
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(8);
  buttons->addWidget(FClearFilter, 1);
  buttons->addWidget(FApplyFilter, 1);
  grid->addLayout(buttons, line, 0, 1, 2);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(line + 1, 1);
  // Clearing happens here. Applying only emits a signal; the listener reads Filter().
  connect(FClearFilter, &QPushButton::clicked, this, &TReportsPage::ClearFilter);
  connect(FApplyFilter, &QPushButton::clicked, this, &TReportsPage::ApplyFilterClicked);

  auto* column = new QVBoxLayout(APage);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(list);
}

QWidget* TReportsPage::MakeJobPanel() {
  FJobPanel = new TPanel(
      StemPanel(QStringLiteral("ReportsJob"), QStringLiteral("Reports"),
                QStringLiteral("Send reports.")), this);
  // Of the action images only saving is offered.
  FSave = new TGlyph(QStringLiteral("imgReportsJobSave"), FJobPanel->MainPage());
  FSave->SetImage(TIconList::Icons, TIcon::IconSave);
  FSave->setFixedSize(40, 40);
  FSave->setCursor(Qt::PointingHandCursor);
  connect(FSave, &TGlyph::Clicked, this, &TReportsPage::SaveClicked);
  auto* row = new QHBoxLayout(FJobPanel->MainPage());
  row->setContentsMargins(8, 4, 8, 4);
  row->addWidget(FSave);
  row->addStretch(1);
  row->addWidget(MakeScopeButtons(FJobPanel->MainPage()));
  // The content row is 48 high: the 40-pixel image plus 4 above and 4 below.
  FJobPanel->setFixedHeight(TPanel::HeaderHeight + 2 + 48);
  return FJobPanel;
}

// Two buttons side by side, one of them down: what the list and the export take their rows
// from.
QWidget* TReportsPage::MakeScopeButtons(QWidget* AParent) {
  auto* box = new QWidget(AParent);
  box->setObjectName(QStringLiteral("pnlReportsScope"));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* group = new QButtonGroup(box);
  // Together with the check at 572, exactly one scope button is down at all times.
  group->setExclusive(true);
  const struct {
    const char* Name;
    const char* Text;
    QPushButton** Button;
  } buttons[] = {{"btnReportsScopeConnection", "This connection", &FConnectionScope},
                 {"btnReportsScopeArchive", "Archive", &FArchiveScope}};
  for (const auto& entry : buttons) {
    auto* button = new QPushButton(QLatin1String(entry.Text), box);
    button->setObjectName(QLatin1String(entry.Name));
    button->setCheckable(true);
    button->setFont(TStyles::Font(10));
    button->setFocusPolicy(Qt::NoFocus);
    group->addButton(button);
    row->addWidget(button);
    *entry.Button = button;
  }
  // The scope shown is the button lit in the colour of the selected page.
  box->setStyleSheet(
      QStringLiteral("QPushButton { background: #2A2A2A; color: #D3D3D3; border: 1px solid #3A3A3A;"
                     " padding: 3px 8px; }"
                     "QPushButton:checked { background: %1; color: white; border-color: %1; }")
          .arg(TStyles::FromArgb(TGlobals::ColorPageSelect()).name()));
  // This runs before the handler is connected, and the archive button does not change, so building
  // the page emits no ScopeChanged.
  FConnectionScope->setChecked(true);
  // Only the archive button is watched. In an exclusive group, every change of scope toggles it,
  // so ScopeChanged fires once per change. The device filter is enabled only for the archive
  // scope.
  connect(FArchiveScope, &QPushButton::toggled, this, [this](bool AArchive) {
    FDevice->setEnabled(AArchive);
    emit ScopeChanged();
  });
  return box;
}

bool TReportsPage::IsArchiveScope() const { return FArchiveScope->isChecked(); }

void TReportsPage::SetFilterDevices(const std::vector<TArchiveDevice>& ADevices) {
  // The chosen serial is kept across the rebuild.
  const QString chosen = DeviceFilter();
  FDevice->clear();
  FDevice->addItem(TranslateText(QStringLiteral("All devices")), QString());
  for (const TArchiveDevice& device : ADevices) {
    // An entry is labelled with its name, or its model when the name is empty, followed by the
    // serial in brackets. When both are empty, the serial is shown alone. The item data is always
    // the serial.
    const QString name = device.Name.isEmpty() ? device.Model : device.Name;
    FDevice->addItem(name.isEmpty() ? device.Serial
                                    : QStringLiteral("%1 (%2)").arg(name, device.Serial),
                     device.Serial);
  }
  // findData gives -1 when the chosen device is no longer offered; clamping to 0 falls back to
  // "All devices".
  FDevice->setCurrentIndex(std::max(0, FDevice->findData(chosen)));
}

// "All devices" carries an empty string, and so does a combo with no current item.
QString TReportsPage::DeviceFilter() const { return FDevice->currentData().toString(); }

void TReportsPage::AppendRows(const TReportRows& ARows) {
  for (const TReportRow& row : ARows) {
    // Giving the list as parent appends the item at the end.
    auto* item = new QListWidgetItem(FList);
    item->setData(RowRole, QVariant::fromValue(row));
    // A name too long even for the smallest lines is cut in the row; the pointer shows it whole.
    item->setToolTip(row.UserName.value_or(QString()));
  }
}

// Repaints are held off while the list is cleared and refilled, so it redraws once at the end.
void TReportsPage::SetRows(const TReportRows& ARows) {
  FList->setUpdatesEnabled(false);
  FList->clear();
  AppendRows(ARows);
  FList->setUpdatesEnabled(true);
}

TReportRows TReportsPage::Rows() const {
  TReportRows rows;
  for (int i = 0; i < FList->count(); ++i)
    rows.push_back(FList->item(i)->data(RowRole).value<TReportRow>());
  return rows;
}

void TReportsPage::ClearRows() { FList->clear(); }

void TReportsPage::SetBusy(bool ABusy) {
  FBusy->setEnabled(ABusy);
  FBusy->setVisible(ABusy);
  if (ABusy)
    FBusy->Start();
  else
    FBusy->Stop();
}

TReportFilter TReportsPage::Filter() const {
  // Both date values are passed on, but a date takes part only when its flag says the edit is not
  // empty.
  return TReportFilter::Create(FUserName->currentText(), !FDateFrom->IsEmpty(), !FDateTo->IsEmpty(),
                               FDateFrom->Value(), FDateTo->Value());
}

void TReportsPage::ClearFilter() {
  // Index -1 drops any selected user, and the edit text is then emptied as well. The device filter
  // goes back to its first entry ("All devices").
  FUserName->setCurrentIndex(-1);
  FUserName->clearEditText();
  FDateFrom->Clear();
  FDateTo->Clear();
  FDevice->setCurrentIndex(0);
}

void TReportsPage::SetFilterUsers(const QStringList& AUsers) {
  // Clearing the items also clears the typed text, so it is saved here and put back afterwards.
  const QString typed = FUserName->currentText();
  FUserName->clear();
  FUserName->addItems(AUsers);
  // Adding items to an empty combo selects the first one, which would replace the typed text with
  // a user; index -1 undoes that.
  FUserName->setCurrentIndex(-1);
  FUserName->setEditText(typed);
}

void TReportsPage::SetUSDateOrder(bool AUSDateOrder) {
  // Both date edits always use the same date order.
  FDateFrom->SetUSDateOrder(AUSDateOrder);
  FDateTo->SetUSDateOrder(AUSDateOrder);
}
