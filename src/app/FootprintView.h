// The Preview window's map: the footprints of the two inputs and of the output in map
// coordinates, each with its overview inside, and the output grid.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QWidget>

class QMouseEvent;
class QPaintEvent;

namespace blendra {

class TPreviewForm;
struct TOverview;

// The map rectangle an image's cells cover, as QRectF(left, bottom, width, height).
QRectF FootprintRect(const TOverview& Overview);

// The footprints of the images in map coordinates, each with its overview inside, and the part
// of the output grid the live view shows. A click centres the live view there.
class TFootprintView : public QWidget {
public:
  explicit TFootprintView(TPreviewForm& Form);

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;

private:
  // The map rectangle shown and the scale that fits it in the widget.
  bool Mapping(QRectF& World, double& PixelsPerUnit) const;
  QRectF ToScreen(const QRectF& World, const QRectF& Shown, double Scale) const;
  bool ToWorld(const QPointF& Point, QPointF& World) const;
  QRectF GridFootprint() const;
  void Centre(const QPointF& Point);

  TPreviewForm& FForm;
};

} // namespace blendra
