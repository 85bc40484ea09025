/*
 * Draws a map of where the hi-res, colour and output images lie in map coordinates, under a legend
 * that names each image and gives its size or the reason it has none. Every call recomputes the
 * fit from the form's current overviews and output grid. Mapping unites the footprints into one
 * rectangle and picks a scale. ToScreen and ToWorld convert between map and widget coordinates
 * through that fit. Painting stacks the overview pictures, the part of the grid the live view
 * shows and the image outlines. A click or left drag centres the live view on that point through
 * CentreOn, and hovering reports the map point through HoverWorld.
 */
#include "app/FootprintView.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/LiveView.h"
#include "app/PreviewForm.h"
#include "engine/Overview.h"

namespace blendra {

namespace {

// Indexed like the form's FOverviews: 0 hi-res, 1 colour, 2 output. The colours serve both the
// legend swatches and the outlines.
const char* const ImageNames[3] = {"Hi-Res", "Color", "Output"};
const QColor ImageColours[3] = {QColor(220, 40, 40), QColor(40, 90, 230), QColor(20, 160, 60)};

} // namespace

// Since the second argument is the map bottom, the rectangle's top() holds the lower map y and
// bottom() the upper one. ToScreen relies on this when it flips y.
QRectF FootprintRect(const TOverview& Overview) {
  return QRectF(Overview.Left(), Overview.Bottom(), Overview.MapWidth(), Overview.MapHeight());
}

TFootprintView::TFootprintView(TPreviewForm& Form) : QWidget(&Form), FForm(Form) {
  setObjectName("FootprintView");
  setMinimumSize(200, 160);
  setMouseTracking(true);
}

void TFootprintView::mousePressEvent(QMouseEvent* Event) {
  Centre(Event->position());
}

void TFootprintView::mouseMoveEvent(QMouseEvent* Event) {
  if (Event->buttons() & Qt::LeftButton) Centre(Event->position());
  QPointF World;
  if (ToWorld(Event->position(), World)) FForm.HoverWorld(World);
}

QRectF TFootprintView::GridFootprint() const {
  const TOutputGrid& G = FForm.FGrid;
  return QRectF(G.OriginX - G.CellSize / 2.0, G.OriginY - (G.Rows - 0.5) * G.CellSize,
                G.Cols * G.CellSize, G.Rows * G.CellSize);
}

// Unites the footprints of the overviews that loaded and the output grid, then widens the result
// by a margin. The scale it returns fits that rectangle in the widget below the legend.
bool TFootprintView::Mapping(QRectF& World, double& PixelsPerUnit) const {
  World = QRectF();
  for (const TOverview& O : FForm.FOverviews)
    if (O.Ok) World = World.isNull() ? FootprintRect(O) : World.united(FootprintRect(O));
  if (FForm.FHaveGrid) World = World.isNull() ? GridFootprint() : World.united(GridFootprint());
  // The negated comparisons also reject NaN widths and heights, and a single point or a flat line
  // has no area to scale to.
  if (World.isNull() || !(World.width() > 0.0) || !(World.height() > 0.0)) return false;
  // The margin is 6% of the longer side on every side. For example, 1000 x 500 map units becomes
  // 1120 x 620.
  const double Margin = 0.06 * std::max(World.width(), World.height());
  World.adjust(-Margin, -Margin, Margin, Margin);
  // Four and a half lines make room for the three image lines, the grid line and a half-line gap.
  // ToScreen must use the same value.
  const double Top = fontMetrics().height() * 4.5; // room for the legend
  // The tighter of the two directions sets the scale, so the whole rectangle fits in both.
  PixelsPerUnit = std::min(width() / World.width(), (height() - Top) / World.height());
  // The scale fails when the widget is no taller than the legend, which makes it zero or negative,
  // or when it is not finite.
  return PixelsPerUnit > 0.0 && std::isfinite(PixelsPerUnit);
}

// Map y grows upwards, screen y downwards; the map is centred below the legend.
QRectF TFootprintView::ToScreen(const QRectF& Rect, const QRectF& World, double Scale) const {
  // X0 centres the map horizontally, and Y0 centres it in the space below the legend.
  const double Top = fontMetrics().height() * 4.5;
  const double X0 = (width() - World.width() * Scale) / 2.0;
  const double Y0 = Top + (height() - Top - World.height() * Scale) / 2.0;
  const double Left = X0 + (Rect.left() - World.left()) * Scale;
  // Measured down from the map's upper edge, which is World.bottom() in the flipped QRectF, so a
  // higher map y gives a smaller screen y.
  const double Upper = Y0 + (World.bottom() - Rect.bottom()) * Scale;
  return QRectF(Left, Upper, Rect.width() * Scale, Rect.height() * Scale);
}

// The inverse of ToScreen. Whole is the shown rectangle on screen, and its top-left corner maps to
// the map's left edge and upper y. Result is left untouched when no mapping exists.
bool TFootprintView::ToWorld(const QPointF& Point, QPointF& Result) const {
  QRectF World;
  double Scale = 0.0;
  if (!Mapping(World, Scale)) return false;
  const QRectF Whole = ToScreen(World, World, Scale);
  Result = QPointF(World.left() + (Point.x() - Whole.left()) / Scale,
                   World.bottom() - (Point.y() - Whole.top()) / Scale);
  return true;
}

// Turns the map point into output cell coordinates, where cell c covers [c, c + 1). Example:
// OriginX 500, CellSize 10 and map x 525 give 2.5 + 0.5 = 3.0, the left edge of column 3. It does
// nothing without a grid or a mapping.
void TFootprintView::Centre(const QPointF& Point) {
  QPointF World;
  if (!FForm.FHaveGrid || !ToWorld(Point, World)) return;
  const TOutputGrid& G = FForm.FGrid;
  FForm.CentreOn(QPointF((World.x() - G.OriginX) / G.CellSize + 0.5,
                         (G.OriginY - World.y()) / G.CellSize + 0.5));
}

// The legend comes first, so it shows even when nothing can be mapped.
void TFootprintView::paintEvent(QPaintEvent*) {
  QPainter Painter(this);
  Painter.fillRect(rect(), QColor(250, 250, 247));
  const int Line = fontMetrics().height();
  // The legend: each image's outline colour, name and size.
  for (int I = 0; I < 3; ++I) {
    const TOverview& O = FForm.FOverviews[I];
    const int Y = 4 + I * Line;
    Painter.fillRect(QRect(6, Y + Line / 4, Line, Line / 2), ImageColours[I]);
    QString Text = ImageNames[I];
    // Each line gives the size when the overview loaded, otherwise its error, and otherwise a note
    // that there is no file. Index 2, the output, says it is not written yet instead.
    if (O.Ok)
      Text += QString(": %1 x %2 cells of %3").arg(O.Cols).arg(O.Rows).arg(O.CellSizeX, 0, 'g', 6);
    else if (!O.Error.empty())
      Text += ": " + QString::fromStdString(O.Error);
    else
      Text += I == 2 ? ": not written yet" : ": no file";
    Painter.setPen(Qt::black);
    Painter.drawText(QRect(10 + Line, Y, width() - 14 - Line, Line), Qt::AlignVCenter, Text);
  }
  if (FForm.FHaveGrid) {
    const TOutputGrid& G = FForm.FGrid;
    Painter.drawText(QRect(10 + Line, 4 + 3 * Line, width() - 14 - Line, Line), Qt::AlignVCenter,
                     QString("Output grid: %1 x %2 cells of %3")
                         .arg(G.Cols)
                         .arg(G.Rows)
                         .arg(G.CellSize, 0, 'g', 6));
  }
  QRectF World;
  double Scale = 0.0;
  // Without a mapped area only the legend is drawn.
  if (!Mapping(World, Scale)) return;
  // The overviews over one another, half transparent so that each shows through the next.
  Painter.setRenderHint(QPainter::SmoothPixmapTransform);
  for (int I = 0; I < 3; ++I) {
    const TOverview& O = FForm.FOverviews[I];
    if (!O.Ok) continue;
    // The hi-res overview is drawn opaque as the base, and the colour and output overviews at half
    // opacity over it.
    Painter.setOpacity(I == 0 ? 1.0 : 0.5);
    Painter.drawImage(ToScreen(FootprintRect(O), World, Scale), FForm.FOverviewPictures[I]);
  }
  Painter.setOpacity(1.0);
  Painter.setRenderHint(QPainter::Antialiasing);
  Painter.setBrush(Qt::NoBrush);
  if (FForm.FHaveGrid) {
    // The part of the output grid in the live view, under the outlines.
    const TLiveView* Live = FForm.LiveView;
    // The live view's top-left and bottom-right corners, in output cell coordinates.
    const QPointF A = Live->ToCell(QPointF(0, 0)),
                  B = Live->ToCell(QPointF(Live->width(), Live->height()));
    const TOutputGrid& G = FForm.FGrid;
    // Cell coordinates back to map units. Because rows grow downwards, the bottom corner B gives
    // the lowest map y, which goes in the rectangle's first y slot.
    const QRectF InView(G.OriginX + (A.x() - 0.5) * G.CellSize,
                        G.OriginY - (B.y() - 0.5) * G.CellSize, (B.x() - A.x()) * G.CellSize,
                        (B.y() - A.y()) * G.CellSize);
    Painter.setPen(QPen(QColor(255, 200, 0), 3.0));
    // Clipped to the grid, so the yellow frame never reaches beyond the dashed outline even when
    // the live view is zoomed out past the grid.
    Painter.drawRect(ToScreen(InView.intersected(GridFootprint()), World, Scale));
    Painter.setPen(QPen(Qt::black, 1.0, Qt::DashLine));
    Painter.drawRect(ToScreen(GridFootprint(), World, Scale));
  }
  for (int I = 0; I < 3; ++I) {
    const TOverview& O = FForm.FOverviews[I];
    if (!O.Ok) continue;
    Painter.setPen(QPen(ImageColours[I], 2.0));
    // Insets of 2, 4.5 and 7 pixels for indexes 0 to 2.
    const double Inset = 2.0 + 2.5 * I; // outlines that coincide stay visible
    Painter.drawRect(
        ToScreen(FootprintRect(O), World, Scale).adjusted(Inset, Inset, -Inset, -Inset));
  }
}

} // namespace blendra
