/*
 * Draws the program's pictures at run time on transparent ARGB images, some pixel by pixel and
 * some with QPainter. RingGrey gives a pattern of concentric rings, which FillRings writes as grey
 * or tinted by position. FillBlocks paints four coloured quadrants, and Frame outlines a
 * rectangle. Each toolbar picture combines these on a 16 x 16 image, and ToolPicture chooses one
 * by its index from Icons.h. BlendraIcon builds the window icon at four sizes from a ring layer
 * and a tinted layer split along the diagonal.
 */
#include "app/Icons.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

#include <cmath>

namespace blendra {

namespace {

// A fine ring pattern: the look of a detailed, high-resolution grey image.
int RingGrey(int X, int Y, int Size) {
  // C is the centre in pixel coordinates, e.g. 5.5 for a 12-pixel square.
  const double C = (Size - 1) / 2.0;
  const double R2 = (X - C) * (X - C) + (Y - C) * (Y - C);
  // R2 is divided by Size squared, so the number of rings stays the same at every size. Level
  // stays within [0, 1], which keeps the returned grey within 60 to 240. At the centre R2 is 0,
  // the cosine is 1, and the grey is 240.
  const double Level = 0.5 + 0.5 * std::cos(R2 * 48.0 / (Size * Size) * 3.14159265358979);
  return static_cast<int>(60.0 + 180.0 * Level);
}

QImage Blank(int Size) {
  QImage Image(Size, Size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage's data is uninitialised, so every pixel is cleared to transparent before anything
  // is drawn.
  Image.fill(Qt::transparent);
  return Image;
}

void Frame(QPainter& Painter, const QRect& Rect) {
  Painter.setPen(QColor(40, 40, 40));
  Painter.setBrush(Qt::NoBrush);
  // With a 1-pixel pen, drawRect covers one pixel more than the rectangle in each direction.
  // Shrinking it by one keeps the outline on the given pixels, e.g. 1 to 14 for QRect(1, 1, 14,
  // 14).
  Painter.drawRect(Rect.adjusted(0, 0, -1, -1));
}

// Grey detail inside Rect.
void FillRings(QImage& Image, const QRect& Rect, bool Coloured) {
  for (int Y = Rect.top(); Y <= Rect.bottom(); ++Y)
    for (int X = Rect.left(); X <= Rect.right(); ++X) {
      // The pattern is computed relative to Rect and sized by its width, so the rings are centred
      // in Rect wherever it lies.
      const int Grey = RingGrey(X - Rect.left(), Y - Rect.top(), Rect.width());
      if (Coloured) {
        // Hue from the position, value from the detail: a sharpened colour image.
        const int Hue =
            ((X - Rect.left()) * 300 / Rect.width() + (Y - Rect.top()) * 40 / Rect.height()) % 360;
        Image.setPixelColor(X, Y, QColor::fromHsv(Hue, 200, Grey));
      } else {
        Image.setPixelColor(X, Y, QColor(Grey, Grey, Grey));
      }
    }
}

// Coarse blocks of colour: a medium-resolution colour image.
void FillBlocks(QPainter& Painter, const QRect& Rect) {
  const QColor Colours[4] = {QColor(220, 40, 40), QColor(40, 170, 60), QColor(50, 80, 220),
                             QColor(240, 200, 40)};
  // With an odd size the right and bottom blocks take the extra pixel, e.g. 6 and 7 for a width of
  // 13.
  const int HalfW = Rect.width() / 2;
  const int HalfH = Rect.height() / 2;
  Painter.setPen(Qt::NoPen);
  Painter.fillRect(QRect(Rect.left(), Rect.top(), HalfW, HalfH), Colours[0]);
  Painter.fillRect(QRect(Rect.left() + HalfW, Rect.top(), Rect.width() - HalfW, HalfH), Colours[1]);
  Painter.fillRect(QRect(Rect.left(), Rect.top() + HalfH, HalfW, Rect.height() - HalfH),
                   Colours[2]);
  Painter.fillRect(
      QRect(Rect.left() + HalfW, Rect.top() + HalfH, Rect.width() - HalfW, Rect.height() - HalfH),
      Colours[3]);
}

QImage HiResPicture() {
  QImage Image = Blank(16);
  // The rings fill pixels 2 to 13 and the frame sits on pixel 1 and pixel 14, so the outermost
  // ring of pixels stays transparent.
  FillRings(Image, QRect(2, 2, 12, 12), false);
  QPainter Painter(&Image);
  Frame(Painter, QRect(1, 1, 14, 14));
  return Image;
}

QImage ColorPicture() {
  QImage Image = Blank(16);
  QPainter Painter(&Image);
  FillBlocks(Painter, QRect(2, 2, 12, 12));
  Frame(Painter, QRect(1, 1, 14, 14));
  return Image;
}

// A page with a folded corner holding a detailed colour image.
QImage OutputPicture() {
  QImage Image = Blank(16);
  // A narrower page, columns 3 to 12, which leaves room for the page outline drawn at columns 2
  // and 14.
  FillRings(Image, QRect(3, 2, 10, 12), true);
  QPainter Painter(&Image);
  Painter.setRenderHint(QPainter::Antialiasing, false);
  // Cut the corner and draw the fold.
  Painter.setCompositionMode(QPainter::CompositionMode_Source);
  Painter.setPen(Qt::NoPen);
  Painter.setBrush(Qt::transparent);
  Painter.drawPolygon(QPolygon({QPoint(10, 1), QPoint(15, 1), QPoint(15, 6)}));
  Painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  Painter.setBrush(QColor(235, 235, 235));
  Painter.setPen(QColor(40, 40, 40));
  // The fold is a grey triangle whose long edge, from (14, 5) to (10, 1), is the cut diagonal. The
  // polyline below outlines the rest of the page, up to where the fold begins.
  Painter.drawPolygon(QPolygon({QPoint(10, 1), QPoint(10, 5), QPoint(14, 5)}));
  Painter.setBrush(Qt::NoBrush);
  Painter.drawPolyline(
      QPolygon({QPoint(10, 1), QPoint(2, 1), QPoint(2, 14), QPoint(14, 14), QPoint(14, 5)}));
  return Image;
}

QImage StartPicture() {
  QImage Image = Blank(16);
  QPainter Painter(&Image);
  Painter.setRenderHint(QPainter::Antialiasing, true);
  Painter.setPen(QPen(QColor(20, 90, 20), 1.0));
  Painter.setBrush(QColor(60, 180, 60));
  // A right-pointing triangle. The half-pixel coordinates put the 1-pixel antialiased edges on
  // pixel centres.
  Painter.drawPolygon(QPolygonF({QPointF(3.5, 2.5), QPointF(13.5, 8.0), QPointF(3.5, 13.5)}));
  return Image;
}

QImage StopPicture() {
  QImage Image = Blank(16);
  QPainter Painter(&Image);
  Painter.setRenderHint(QPainter::Antialiasing, true);
  Painter.setPen(QPen(QColor(110, 20, 20), 1.0));
  Painter.setBrush(QColor(210, 50, 50));
  // An octagon with a white horizontal bar across its middle.
  Painter.drawPolygon(
      QPolygonF({QPointF(5.5, 1.5), QPointF(10.5, 1.5), QPointF(14.5, 5.5), QPointF(14.5, 10.5),
                 QPointF(10.5, 14.5), QPointF(5.5, 14.5), QPointF(1.5, 10.5), QPointF(1.5, 5.5)}));
  Painter.setPen(QPen(Qt::white, 2.0));
  Painter.drawLine(QPointF(5.0, 8.0), QPointF(11.0, 8.0));
  return Image;
}

// The program's icon: fine grey detail and coarse colour meeting along the diagonal.
QImage IconPicture(int Size) {
  QImage Image = Blank(Size);
  // Example: Size 48 gives an inset of 3, an inner rectangle of (4, 4, 40, 40) and a frame at (3,
  // 3, 42, 42). Size 16 gives an inset of 1 and an inner rectangle of (2, 2, 12, 12).
  const int Inset = Size / 16;
  const QRect Inner(Inset + 1, Inset + 1, Size - 2 * Inset - 2, Size - 2 * Inset - 2);
  QImage Grey = Blank(Size);
  FillRings(Grey, Inner, false);
  QImage Colour = Blank(Size);
  FillRings(Colour, Inner, true);
  QPainter Painter(&Image);
  {
    // The inner scope ends BlockPainter before Colour is drawn into Image.
    QPainter BlockPainter(&Colour);
    // At 45% opacity the coarse blocks tint the coloured rings without hiding them.
    BlockPainter.setOpacity(0.45);
    FillBlocks(BlockPainter, Inner);
  }
  Painter.drawImage(0, 0, Grey);
  // The triangle below the diagonal, from the inner top-right through bottom-right to bottom-left.
  // Only there does the coloured layer replace the grey one.
  QPainterPath Lower;
  Lower.moveTo(Inner.right() + 1, Inner.top());
  Lower.lineTo(Inner.right() + 1, Inner.bottom() + 1);
  Lower.lineTo(Inner.left(), Inner.bottom() + 1);
  Lower.closeSubpath();
  Painter.setClipPath(Lower);
  Painter.drawImage(0, 0, Colour);
  // Clipping is switched off so the frame is drawn all round.
  Painter.setClipping(false);
  Frame(Painter, QRect(Inset, Inset, Size - 2 * Inset, Size - 2 * Inset));
  return Image;
}

} // namespace

// The indexes are the pi constants from Icons.h. Any other value gives a null QImage.
QImage ToolPicture(int Index) {
  switch (Index) {
  case piHiRes:
    return HiResPicture();
  case piColor:
    return ColorPicture();
  case piOutput:
    return OutputPicture();
  case piStart:
    return StartPicture();
  case piStop:
    return StopPicture();
  default:
    return QImage();
  }
}

QIcon ToolIcon(int Index) {
  return QIcon(QPixmap::fromImage(ToolPicture(Index)));
}

// Four sizes let each use take the nearest drawn picture instead of scaling one.
QIcon BlendraIcon() {
  QIcon Icon;
  for (int Size : {16, 32, 48, 64})
    Icon.addPixmap(QPixmap::fromImage(IconPicture(Size)));
  return Icon;
}

} // namespace blendra
