/*
 * Keeps device discovery running on the Bluetooth and USB links, lists the devices each cycle
 * finds, and connects the one the user chose. StartDiscovery clears the list and asks FDevData for
 * a cycle. At the end of each cycle, DevicesDiscovered does one of two things. If a device of that
 * link is selected, it connects it through ConnectSelected. Otherwise it rebuilds that link's
 * group with UpdateDeviceGroup. Either way it asks for the next cycle while
 * FContinueDiscoverDevices holds. TapItem only selects a device and shows the connecting text.
 * LinkDisconnected restarts the cycles after a failed attempt. SelectPending selects a key given
 * beforehand as if it were tapped, and marks it in FAutoSelectedKey so its failures stay silent.
 */
#include "uPageConnecting.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "KX52xx.Data.h"
#include "SealwiseError.h"
#include "TGlobals.Shell.h"
#include "Vek.Controls.h"
#include "Vek.Lang.h"
#include "uPortAccess.h"
#include "uStyles.h"

QString WaitingForDeviceText() {
  // The translated text's %s is filled with a line break, so the text after it goes on a second
  // line of the waiting label.
  return TGlobals::FillPlaceholders(TranslateText(QStringLiteral("Waiting for Sealwise device%s")),
                                    {QStringLiteral("\n")});
}

namespace {

constexpr int HeaderRowHeight = 32;
constexpr int ItemRowHeight = 42;
constexpr int ImageSize = 22;
constexpr int ImageLeft = 8;

bool IsHeader(const QModelIndex& AIndex) {
  return AIndex.data(TConnectingPage::PurposeRole).toInt() == TConnectingPage::ipHeader;
}

// Rows of the device list: headers 32 high in slate grey, devices 42 high in white, each with
// its link's picture 8 units from the left and no text shadow.
class TConnectingDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The base delegate's width is kept and only the height is fixed, so headers and devices differ
  // in height whatever the font gives.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(),
                 IsHeader(index) ? HeaderRowHeight : ItemRowHeight);
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    painter->save();
    // The background is drawn here, since this method paints the whole row itself; only a selected
    // row gets the highlight.
    if (option.state & QStyle::State_Selected)
      painter->fillRect(option.rect, option.palette.highlight());
    // TagRole holds the link kind, so a header and its devices show the same link picture.
    const int kind = index.data(TConnectingPage::TagRole).toInt();
    // The picture is centred vertically and moved down by 1. For a row with top 0 and height 42,
    // center().y() is 20, so the 22-unit picture spans y 10 to 31.
    const QRect image(option.rect.left() + ImageLeft, option.rect.center().y() - ImageSize / 2 + 1,
                      ImageSize, ImageSize);
    painter->drawPixmap(image, IconBitmap(TIconList::Connectors, kind, image.size()));
    // Text starts 40 units in (8 margin + 22 picture + 10 gap) and stops 4 short of the right
    // edge.
    const QRect text = option.rect.adjusted(ImageLeft + ImageSize + 10, 0, -4, 0);
    painter->setPen(IsHeader(index) ? TStyles::LightSlateGrey : QColor(Qt::white));
    QFont font = option.font;
    font.setBold(IsHeader(index));
    painter->setFont(font);
    painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                      option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                    Qt::ElideRight, text.width()));
    painter->restore();
  }
};

QString HeaderText(int AKind) {
  switch (AKind) {
    case TConnectingPage::lkBluetooth:
      return TranslateText(QStringLiteral("Bluetooth Devices:"));
    case TConnectingPage::lkUSB:
      return TranslateText(QStringLiteral("USB Devices:"));
    // Kind 0 and any other value fall here; DevicesDiscovered never builds a group for kind 0.
    default:
      return TranslateText(QStringLiteral("Unknown"));
  }
}

// 0 marks a connector with no group in the list, such as any connector other than BLE or FTDI.
int KindOf(const QString& AConnector) {
  if (AConnector == CONN_BLE) return TConnectingPage::lkBluetooth;
  if (AConnector == CONN_FTDI) return TConnectingPage::lkUSB;
  return 0;
}

QLabel* MakeWaitingLabel(QWidget* APage) {
  QLabel* label = TStyles::MakeLabel(QStringLiteral("lblConnectingWaiting"), QString(), APage);
  label->setAlignment(Qt::AlignCenter);
  label->setFont(TStyles::Font(16, true));
  label->setFixedHeight(48);
  TStyles::SetTextColor(label, TStyles::LightGrey);
  return label;
}

}  // namespace

// FWaiting is built on FWaitingLabel. That works because the label is declared before it and so is
// initialised first.
TConnectingPage::TConnectingPage(TKX52xxDeviceData& ADevData, QWidget* parent)
    : QWidget(parent),
      FDevData(ADevData),
      FWaitingLabel(MakeWaitingLabel(this)),
      FWaiting(FWaitingLabel) {
  setObjectName(QStringLiteral("tabConnecting"));
  TStyles::FillBackground(this, TStyles::Background);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 4, 8, 8);
  column->setSpacing(6);
  column->addWidget(FWaitingLabel);
  auto* logo = new TGlyph(QStringLiteral("imgConnecting"), this);
  logo->SetSvg(TImages::Logo);
  logo->setFixedHeight(64);
  column->addWidget(logo);
  column->addWidget(MakeDeviceBox(), 1);
  column->addWidget(MakeWarningBox());
  // This must run after MakeWarningBox, because MakeDisclaimer is what creates FWarning2.
  ApplyLanguage();
}

QWidget* TConnectingPage::MakeDeviceBox() {
  auto* box = new TBorderFrame(QStringLiteral("rectConnecting"), this);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(6, 6, 6, 6);
  column->setSpacing(4);
  QLabel* caption = TStyles::MakeLabel(QStringLiteral("lblConnecting"),
                                       QStringLiteral("Discovered Sealwise Devices:"), box);
  caption->setFont(TStyles::Font(13, true));
  TStyles::SetTextColor(caption, Qt::white);
  column->addWidget(caption);
  FList = new QListWidget(box);
  FList->setObjectName(QStringLiteral("lvConnecting"));
  // The delegate is parented to the list, so it is freed with the list.
  FList->setItemDelegate(new TConnectingDelegate(FList));
  FList->setFrameShape(QFrame::NoFrame);
  // With single selection, DevicesDiscovered only needs to look at the first selected item.
  FList->setSelectionMode(QAbstractItemView::SingleSelection);
  FList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A click only starts the connecting text; the connection is made at the next cycle end of that
  // link.
  connect(FList, &QListWidget::itemClicked, this, &TConnectingPage::TapItem);
  column->addWidget(FList, 1);
  return box;
}

QWidget* TConnectingPage::MakeWarningBox() {
  auto* box = new TBorderFrame(QStringLiteral("rectWarning"), this);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(6, 6, 6, 6);
  row->setSpacing(6);
  auto* symbol = new TGlyph(QStringLiteral("imgWarning"), box);
  symbol->SetSvg(TImages::Warning);
  symbol->setFixedSize(28, 28);
  row->addWidget(symbol, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(4);
  QLabel* warning1 = TStyles::MakeLabel(
      QStringLiteral("lblWarning1"),
      QStringLiteral("This is not a Fit Test which must be carried out by a trained professional."),
      box);
  warning1->setFont(TStyles::Font(11, true));
  TStyles::SetTextColor(warning1, QColor(0xFF, 0xC4, 0x00));
  texts->addWidget(warning1);
  texts->addWidget(MakeDisclaimer(box));
  row->addLayout(texts, 1);
  return box;
}

// The disclaimer keeps the same room in every language; a longer translation scrolls.
QWidget* TConnectingPage::MakeDisclaimer(QWidget* ABox) {
  auto* scroll = new QScrollArea(ABox);
  scroll->setObjectName(QStringLiteral("sbWarning"));
  scroll->setFrameShape(QFrame::NoFrame);
  // The label fills the area's width and wraps inside it, while the fixed height keeps the box
  // from growing.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFixedHeight(DisclaimerHeight);
  FWarning2 = TStyles::MakeLabel(QStringLiteral("lblWarning2"), QString(), scroll);
  FWarning2->setFont(TStyles::Font(10));
  FWarning2->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  TStyles::FillBackground(FWarning2, TStyles::Background);
  TStyles::SetTextColor(FWarning2, TStyles::LightGrey);
  scroll->setWidget(FWarning2);
  return scroll;
}

void TConnectingPage::ApplyLanguage() {
  FWarning2->setText(
      TranslateText(
          QStringLiteral("Please note that Sealwise\u00AE, and results shown from Sealwise\u00AE, "
                         "are for information only and are not to be solely relied upon. Use of "
                         "this device is no substitute for trained PPE handling, testing and "
                         "fitting.%s%sPlease consult a trained expert if you are in any doubt. "
                         "We can accept no liability as a result of your reliance on any "
                         "information or data displayed by the device or software."))
          .replace(QLatin1String("%s"), QLatin1String("\n")));  // every %s: an empty line between
}

void TConnectingPage::SetLayoutTextColor(const QColor& AColor) {
  TStyles::SetTextColor(FWaitingLabel, AColor);
}

void TConnectingPage::StartDiscovery() {
  // FContinueDiscoverDevices is set before the request so that the cycle's end is handled rather
  // than ignored.
  ClearDevices();
  FContinueDiscoverDevices = true;
  FDevData.DiscoverDevices(QString());
}

void TConnectingPage::ClearDevices() { FList->clear(); }

bool TConnectingPage::LocalLinkConnected() const { return LocalLinkAtLeast(dsConnected); }

// Connecting or connected: an attempt that has not failed (a link may still be connecting).
bool TConnectingPage::LocalLinkBusy() const { return LocalLinkAtLeast(dsConnecting); }

bool TConnectingPage::LocalLinkAtLeast(TDeviceState AState) const {
  // Only the local links count; the cloud connector never makes the page think a device is
  // connected.
  for (const QString& key : {CONN_BLE, CONN_FTDI}) {
    const TKX52xxDataPhysPtr link = FDevData.Connectors().value(key);
    // A connector missing from the map gives a null pointer and is skipped. The test relies on
    // TDeviceState being ordered from idle toward connected.
    if (link && link->DeviceState() >= AState) return true;
  }
  return false;
}

// Example: a Bluetooth cycle ends while a USB device is selected. The kinds differ, so only the
// Bluetooth group is rebuilt. The USB device waits for the end of the USB cycle.
void TConnectingPage::DevicesDiscovered(const QString& Connector,
                                        const TDeviceDictionary& Devices) {
  // Cloud cycles are neither shown nor asked for again.
  if (!FContinueDiscoverDevices || Connector == CONN_CLOUD) return;
  // With a device connected, no next cycle is requested, so the search on this link stops here.
  if (LocalLinkConnected()) return;
  const int kind = KindOf(Connector);
  const QList<QListWidgetItem*> selected = FList->selectedItems();
  if (kind != 0 && !selected.isEmpty() && selected.first()->data(TagRole).toInt() == kind) {
    const QListWidgetItem& item = *selected.first();
    // A selected header is not a device; dropping the selection lets the next cycle rebuild the
    // group again.
    if (item.data(PurposeRole).toInt() == ipHeader)
      FList->clearSelection();
    else
      ConnectSelected(Connector, item);
  } else if (kind != 0) {
    UpdateDeviceGroup(kind, Devices);
  }
  // The flag is read again because the connect step above can take a while, and a stop made
  // meanwhile must end the loop.
  if (FContinueDiscoverDevices) FDevData.DiscoverDevices(Connector);
}

// A link skips the cycle asked for while it connects, so after a failed attempt nothing would
// ask again: the next cycle is asked for here, and it tries the still selected device again.
// Queued, so that a failure reported within Connect is followed first by the request of the
// cycle's end; a link asked again while its cycle runs ignores the second request.
void TConnectingPage::LinkDisconnected(const QString& Connector) {
  QMetaObject::invokeMethod(
      this,
      [this, Connector] {
        if (FContinueDiscoverDevices && !LocalLinkConnected()) FDevData.DiscoverDevices(Connector);
      },
      Qt::QueuedConnection);
}

void TConnectingPage::ConnectSelected(const QString& Connector, const QListWidgetItem& AItem) {
  // TagStringRole holds the discovery key that FDevData.Connect expects; the text is only used for
  // the message.
  const QString key = AItem.data(TagStringRole).toString();
  const QString name = AItem.text();
  // The command line's device is tried again at every cycle: no message for each attempt.
  const bool quiet = key == FAutoSelectedKey;
  try {
    FDevData.Connect(Connector, key);
  } catch (const ESealwiseError& error) {
    // A port that cannot be opened fails the same way at every cycle: drop the selection so
    // the message is shown once, and let the user tap again.
    DropSelection();
    if (!quiet) ShowConnectError(error.Message(), key);
    return;
  }
  // A device that does not answer (or is no KX52) raises nothing: the attempt just ends.
  if (LocalLinkBusy()) return;
  // The link is neither connecting nor connected, so the attempt is over: the device is unselected
  // and the waiting text comes back.
  DropSelection();
  if (!quiet)
    TGlobals::MsgWindow(TGlobals::FillPlaceholders(
        TranslateText(QStringLiteral("The device %s did not answer.")), {name}));
}

void TConnectingPage::DropSelection() {
  FList->clearSelection();
  // Clearing the key means a later failure of a device the user taps is reported again.
  FAutoSelectedKey.clear();
  ResumeWaiting();
}

// Only the "Can't open port" message is rebuilt. For example, "Can't open port X" becomes the
// translated template filled with "X". The permission hint is added when the port named by the key
// cannot be opened for lack of rights.
void TConnectingPage::ShowConnectError(const QString& AMessage, const QString& APort) {
  static const QString openPrefix = QStringLiteral("Can't open port ");
  if (!AMessage.startsWith(openPrefix)) {
    TGlobals::MsgWindow(TranslateText(AMessage));
    return;
  }
  QString message = TGlobals::FillPlaceholders(TranslateText(QStringLiteral("Can't open port %s")),
                                               {AMessage.mid(openPrefix.size())});
  if (TPortAccess::IsPermissionDenied(APort))
    message += QStringLiteral("\n\n") + TPortAccess::PermissionHint();
  TGlobals::MsgWindow(message);
}

void TConnectingPage::ResumeWaiting() {
  // The waiting text replaces the connecting text only while the animation is running.
  if (FWaiting.IsRunning()) FWaiting.Start(WaitingForDeviceText());
}

// A tap on a header also passes through here; DevicesDiscovered then drops that selection at the
// cycle end.
void TConnectingPage::TapItem(QListWidgetItem* AItem) {
  if (AItem == nullptr) return;
  FAutoSelectedKey.clear();  // the user's own choice: a failure is reported
  FWaiting.Start(
      TGlobals::FillPlaceholders(TranslateText(QStringLiteral("Connecting to %s device%s")),
                                 {AItem->text(), QStringLiteral("\n")}));
}

QListWidgetItem* TConnectingPage::MakeItem(int AKind, TPurpose APurpose, const QString& AText,
                                           const QString& AKey) const {
  // Headers get an empty key, so FindDevice can never match one by key.
  auto* item = new QListWidgetItem(AText);
  item->setData(PurposeRole, APurpose);
  item->setData(TagRole, AKind);
  item->setData(TagStringRole, AKey);
  return item;
}

void TConnectingPage::UpdateDeviceGroup(int AKind, const TDeviceDictionary& Devices) {
  // Repaints are held off while the group is taken apart and rebuilt, so no half-built list is
  // drawn.
  FList->setUpdatesEnabled(false);
  int header = -1;
  // The loop walks backwards so that takeItem does not shift the rows still to be visited.
  for (int i = FList->count() - 1; i >= 0; --i) {
    if (FList->item(i)->data(TagRole).toInt() != AKind) continue;
    if (FList->item(i)->data(PurposeRole).toInt() == ipHeader) {
      header = i;
    } else {
      delete FList->takeItem(i);
      // The header's index is moved down when a row before it is taken out, so it still points at
      // the header.
      if (header > i) --header;
    }
  }
  if (Devices.isEmpty()) {
    // A link with no devices loses its header too, and its group disappears.
    if (header >= 0) delete FList->takeItem(header);
  } else {
    if (header < 0) {
      // A new group is added at the end of the list; its devices follow the header in the
      // dictionary's order.
      FList->addItem(MakeItem(AKind, ipHeader, HeaderText(AKind), QString()));
      header = FList->count() - 1;
    }
    int position = header + 1;
    for (auto it = Devices.cbegin(); it != Devices.cend(); ++it) {
      // A device with no name is listed as N\A, so the row is never blank.
      const QString name = it.value().isEmpty() ? QStringLiteral("N\\A") : it.value();
      FList->insertItem(position++, MakeItem(AKind, ipNone, name, it.key()));
    }
  }
  FList->setUpdatesEnabled(true);
  // A freshly listed key may be the one waiting for SelectPending.
  SelectPending();
}

QListWidgetItem* TConnectingPage::FindDevice(const QString& AKey) const {
  for (int i = 0; i < FList->count(); ++i) {
    QListWidgetItem* item = FList->item(i);
    if (item->data(PurposeRole).toInt() == ipNone && item->data(TagStringRole).toString() == AKey)
      return item;
  }
  return nullptr;
}

void TConnectingPage::SelectPending() {
  // Never over the user's own choice, nor while a device is connected.
  if (FPendingKey.isEmpty() || !FList->selectedItems().isEmpty() || LocalLinkConnected()) return;
  QListWidgetItem* item = FindDevice(FPendingKey);
  if (item == nullptr) return;
  // A one-time key is cleared once found; a key kept for the whole run is tried again after every
  // rebuild.
  if (!FKeepPendingKey) FPendingKey.clear();
  FList->setCurrentItem(item);
  // TapItem clears FAutoSelectedKey, so the key is stored after it; stored the other way round,
  // failures of this device would be reported at every cycle.
  TapItem(item);
  FAutoSelectedKey = item->data(TagStringRole).toString();
}
