// The Preview window's live view: the pan-sharpened cells of the part of the output grid on
// screen, zoomed with the wheel and moved by dragging or with the keys.
#pragma once

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointF>
#include <QWheelEvent>
#include <QWidget>

#include <cmath>

#include "app/PreviewForm.h"

namespace blendra {

// The live pan-sharpened view: the cells of the window on screen, zoomed with the wheel and
// moved by dragging.
class TLiveView : public QWidget {
public:
  explicit TLiveView(TPreviewForm& Form) : QWidget(&Form), FForm(Form) {
    setObjectName("LiveView");
    setMinimumSize(240, 180);
    setMouseTracking(true);
    setCursor(Qt::OpenHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip("Wheel or + and -: zoom; drag or arrow keys: move");
  }
  // Widget point to output cell coordinates (cell c covers [c, c + 1)) and back.
  QPointF ToCell(const QPointF& Point) const {
    return FForm.FCentre + (Point - QPointF(width() / 2.0, height() / 2.0)) / FForm.FScale;
  }
  QPointF ToWidget(const QPointF& Cell) const {
    return (Cell - FForm.FCentre) * FForm.FScale + QPointF(width() / 2.0, height() / 2.0);
  }

protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override { FForm.ScheduleRequest(); }
  void wheelEvent(QWheelEvent* Event) override {
    const double Notches = Event->angleDelta().y() / 120.0;
    if (Notches == 0.0) return;
    const QPointF At = Event->position();
    FForm.ZoomBy(std::pow(std::sqrt(2.0), Notches), &At);
    Event->accept();
  }
  void keyPressEvent(QKeyEvent* Event) override {
    const double Pan = 64.0 / FForm.FScale; // 64 screen pixels
    switch (Event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      FForm.ZoomBy(std::sqrt(2.0));
      break;
    case Qt::Key_Minus:
      FForm.ZoomBy(1.0 / std::sqrt(2.0));
      break;
    case Qt::Key_Left:
      FForm.CentreOn(FForm.FCentre - QPointF(Pan, 0.0));
      break;
    case Qt::Key_Right:
      FForm.CentreOn(FForm.FCentre + QPointF(Pan, 0.0));
      break;
    case Qt::Key_Up:
      FForm.CentreOn(FForm.FCentre - QPointF(0.0, Pan));
      break;
    case Qt::Key_Down:
      FForm.CentreOn(FForm.FCentre + QPointF(0.0, Pan));
      break;
    default:
      QWidget::keyPressEvent(Event);
    }
  }
  void mousePressEvent(QMouseEvent* Event) override {
    if (Event->button() != Qt::LeftButton) return;
    FDragging = true;
    FDragFrom = Event->position();
    setCursor(Qt::ClosedHandCursor);
  }
  void mouseReleaseEvent(QMouseEvent*) override {
    FDragging = false;
    setCursor(Qt::OpenHandCursor);
  }
  void mouseMoveEvent(QMouseEvent* Event) override {
    if (FDragging) {
      const QPointF Moved = Event->position() - FDragFrom;
      FDragFrom = Event->position();
      FForm.CentreOn(FForm.FCentre - Moved / FForm.FScale);
    }
    FForm.HoverCell(Event->position());
  }

private:
  TPreviewForm& FForm;
  bool FDragging = false;
  QPointF FDragFrom;
};

} // namespace blendra
