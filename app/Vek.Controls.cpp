/*
 * Small picture and click controls. TGlyph paints one of three sources (an image-list entry, a
 * drawing or a bitmap) at its size in device pixels, centred. TGlyphButton fetches its icon from
 * an image list whenever it is shown or its index changes. TBorderFrame paints its own border
 * inside margins of the border's width, and TGlyph and TClickLabel emit Clicked only for a release
 * inside them.
 */
#include "Vek.Controls.h"

#include <QMouseEvent>
#include <QPainter>

#include "uStyles.h"

TGlyph::TGlyph(const QString& AName, QWidget* parent) : QWidget(parent) { setObjectName(AName); }

// Each setter keeps the other sources' data. Only FSource decides what is painted.
void TGlyph::SetImage(TIconList AList, int AIndex) {
  FSource = TSource::List;
  FList = AList;
  FIndex = AIndex;
  update();
}

// The list and source stay as they are, so while a drawing or picture is shown the index is stored
// but not painted.
void TGlyph::SetImageIndex(int AIndex) {
  FIndex = AIndex;
  update();
}

void TGlyph::SetSvg(const QString& AResource) {
  FSource = TSource::Svg;
  FSvg = AResource;
  // Emptying the cache forces a fresh render even when the size is unchanged.
  FSvgCache = QImage();
  update();
}

void TGlyph::SetPicture(const QPixmap& APicture) {
  FSource = TSource::Picture;
  FPicture = APicture;
  update();
}

QPixmap TGlyph::Shown() const {
  const qreal ratio = devicePixelRatioF();
  // The size is in physical pixels: a 40x40 control at ratio 2 renders 80x80, and the ratio set
  // below paints it back at 40x40 logical.
  const QSize pixels = size() * ratio;
  QPixmap shown;
  switch (FSource) {
    case TSource::List:
      shown = IconBitmap(FList, FIndex, pixels);
      break;
    case TSource::Svg:
      // The drawing is re-rendered only when its pixel size differs from the last render.
      if (FSvgCache.size() != pixels) FSvgCache = TImageList::RenderSvg(FSvg, pixels);
      shown = QPixmap::fromImage(FSvgCache);
      break;
    case TSource::Picture:
      if (!FPicture.isNull())
        shown = FPicture.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      break;
  }
  shown.setDevicePixelRatio(ratio);
  return shown;
}

void TGlyph::paintEvent(QPaintEvent*) {
  const QPixmap shown = Shown();
  if (shown.isNull()) return;
  QPainter painter(this);
  const QSizeF logical = shown.deviceIndependentSize();
  // The picture is centred, so a picture 30 wide in a control 40 wide starts at x 5.
  const QPointF origin((width() - logical.width()) / 2, (height() - logical.height()) / 2);
  painter.drawPixmap(origin, shown);
}

void TGlyph::mouseReleaseEvent(QMouseEvent* event) {
  // A release outside the control, as after dragging away, emits nothing.
  if (rect().contains(event->position().toPoint())) emit Clicked();
  QWidget::mouseReleaseEvent(event);
}

TGlyphButton::TGlyphButton(const QString& AName, TIconList AList, int AIndex, QWidget* parent)
    : QToolButton(parent), FList(AList), FIndex(AIndex) {
  setObjectName(AName);
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);
}

void TGlyphButton::SetImageIndex(int AIndex) {
  FIndex = AIndex;
  RefreshIcon();
}

void TGlyphButton::showEvent(QShowEvent* event) {
  RefreshIcon();
  QToolButton::showEvent(event);
}

void TGlyphButton::RefreshIcon() {
  // The icon is taken at the icon size in device pixels, and a null bitmap clears the icon.
  const QPixmap bitmap = IconBitmap(FList, FIndex, iconSize() * devicePixelRatioF());
  setIcon(bitmap.isNull() ? QIcon() : QIcon(bitmap));
}

TBorderFrame::TBorderFrame(const QString& AName, QWidget* parent)
    : QFrame(parent), FBorder(TStyles::PanelBorder) {
  setObjectName(AName);
  // Margins equal to the border width keep child widgets off the line.
  setContentsMargins(1, 1, 1, 1);
}

void TBorderFrame::SetBorderColor(const QColor& AColor) {
  FBorder = AColor;
  update();
}

void TBorderFrame::SetBorderWidth(int AWidth) {
  FWidth = AWidth;
  setContentsMargins(AWidth, AWidth, AWidth, AWidth);
  update();
}

void TBorderFrame::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  if (FWidth <= 1) {
    painter.setPen(FBorder);
    // A one-unit pen on the full rect would draw its right and bottom edges outside the widget,
    // hence the shrink by one.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    return;
  }
  // A wider line lies inside the frame: half its width in from the edge.
  painter.setPen(QPen(FBorder, FWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  // For example, width 4 gives inset 2: the pen runs 2 in from each edge, so the stroke covers the
  // outer 4 units.
  const qreal inset = FWidth / 2.0;
  painter.drawRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
}

TClickLabel::TClickLabel(const QString& AName, const QString& AText, QWidget* parent)
    : QLabel(AText, parent) {
  setObjectName(AName);
  setCursor(Qt::PointingHandCursor);
}

void TClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (rect().contains(event->position().toPoint())) emit Clicked();
  QLabel::mouseReleaseEvent(event);
}
