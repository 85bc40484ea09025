#include "app/LiveView.h"

#include <QPainter>

#include "engine/PanSharpenJob.h"

namespace blendra {

void TLiveView::paintEvent(QPaintEvent*) {
  QPainter Painter(this);
  Painter.fillRect(rect(), QColor(64, 64, 64));
  if (!FForm.FHaveGrid) {
    Painter.setPen(Qt::white);
    Painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                     FForm.FGridError.empty() ? QString("No output grid yet")
                                              : QString::fromStdString(FForm.FGridError));
    return;
  }
  const TOutputGrid& G = FForm.FGrid;
  // The grid's extent, then the cells worked out so far where they lie.
  Painter.fillRect(QRectF(ToWidget(QPointF(0, 0)), ToWidget(QPointF(G.Cols, G.Rows))),
                   QColor(90, 90, 90));
  const TMemoryOutput* Cells = FForm.FShown.get();
  const TMemoryOutput* Right = FForm.FShownSplit ? FForm.FShownRight.get() : nullptr;
  const double Divide = DivideX();
  if (Cells && !FForm.FShownPicture.isNull()) {
    if (Right) Painter.setClipRect(QRectF(0.0, 0.0, Divide, height()));
    DrawCells(Painter, *Cells, FForm.FShownPicture);
    Painter.setClipping(false);
  }
  if (Right && !FForm.FShownRightPicture.isNull()) {
    Painter.setClipRect(QRectF(Divide, 0.0, width() - Divide, height()));
    DrawCells(Painter, *Right, FForm.FShownRightPicture);
    Painter.setClipping(false);
  }
  if (Right) {
    // The divide, light on dark so that it shows over any picture, and the methods of its sides.
    Painter.setPen(QPen(QColor(0, 0, 0, 160), 3.0));
    Painter.drawLine(QPointF(Divide, 0.0), QPointF(Divide, height()));
    Painter.setPen(QPen(Qt::white, 1.0));
    Painter.drawLine(QPointF(Divide, 0.0), QPointF(Divide, height()));
    DrawLabel(Painter, FusionMethodTitle(FForm.FShownMethod), Divide - 6.0, true);
    DrawLabel(Painter, FusionMethodTitle(FForm.FShownRightMethod), Divide + 6.0, false);
  }
  const QString Zoom = FForm.FScale >= 1.0 ? QString("%1:1").arg(FForm.FScale, 0, 'g', 3)
                                           : QString("1:%1").arg(1.0 / FForm.FScale, 0, 'g', 3);
  const QFontMetrics Metrics = fontMetrics();
  const QRect Label(width() - Metrics.horizontalAdvance(Zoom) - 14, 4,
                    Metrics.horizontalAdvance(Zoom) + 10, Metrics.height() + 2);
  Painter.fillRect(Label, QColor(0, 0, 0, 150));
  Painter.setPen(Qt::white);
  Painter.drawText(Label, Qt::AlignCenter, Zoom);
}

// The cells of a window where they lie on the grid.
void TLiveView::DrawCells(QPainter& Painter, const TMemoryOutput& Cells, const QImage& Picture) {
  const TGridWindow& W = Cells.Clipped;
  const QPointF From = ToWidget(QPointF(W.FirstCol, W.FirstLine));
  const QPointF To = ToWidget(QPointF(W.FirstCol + static_cast<double>(Cells.Cols) * W.Step,
                                      W.FirstLine + static_cast<double>(Cells.Rows) * W.Step));
  Painter.setRenderHint(QPainter::SmoothPixmapTransform, FForm.FScale * W.Step < 1.0);
  Painter.drawImage(QRectF(From, To), Picture);
}

// A method's name on a dark box at the foot of the view, ending at Edge or starting there.
void TLiveView::DrawLabel(QPainter& Painter, const QString& Text, double Edge, bool AlignRight) {
  const QFontMetrics Metrics = fontMetrics();
  const double Width = Metrics.horizontalAdvance(Text) + 10.0;
  const double Height = Metrics.height() + 2.0;
  const QRectF Box(AlignRight ? Edge - Width : Edge, height() - Height - 4.0, Width, Height);
  Painter.fillRect(Box, QColor(0, 0, 0, 150));
  Painter.setPen(Qt::white);
  Painter.drawText(Box, Qt::AlignCenter, Text);
}

} // namespace blendra
