// The Preview window's live view: the pan-sharpened cells of the part of the output grid on
// screen, zoomed with the wheel and moved by dragging or with the keys. Split, it shows one
// method left of a divide and another right of it; the divide is dragged with the mouse or moved
// with Shift and the arrow keys.
#pragma once

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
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
    setToolTip("Wheel or + and -: zoom; drag or arrow keys: move; split: drag the divide or "
               "Shift and the arrow keys");
  }
  // The split view's divide in widget pixels.
  double DivideX() const { return FForm.FDivide * width(); }
  // Whether a point is on the divide, where a press drags it.
  bool OnDivide(const QPointF& Point) const {
    return FForm.FSplit && std::fabs(Point.x() - DivideX()) <= DivideGrip;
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
    case Qt::Key_Right: {
      const double Sign = Event->key() == Qt::Key_Left ? -1.0 : 1.0;
      if (FForm.FSplit && (Event->modifiers() & Qt::ShiftModifier) && width() > 0)
        FForm.SetDivide((DivideX() + Sign * DivideKeyStep) / width());
      else
        FForm.CentreOn(FForm.FCentre + QPointF(Sign * Pan, 0.0));
      break;
    }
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
    if (OnDivide(Event->position())) {
      FDraggingDivide = true;
      return;
    }
    FDragging = true;
    FDragFrom = Event->position();
    setCursor(Qt::ClosedHandCursor);
  }
  void mouseReleaseEvent(QMouseEvent* Event) override {
    FDragging = false;
    FDraggingDivide = false;
    setCursor(OnDivide(Event->position()) ? Qt::SplitHCursor : Qt::OpenHandCursor);
  }
  void mouseMoveEvent(QMouseEvent* Event) override {
    if (FDraggingDivide) {
      if (width() > 0) FForm.SetDivide(Event->position().x() / width());
    } else if (FDragging) {
      const QPointF Moved = Event->position() - FDragFrom;
      FDragFrom = Event->position();
      FForm.CentreOn(FForm.FCentre - Moved / FForm.FScale);
    } else {
      setCursor(OnDivide(Event->position()) ? Qt::SplitHCursor : Qt::OpenHandCursor);
    }
    FForm.HoverCell(Event->position());
  }

private:
  static constexpr double DivideGrip = 4.0;     // pixels either side of the divide that grip it
  static constexpr double DivideKeyStep = 16.0; // pixels the divide moves for a key
  void DrawCells(QPainter& Painter, const TMemoryOutput& Cells, const QImage& Picture);
  void DrawLabel(QPainter& Painter, const QString& Text, double Left, bool AlignRight);

  TPreviewForm& FForm;
  bool FDragging = false;
  bool FDraggingDivide = false;
  QPointF FDragFrom;
};

} // namespace blendra
