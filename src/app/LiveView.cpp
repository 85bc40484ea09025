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
  if (Cells && !FForm.FShownPicture.isNull()) {
    const TGridWindow& W = Cells->Clipped;
    const QPointF From = ToWidget(QPointF(W.FirstCol, W.FirstLine));
    const QPointF To = ToWidget(QPointF(W.FirstCol + static_cast<double>(Cells->Cols) * W.Step,
                                        W.FirstLine + static_cast<double>(Cells->Rows) * W.Step));
    Painter.setRenderHint(QPainter::SmoothPixmapTransform, FForm.FScale * W.Step < 1.0);
    Painter.drawImage(QRectF(From, To), FForm.FShownPicture);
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

} // namespace blendra
