// The Preview window: quick overviews of the two input images and of the output, their
// footprints in map coordinates drawn over one another, and a live pan-sharpened view of the part
// of the output grid on screen, worked out by the job itself on a worker thread so that the
// window answers the mouse while it computes. A readout names the cell under the mouse. The view
// has a fusion method of its own (the main window's until another is chosen here), and a split
// view shows the same cells fused by two methods side by side.
#pragma once

#include <QImage>
#include <QLabel>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/OutputGrid.h"
#include "engine/Overview.h"
#include "engine/PanSharpenJob.h"
#include "engine/RunOptions.h"
#include "engine/WindowFigures.h"

class QComboBox;
class QToolButton;

namespace blendra {

// What the preview shows: the run's files and options as the main window holds them.
struct TPreviewInputs {
  std::string HiRes, Colour, Output;
  TRunOptions Options;
  bool OptionsValid = true; // false while the null value box holds no number
};

// The picture of an image's overview (null when it has none).
QImage OverviewPicture(const TOverview& Overview);

// The quick-look picture of a window of the output in memory: byte cells as they are, other cells
// stretched from their smallest to their largest value.
// With Other, the stretch is that of both windows' cells, so that two methods show alike.
QImage PreviewPicture(const TMemoryOutput& Cells, const TMemoryOutput* Other = nullptr);

// A fusion method's name as the windows show it ("HSV", "Brovey"...).
QString FusionMethodTitle(uint8_t Method);

class TPreviewWorker;
class TLiveView;
class TFootprintView;

class TPreviewForm : public QWidget {
  Q_OBJECT
public:
  // SettingsFile: where the window's size is kept (section "Preview").
  explicit TPreviewForm(const std::string& SettingsFile, QWidget* Parent = nullptr);
  ~TPreviewForm() override;

  // New files or options: the overviews are read again when a file changed, the live view is
  // worked out again when anything changed.
  void SetInputs(const TPreviewInputs& Inputs);
  // The output file was (re)written: its overview is read again.
  void OutputChanged();
  // Live view scale: 1 screen pixel per output cell, or the whole grid in view.
  void ShowActualSize();
  void ZoomToFit();
  // Zooms the live view by Factor about the widget point Anchor (its centre when null).
  void ZoomBy(double Factor, const QPointF* Anchor = nullptr);
  // Screen pixels per output cell.
  double Scale() const;
  // The live view's centre in output cells, and moving it there.
  QPointF Centre() const;
  void CentreOn(const QPointF& Cell);

  // What the worker last handed over: the window's cells and the status of its job.
  const TMemoryOutput* Shown() const { return FShown.get(); }
  // The right side's cells while the split view is shown (null otherwise).
  const TMemoryOutput* ShownRight() const { return FShownSplit ? FShownRight.get() : nullptr; }
  // The quality figures without a reference of the shown cells (Right: of the split view's right
  // side), shown under the view. They follow the cells: FiguresSettled() once they are those of
  // the cells shown.
  const TWindowFigures& ShownFigures(bool Right = false) const {
    return Right ? FShownRightFigures : FShownFigures;
  }
  const std::string& LastStatus() const { return FLastResult.Text; }
  const TJobResult& LastResult() const { return FLastResult; }
  // The live view shows the answer to the last request made, and no request is waiting.
  bool PreviewSettled() const {
    return !FRequestScheduled && FPreviewGeneration > 0 && FShownGeneration == FPreviewGeneration;
  }
  bool FiguresSettled() const { return PreviewSettled() && FFiguresGeneration == FShownGeneration; }
  // The files and options the window last took from the main window.
  const TPreviewInputs& Inputs() const { return FInputs; }
  const TOverview& Overview(int Index) const { return FOverviews[Index]; } // 0 hi, 1 colour, 2 out
  bool HaveGrid() const { return FHaveGrid; }
  const TOutputGrid& Grid() const { return FGrid; }
  // The readout for output cell (Col, Line) as the window shows it; Right: the cell of the split
  // view's right side.
  QString ReadoutFor(int64_t Col, int64_t Line, bool Right = false) const;

  // The live view's fusion method (the split view's left side): the main window's until another
  // is chosen here; the run keeps its own until "Use for the run" hands this one over.
  uint8_t Method() const { return FMethod; }
  void SetMethod(uint8_t Method);
  // The split view: the same cells fused by Method() left of the divide and by RightMethod()
  // right of it. The divide is a fraction of the live view's width, 0 to 1.
  bool SplitView() const { return FSplit; }
  void SetSplitView(bool On);
  uint8_t RightMethod() const { return FRightMethod; }
  void SetRightMethod(uint8_t Method);
  double Divide() const { return FDivide; }
  void SetDivide(double Fraction);
  void SaveSize();

signals:
  void overviewsShown();
  void previewShown();
  // "Use for the run": the run is to take the Preview's method.
  void methodForRun(int Method);

protected:
  void closeEvent(QCloseEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;

private:
  friend class TLiveView;
  friend class TFootprintView;
  void LoadOverviews();
  void RequestPreview();
  void ScheduleRequest();
  void OverviewsLoaded(std::shared_ptr<const std::array<TOverview, 3>> Overviews,
                       std::array<QImage, 3> Pictures, bool HaveGrid, TOutputGrid Grid,
                       std::string GridError, uint64_t Generation);
  // The cells of one method for the live view, and their picture.
  struct TMethodCells {
    std::shared_ptr<TMemoryOutput> Cells; // null: none
    QImage Picture;
    uint8_t Method = fmHsv;
  };
  // Right.Cells is null unless the request was for the split view.
  void PreviewDone(TMethodCells Left, TMethodCells Right, TJobResult Result, uint64_t Generation);
  void FiguresDone(TWindowFigures Left, TWindowFigures Right, uint64_t Generation);
  void ShowMethods();
  void ShowStatus();
  void ShowFigures();
  void HoverCell(const QPointF& WidgetPoint);
  // Whether a live view point lies right of the split view's divide.
  bool RightOfDivide(const QPointF& WidgetPoint) const;
  void HoverWorld(const QPointF& World);

  std::string FSettingsFile;
  TPreviewInputs FInputs;
  bool FHaveInputs = false;
  std::unique_ptr<TPreviewWorker> FWorker;
  TOverview FOverviews[3];
  QImage FOverviewPictures[3];
  bool FHaveGrid = false;
  TOutputGrid FGrid;
  std::string FGridError;
  bool FFitPending = true; // the first grid is shown whole
  uint64_t FOverviewGeneration = 0;
  uint64_t FPreviewGeneration = 0;
  uint64_t FShownGeneration = 0;
  bool FRequestScheduled = false;
  // What the live view shows (the last successful answer), and the right side's when split.
  std::shared_ptr<TMemoryOutput> FShown;
  QImage FShownPicture;
  uint8_t FShownMethod = fmHsv;
  TWindowFigures FShownFigures, FShownRightFigures;
  uint64_t FFiguresGeneration = 0; // the request whose cells the figures are of
  bool FShownSplit = false;
  std::shared_ptr<TMemoryOutput> FShownRight;
  QImage FShownRightPicture;
  uint8_t FShownRightMethod = fmHsv;
  uint8_t FMethod = fmHsv, FRightMethod = fmGsa;
  bool FSplit = false;
  double FDivide = 0.5;
  TJobResult FLastResult{TJobResult::TOutcome::Failed, std::string()}; // none yet
  double FScale = 1.0;
  QPointF FCentre;

  TFootprintView* FootprintView = nullptr;
  TLiveView* LiveView = nullptr;
  QLabel* Readout = nullptr;
  QLabel* StatusLabel = nullptr;
  QToolButton* FitBtn = nullptr;
  QToolButton* ActualSizeBtn = nullptr;
  QComboBox* MethodCombo = nullptr;
  QToolButton* UseMethodBtn = nullptr;
  QToolButton* SplitBtn = nullptr;
  QComboBox* RightMethodCombo = nullptr;
  QLabel* FiguresLabel = nullptr;
};

// The 16 x 16 picture of the preview's toolbar button.
QIcon PreviewIcon();

} // namespace blendra
