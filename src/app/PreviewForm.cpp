/*
 * Drives the Preview window. Files and options from the main window come in through SetInputs. The
 * three overviews are read and the output grid is computed on the worker thread. After that, the
 * part of the grid on screen is pan-sharpened into memory, once per method shown, and quality
 * figures follow. Each result returns to the GUI thread through a queued invokeMethod and carries
 * a generation number, so that answers to superseded requests are dropped. The order is
 * LoadOverviews, OverviewsLoaded, ZoomToFit or ScheduleRequest, RequestPreview, PreviewDone, then
 * FiguresDone. The form's fields hold the shared state between these steps.
 */
#include "app/PreviewForm.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "app/FootprintView.h"
#include "app/LiveView.h"
#include "app/PreviewWorker.h"
#include "dataset/TextUtils.h"
#include "settings/IniAdd.h"

namespace blendra {

namespace {

// Settings section that holds the window size; the constructor reads it and SaveSize writes it.
const char* const SectionPreview = "Preview";
constexpr int DefaultWidth = 960, DefaultHeight = 600;
// Upper bound on FScale in both ZoomBy and ZoomToFit.
constexpr double MaxScale = 32.0; // screen pixels per output cell when zoomed in furthest

// Decimals that show a position to a tenth of a cell.
int Decimals(double CellSize) {
  // Zero, negative, NaN or infinite cell sizes fall back to 3 places. For a cell size of 0.5,
  // -log10 gives 0.301, ceil gives 1 and adding 1 gives 2 places. For 30, the result is -1 + 1 =
  // 0, which the clamp raises to 1.
  if (!(CellSize > 0.0) || !std::isfinite(CellSize)) return 3;
  return std::clamp(static_cast<int>(std::ceil(-std::log10(CellSize))) + 1, 1, 9);
}

QString Number(double Value, int Decimals) {
  return QString::number(Value, 'f', Decimals); // locale-independent
}

// Whole values below 1e9 print with no decimals, so 128.0 shows as "128". Other values, including
// NaN, use 7 significant digits.
QString CellValue(float Value) {
  if (Value == std::floor(Value) && std::fabs(Value) < 1e9f)
    return QString::number(static_cast<double>(Value), 'f', 0);
  return QString::number(static_cast<double>(Value), 'g', 7);
}

} // namespace

// Copies row by row because QImage scanlines are padded to 4-byte boundaries, while Rgb is read as
// Width*3 bytes per row. A width of 5 gives 15 data bytes in a 16-byte scanline.
QImage OverviewPicture(const TOverview& Overview) {
  // A failed or empty overview yields a null QImage, which callers can test with isNull.
  if (!Overview.Ok || Overview.Width <= 0 || Overview.Height <= 0) return QImage();
  QImage Picture(Overview.Width, Overview.Height, QImage::Format_RGB888);
  const size_t LineBytes = static_cast<size_t>(Overview.Width) * 3;
  for (int y = 0; y < Overview.Height; ++y)
    std::memcpy(Picture.scanLine(y), Overview.Rgb.data() + static_cast<size_t>(y) * LineBytes,
                LineBytes);
  return Picture;
}

QImage PreviewPicture(const TMemoryOutput& Cells, const TMemoryOutput* Other) {
  if (Cells.Cols <= 0 || Cells.Rows <= 0) return QImage();
  QImage Picture(Cells.Cols, Cells.Rows, QImage::Format_RGB888);
  const size_t Cols = static_cast<size_t>(Cells.Cols);
  // Byte cells go straight into R, G and B from bands 0, 1 and 2, with no stretch.
  if (Cells.ByteCells()) {
    for (int y = 0; y < Cells.Rows; ++y) {
      uchar* Line = Picture.scanLine(y);
      const size_t Start = static_cast<size_t>(y) * Cols;
      for (size_t x = 0; x < Cols; ++x)
        for (int Band = 0; Band < 3; ++Band)
          Line[3 * x + static_cast<size_t>(Band)] = Cells.Bytes[Band][Start + x];
    }
    return Picture;
  }
  // Low and High start at opposite extremes so that the first finite value sets both. Non-finite
  // cells are skipped. All three bands of both windows share one range.
  float Low = std::numeric_limits<float>::max(), High = std::numeric_limits<float>::lowest();
  for (const TMemoryOutput* Stretched : {&Cells, Other})
    if (Stretched != nullptr)
      for (int Band = 0; Band < 3; ++Band)
        for (float Value : Stretched->Floats[Band])
          if (std::isfinite(Value)) {
            Low = std::min(Low, Value);
            High = std::max(High, Value);
          }
  // With Low 100 and High 1100, Gain is 0.255, so 600 maps to lround(127.5) = 128. When every
  // value is equal, or none is finite, Gain is 1 and the stretch turns the picture black.
  const double Gain = High > Low ? 255.0 / (static_cast<double>(High) - Low) : 1.0;
  for (int y = 0; y < Cells.Rows; ++y) {
    uchar* Line = Picture.scanLine(y);
    const size_t Start = static_cast<size_t>(y) * Cols;
    for (size_t x = 0; x < Cols; ++x)
      for (int Band = 0; Band < 3; ++Band) {
        const float Value = Cells.Floats[Band][Start + x];
        // Non-finite cells show as level 0; the clamp keeps every level within a byte.
        const long Level = std::isfinite(Value) ? std::lround((Value - Low) * Gain) : 0L;
        Line[3 * x + static_cast<size_t>(Band)] = static_cast<uchar>(std::clamp(Level, 0L, 255L));
      }
  }
  return Picture;
}

// Titles are indexed by method number, which is also the combo box index. An out-of-range method
// shows as its number.
QString FusionMethodTitle(uint8_t Method) {
  const char* const Titles[kFusionMethodCount] = {"HSV", "HSV, matched grey", "Brovey", "IHS",
                                                  "Gram-Schmidt (GSA)"};
  return Method < kFusionMethodCount ? QString(Titles[Method]) : QString::number(Method);
}

QIcon PreviewIcon() {
  // A magnifying glass over a small colour picture.
  QImage Image(16, 16, QImage::Format_ARGB32_Premultiplied);
  Image.fill(Qt::transparent);
  QPainter Painter(&Image);
  Painter.setRenderHint(QPainter::Antialiasing);
  Painter.fillRect(QRect(1, 1, 9, 9), QColor(70, 130, 200));
  Painter.fillRect(QRect(1, 6, 9, 4), QColor(90, 160, 70));
  Painter.setPen(QPen(QColor(30, 30, 30), 1.6));
  Painter.setBrush(QColor(255, 255, 255, 90));
  Painter.drawEllipse(QPointF(7.5, 7.5), 4.6, 4.6);
  Painter.setPen(QPen(QColor(30, 30, 30), 2.4, Qt::SolidLine, Qt::RoundCap));
  Painter.drawLine(QPointF(11.0, 11.0), QPointF(14.5, 14.5));
  Painter.end();
  return QIcon(QPixmap::fromImage(Image));
}

// The constructor builds the controls, restores the saved size, syncs the method controls and
// creates the worker last.
TPreviewForm::TPreviewForm(const std::string& SettingsFile, QWidget* Parent)
    : QWidget(Parent, Qt::Window), FSettingsFile(SettingsFile) {
  setObjectName("PreviewForm");
  setWindowTitle("Preview");
  setWindowIcon(PreviewIcon());

  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(4, 4, 4, 4);
  Layout->setSpacing(4);
  auto* Buttons = new QHBoxLayout;
  FitBtn = new QToolButton(this);
  FitBtn->setObjectName("FitBtn");
  FitBtn->setText("Whole grid");
  FitBtn->setToolTip("Show the whole output grid");
  ActualSizeBtn = new QToolButton(this);
  ActualSizeBtn->setObjectName("ActualSizeBtn");
  ActualSizeBtn->setText("1:1");
  ActualSizeBtn->setToolTip("One screen pixel per output cell");
  connect(FitBtn, &QToolButton::clicked, this, &TPreviewForm::ZoomToFit);
  connect(ActualSizeBtn, &QToolButton::clicked, this, &TPreviewForm::ShowActualSize);
  StatusLabel = new QLabel(this);
  StatusLabel->setObjectName("PreviewStatus");
  StatusLabel->setTextFormat(Qt::PlainText);
  // The view's fusion method, and the split view's second one.
  const auto MakeMethodCombo = [this](const char* Name, const char* Tip) {
    auto* Combo = new QComboBox(this);
    Combo->setObjectName(Name);
    Combo->setToolTip(Tip);
    Combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    Combo->setMinimumContentsLength(10);
    // Items are added in method order, so a combo's index equals its method number. ShowMethods
    // and the currentIndexChanged handlers both rely on this.
    for (uint8_t Method = 0; Method < kFusionMethodCount; ++Method)
      Combo->addItem(FusionMethodTitle(Method), QString(FusionMethodName(Method)));
    return Combo;
  };
  MethodCombo = MakeMethodCombo("MethodCombo", "The fusion method of the view (its left side "
                                               "when split); the run keeps its own");
  UseMethodBtn = new QToolButton(this);
  UseMethodBtn->setObjectName("UseMethodBtn");
  UseMethodBtn->setText("Use for the run");
  UseMethodBtn->setToolTip("Make this the run's fusion method (the main window's options)");
  UseMethodBtn->setEnabled(false);
  SplitBtn = new QToolButton(this);
  SplitBtn->setObjectName("SplitBtn");
  SplitBtn->setText("Split");
  SplitBtn->setCheckable(true);
  SplitBtn->setToolTip("Show the view fused by two methods, left and right of a divide");
  RightMethodCombo = MakeMethodCombo("RightMethodCombo", "The fusion method right of the divide");
  RightMethodCombo->setEnabled(false);
  // currentIndexChanged reports -1 when a combo has no current item; std::max maps that to method
  // 0.
  connect(MethodCombo, &QComboBox::currentIndexChanged, this,
          [this](int Index) { SetMethod(static_cast<uint8_t>(std::max(Index, 0))); });
  connect(RightMethodCombo, &QComboBox::currentIndexChanged, this,
          [this](int Index) { SetRightMethod(static_cast<uint8_t>(std::max(Index, 0))); });
  connect(SplitBtn, &QToolButton::toggled, this, &TPreviewForm::SetSplitView);
  // Hands over the view's own (left) method, not the right one.
  connect(UseMethodBtn, &QToolButton::clicked, this, [this] { emit methodForRun(FMethod); });
  Buttons->addWidget(FitBtn);
  Buttons->addWidget(ActualSizeBtn);
  Buttons->addSpacing(12);
  Buttons->addWidget(StatusLabel, 1);
  Layout->addLayout(Buttons);
  auto* Methods = new QHBoxLayout;
  auto* MethodLabel = new QLabel("Fusion method", this);
  MethodLabel->setBuddy(MethodCombo);
  Methods->addWidget(MethodLabel);
  Methods->addWidget(MethodCombo);
  Methods->addWidget(UseMethodBtn);
  Methods->addSpacing(12);
  Methods->addWidget(SplitBtn);
  Methods->addWidget(RightMethodCombo);
  Methods->addStretch(1);
  Layout->addLayout(Methods);

  auto* Split = new QSplitter(Qt::Horizontal, this);
  Split->setObjectName("PreviewSplitter");
  FootprintView = new TFootprintView(*this);
  LiveView = new TLiveView(*this);
  Split->addWidget(FootprintView);
  Split->addWidget(LiveView);
  // The footprint and live views share the width 2:3 when the window is resized.
  Split->setStretchFactor(0, 2);
  Split->setStretchFactor(1, 3);
  Layout->addWidget(Split, 1);

  Readout = new QLabel(this);
  Readout->setObjectName("ReadoutLabel");
  Readout->setTextFormat(Qt::PlainText);
  Readout->setText("Move the mouse over the images to read their cells");
  Layout->addWidget(Readout);
  // The quality figures of the methods shown, for the window on screen.
  FiguresLabel = new QLabel(this);
  FiguresLabel->setObjectName("FiguresLabel");
  FiguresLabel->setTextFormat(Qt::PlainText);
  // Stays hidden until ShowFigures first has figures to show.
  FiguresLabel->hide();
  Layout->addWidget(FiguresLabel);

  const TIniFile Ini(FSettingsFile);
  const int Width = Ini.ReadInteger(SectionPreview, "Width", DefaultWidth);
  const int Height = Ini.ReadInteger(SectionPreview, "Height", DefaultHeight);
  // Saved sizes outside 320..8000 by 240..8000 are pulled back into that range.
  resize(std::clamp(Width, 320, 8000), std::clamp(Height, 240, 8000));

  // Combo signals raised here reach setters that return early when the value already equals the
  // stored one, so no request is scheduled before the worker exists.
  ShowMethods();
  FWorker = std::make_unique<TPreviewWorker>();
}

TPreviewForm::~TPreviewForm() {
  // Reset explicitly and first, so that no job capturing this still runs while the form's other
  // members are destroyed.
  FWorker.reset(); // stops the job being worked out and waits for it
}

void TPreviewForm::SaveSize() {
  // Without a settings file the size is not kept. The call runs on both hide and close, and mkpath
  // first creates the file's folder.
  if (FSettingsFile.empty()) return;
  QDir().mkpath(QString::fromStdString(ExtractFilePath(FSettingsFile)));
  TIniFile Ini(FSettingsFile);
  Ini.WriteInteger(SectionPreview, "Width", width());
  Ini.WriteInteger(SectionPreview, "Height", height());
  Ini.UpdateFile();
}

void TPreviewForm::closeEvent(QCloseEvent* Event) {
  SaveSize();
  QWidget::closeEvent(Event);
}

void TPreviewForm::hideEvent(QHideEvent* Event) {
  SaveSize();
  QWidget::hideEvent(Event);
}

void TPreviewForm::SetInputs(const TPreviewInputs& Inputs) {
  // The colour overview shows the bands the run takes.
  const bool FilesChanged = !FHaveInputs || Inputs.HiRes != FInputs.HiRes ||
                            Inputs.Colour != FInputs.Colour || Inputs.Output != FInputs.Output ||
                            Inputs.Options.ColorBands != FInputs.Options.ColorBands;
  // Any field of Options, or the validity of the null value, counts as a change needing a new live
  // view.
  const bool OptionsChanged = !FHaveInputs || Inputs.OptionsValid != FInputs.OptionsValid ||
                              Inputs.Options != FInputs.Options;
  // The view takes the run's method whenever the run's changes (and at first).
  if (!FHaveInputs || Inputs.Options.Method != FInputs.Options.Method)
    FMethod = Inputs.Options.Method < kFusionMethodCount ? Inputs.Options.Method : uint8_t{fmHsv};
  // Stored before LoadOverviews, because that call copies FInputs for its job.
  FInputs = Inputs;
  FHaveInputs = true;
  ShowMethods();
  // A file change reloads the overviews, and their arrival schedules the request, so none is made
  // here.
  if (FilesChanged)
    LoadOverviews(); // the live view follows once the grid is known
  else if (OptionsChanged)
    ScheduleRequest();
}

void TPreviewForm::OutputChanged() {
  // Ignored until the first SetInputs, since there are no file names to read before then.
  if (FHaveInputs) LoadOverviews();
}

void TPreviewForm::LoadOverviews() {
  // OverviewsLoaded keeps only the answer whose generation equals the latest one, so a slower read
  // of older files cannot overwrite a newer one.
  const uint64_t Generation = ++FOverviewGeneration;
  // A copy, so the worker thread never reads FInputs while the GUI thread changes it.
  const TPreviewInputs Inputs = FInputs;
  StatusLabel->setText("Reading the images...");
  FWorker->PostOverview([this, Inputs, Generation](const std::atomic<bool>&) {
    // Kept behind a shared pointer so the queued lambda below can be copied without copying the
    // three overviews.
    auto Overviews = std::make_shared<std::array<TOverview, 3>>();
    (*Overviews)[0] = ReadOverview(Inputs.HiRes);
    (*Overviews)[1] = ReadOverview(Inputs.Colour, 384, Inputs.Options.ColorBands);
    // The output is shown once there is one.
    if (!Inputs.Output.empty() && FileExists(Inputs.Output))
      (*Overviews)[2] = ReadOverview(Inputs.Output);
    std::array<QImage, 3> Pictures;
    // The pictures are built on the worker thread too, which keeps the GUI thread free.
    for (size_t I = 0; I < 3; ++I)
      Pictures[I] = OverviewPicture((*Overviews)[I]);
    TOutputGrid Grid;
    std::string GridError;
    bool HaveGrid = false;
    const TOverview& Hi = (*Overviews)[0];
    const TOverview& Colour = (*Overviews)[1];
    // A grid needs both inputs. When either fails, the error names the Hi-Res image if it failed,
    // otherwise the colour image.
    if (Hi.Ok && Colour.Ok) {
      const TOutputGridResult Result = ComputeOutputGrid(
          {Hi.Cols, Hi.Rows, Hi.CellSize, Hi.OriginX, Hi.OriginY},
          {Colour.Cols, Colour.Rows, Colour.CellSize, Colour.OriginX, Colour.OriginY});
      HaveGrid = Result.Ok();
      Grid = Result.Grid;
      GridError = Result.Failure;
    } else {
      GridError = !Hi.Ok ? "Hi-Res image: " + Hi.Error : "Color image: " + Colour.Error;
    }
    // Queued to this object's thread, so OverviewsLoaded runs on the GUI thread after the job
    // returns.
    QMetaObject::invokeMethod(
        this,
        [this, Overviews, Pictures, HaveGrid, Grid, GridError, Generation] {
          OverviewsLoaded(Overviews, Pictures, HaveGrid, Grid, GridError, Generation);
        },
        Qt::QueuedConnection);
  });
}

void TPreviewForm::OverviewsLoaded(std::shared_ptr<const std::array<TOverview, 3>> Overviews,
                                   std::array<QImage, 3> Pictures, bool HaveGrid, TOutputGrid Grid,
                                   std::string GridError, uint64_t Generation) {
  if (Generation != FOverviewGeneration) return; // newer files are being read
  for (size_t I = 0; I < 3; ++I) {
    FOverviews[I] = (*Overviews)[I];
    FOverviewPictures[I] = std::move(Pictures[I]);
  }
  // Any difference in the grid, or in whether one exists, counts as a change.
  const bool GridChanged = HaveGrid != FHaveGrid || Grid.Cols != FGrid.Cols ||
                           Grid.Rows != FGrid.Rows || Grid.CellSize != FGrid.CellSize ||
                           Grid.OriginX != FGrid.OriginX || Grid.OriginY != FGrid.OriginY;
  FHaveGrid = HaveGrid;
  FGrid = Grid;
  FGridError = GridError;
  // The cells shown belong to the old grid's window, so they are dropped. The new grid will be
  // fitted into view.
  if (GridChanged) {
    FShown.reset();
    FShownPicture = QImage();
    FFitPending = true;
  }
  // FFitPending stays set while there is no grid, so the first grid to arrive is shown whole.
  // Later loads keep the current zoom and only request cells.
  if (FHaveGrid && FFitPending) {
    FFitPending = false;
    ZoomToFit(); // asks for the live view
  } else {
    ScheduleRequest();
  }
  ShowStatus();
  FootprintView->update();
  LiveView->update();
  emit overviewsShown();
}

double TPreviewForm::Scale() const {
  return FScale;
}

QPointF TPreviewForm::Centre() const {
  return FCentre;
}

// With a grid, the centre is clamped to 0..Cols by 0..Rows. For 1000 columns, x = -50 becomes 0.
// Without a grid any point is taken as given.
void TPreviewForm::CentreOn(const QPointF& Cell) {
  if (FHaveGrid) {
    // The centre stays over the grid.
    FCentre = QPointF(std::clamp(Cell.x(), 0.0, static_cast<double>(FGrid.Cols)),
                      std::clamp(Cell.y(), 0.0, static_cast<double>(FGrid.Rows)));
  } else {
    FCentre = Cell;
  }
  ScheduleRequest();
}

void TPreviewForm::ZoomBy(double Factor, const QPointF* Anchor) {
  // Does nothing without a grid, and for zero, negative or NaN factors.
  if (!FHaveGrid || !(Factor > 0.0)) return;
  const QPointF At = Anchor ? *Anchor : QPointF(LiveView->width() / 2.0, LiveView->height() / 2.0);
  // The anchored cell is read before the scale changes, because the same point maps to another
  // cell afterwards.
  const QPointF Cell = LiveView->ToCell(At);
  // Zoomed out no further than half the whole grid's size on screen, and at least to 1:1.
  const double Fit = std::min(LiveView->width() / static_cast<double>(FGrid.Cols),
                              LiveView->height() / static_cast<double>(FGrid.Rows));
  const double Least = std::min(1.0, Fit / 2.0);
  FScale = std::clamp(FScale * Factor, Least, MaxScale);
  // The cell under the anchor stays there.
  CentreOn(Cell - (At - QPointF(LiveView->width() / 2.0, LiveView->height() / 2.0)) / FScale);
}

void TPreviewForm::ShowActualSize() {
  // CentreOn is called with the unchanged centre only to clamp it and schedule a request.
  FScale = 1.0;
  CentreOn(FCentre);
}

void TPreviewForm::ZoomToFit() {
  if (!FHaveGrid) return;
  // 0.96 leaves a small margin around the grid. An 800x600 view of a 2000x1000 grid gives min(0.4,
  // 0.6) * 0.96 = 0.384. A zero-sized view gives 0, which falls back to 1.
  FScale =
      std::min(MaxScale, 0.96 * std::min(LiveView->width() / static_cast<double>(FGrid.Cols),
                                         LiveView->height() / static_cast<double>(FGrid.Rows)));
  if (!(FScale > 0.0)) FScale = 1.0;
  CentreOn(QPointF(FGrid.Cols / 2.0, FGrid.Rows / 2.0));
}

void TPreviewForm::ScheduleRequest() {
  // Repainting happens at once with the cells already held, so panning and zooming move the old
  // picture while new cells are computed.
  FootprintView->update();
  LiveView->update();
  if (FRequestScheduled) return;
  FRequestScheduled = true;
  // Requests made while the events of one gesture are handled become one.
  QTimer::singleShot(0, this, [this] {
    FRequestScheduled = false;
    RequestPreview();
  });
}

void TPreviewForm::RequestPreview() {
  if (!FHaveGrid || !FHaveInputs) return;
  if (!FInputs.OptionsValid) {
    // Invalid options stop the request, and the status says why; the last cells stay shown.
    StatusLabel->setText("The null value is not a number");
    return;
  }
  // The cells on screen, every Step-th when zoomed out, with the first on a multiple of Step so
  // that moving the view keeps the same cells.
  const QPointF A = LiveView->ToCell(QPointF(0, 0));
  const QPointF B = LiveView->ToCell(QPointF(LiveView->width(), LiveView->height()));
  // At scale 0.25 the step is 4, and at 0.3 it is 3, since 1/0.3 truncates. The 1e9 cap keeps the
  // cast in range for tiny scales.
  const int32_t Step =
      FScale >= 1.0 ? 1 : std::max(1, static_cast<int32_t>(std::min(1.0 / FScale, 1e9)));
  // Floors a cell position and bounds it to -1..Count, so edges past the grid stay one cell
  // outside it.
  const auto Clamp = [](double Value, int32_t Count) {
    return static_cast<int32_t>(std::clamp(std::floor(Value), -1.0, static_cast<double>(Count)));
  };
  TGridWindow Window;
  Window.Step = Step;
  // Rounds down to a multiple of Step. With A.x = 13.7 and Step 4, 13 / 4 * 4 gives 12. A clamped
  // -1 divides to 0, and the max keeps it there.
  Window.FirstCol = std::max(0, Clamp(A.x(), FGrid.Cols) / Step * Step);
  Window.FirstLine = std::max(0, Clamp(A.y(), FGrid.Rows) / Step * Step);
  // LastCol and LastLine may be -1, or equal to the count, when the view reaches past an edge of
  // the grid.
  Window.LastCol = Clamp(B.x(), FGrid.Cols);
  Window.LastLine = Clamp(B.y(), FGrid.Rows);
  const uint64_t Generation = ++FPreviewGeneration;
  const TPreviewInputs Inputs = FInputs;
  // Both option sets equal the run's options except for the method.
  TRunOptions Left = Inputs.Options;
  Left.Method = FMethod;
  // The split view: both methods for the whole window, so that moving the divide shows at once.
  const bool Split = FSplit;
  TRunOptions Right = Inputs.Options;
  Right.Method = FRightMethod;
  StatusLabel->setText("Working out the preview...");
  FWorker->PostPreview([this, Inputs, Window, Left, Split, Right,
                        Generation](const std::atomic<bool>& Cancel) {
    TMethodCells Shown[2];
    Shown[0].Cells = std::make_shared<TMemoryOutput>();
    Shown[0].Cells->Window = Window;
    Shown[0].Method = Left.Method;
    TJobResult Result =
        RunPanSharpenJob(Inputs.HiRes, Inputs.Colour, *Shown[0].Cells, Left, Cancel);
    // A stopped job posts nothing; the request that stopped it brings its own answer.
    if (Result.Stopped()) return; // a newer request follows
    // The second method runs only after the first succeeds; otherwise Shown[1].Cells stays null.
    if (Split && Result.Succeeded()) {
      Shown[1].Cells = std::make_shared<TMemoryOutput>();
      Shown[1].Cells->Window = Window;
      Shown[1].Method = Right.Method;
      Result = RunPanSharpenJob(Inputs.HiRes, Inputs.Colour, *Shown[1].Cells, Right, Cancel);
      if (Result.Stopped()) return;
      // Each side is stretched with the other's cells as well, so equal values look alike on both
      // sides. The left picture is made after the right so that Other exists. When the view is not
      // split, Other is null and the left uses its own range.
      Shown[1].Picture = PreviewPicture(*Shown[1].Cells, Shown[0].Cells.get());
    }
    Shown[0].Picture = PreviewPicture(*Shown[0].Cells, Shown[1].Cells.get());
    // The cells are posted before the figures are worked out, so the view appears without waiting
    // for them.
    QMetaObject::invokeMethod(
        this,
        [this, Shown, Result, Generation] { PreviewDone(Shown[0], Shown[1], Result, Generation); },
        Qt::QueuedConnection);
    // The figures follow the cells, so that the view does not wait for them.
    if (!Result.Succeeded()) return;
    // Figures are worked out only after success, and for the right side only when it was computed.
    // A cancel during them posts nothing.
    TWindowFigures Figures[2];
    Figures[0] = WorkOutWindowFigures(Inputs.HiRes, Inputs.Colour, Left, *Shown[0].Cells, Cancel);
    if (Shown[1].Cells)
      Figures[1] =
          WorkOutWindowFigures(Inputs.HiRes, Inputs.Colour, Right, *Shown[1].Cells, Cancel);
    if (Cancel.load()) return; // a newer request follows
    QMetaObject::invokeMethod(
        this, [this, Figures, Generation] { FiguresDone(Figures[0], Figures[1], Generation); },
        Qt::QueuedConnection);
  });
}

void TPreviewForm::PreviewDone(TMethodCells Left, TMethodCells Right, TJobResult Result,
                               uint64_t Generation) {
  // Uses <= rather than !=, so an older answer arriving after a newer one is dropped. Generations
  // may be skipped, since stopped jobs post nothing.
  if (Generation <= FShownGeneration) return;
  FShownGeneration = Generation;
  // The result is kept even on failure. In that case FShown and its pictures are untouched, so the
  // last good cells stay on screen.
  FLastResult = std::move(Result);
  if (FLastResult.Succeeded()) {
    FShown = std::move(Left.Cells);
    FShownPicture = std::move(Left.Picture);
    FShownMethod = Left.Method;
    // Split is taken from the cells received, not from FSplit, so the drawing, readout and divide
    // test follow what is shown.
    FShownSplit = Right.Cells != nullptr;
    FShownRight = std::move(Right.Cells);
    FShownRightPicture = std::move(Right.Picture);
    FShownRightMethod = Right.Method;
    // The figures of these cells follow.
    FShownFigures = FShownRightFigures = TWindowFigures();
    FShownFigures.Why = FShownRightFigures.Why = "working out the figures...";
    ShowFigures();
  } else {
    // After a failure no figures will come, so they are marked settled for this generation.
    FFiguresGeneration = Generation; // none follow
  }
  ShowStatus();
  LiveView->update();
  emit previewShown();
}

void TPreviewForm::FiguresDone(TWindowFigures Left, TWindowFigures Right, uint64_t Generation) {
  // Figures from any request other than the one whose answer is shown are dropped, whether it is
  // older or newer.
  if (Generation != FShownGeneration) return; // of cells no longer shown
  FFiguresGeneration = Generation;
  FShownFigures = std::move(Left);
  FShownRightFigures = std::move(Right);
  ShowFigures();
}

void TPreviewForm::ShowStatus() {
  QString Text;
  // Order of precedence: grid error, then the last job's failure, then a request in flight (the
  // shown generation is behind the requested one), then a description of the cells shown.
  if (!FHaveGrid)
    Text = QString::fromStdString(FGridError);
  else if (FShownGeneration > 0 && !FLastResult.Succeeded())
    Text = QString::fromStdString(FLastResult.Text);
  else if (FShownGeneration < FPreviewGeneration)
    Text = "Working out the preview...";
  else if (FShown) {
    Text = QString("%1 sampling, null value %2")
               .arg(FInputs.Options.Resample == rmBilinear ? "Bilinear" : "Nearest")
               .arg(FInputs.Options.NullValue, 0, 'g', 10);
    // A step above 1 means the view was zoomed out and only one cell per block was worked out.
    if (FShown->Clipped.Step > 1)
      Text += QString(", one cell in %1 x %1 worked out").arg(FShown->Clipped.Step);
  }
  StatusLabel->setText(Text);
}

// One line of figures for each method shown: "HSV: QNR 0.9012  D_lambda ...".
void TPreviewForm::ShowFigures() {
  const auto Figure = [](double Value) {
    // Non-finite figures show as "-".
    return std::isfinite(Value) ? QString::number(Value, 'f', 4) : QString("-");
  };
  const auto Line = [&](uint8_t Method, const TWindowFigures& F) {
    const QString Name = FusionMethodTitle(Method) + ": ";
    // Figures that are not Ok show their reason instead, such as the placeholder set in
    // PreviewDone.
    if (!F.Ok) return Name + QString::fromStdString(F.Why);
    return Name + QString("QNR %1  D_lambda %2  D_s %3  detail correlation %4")
                      .arg(Figure(F.Qnr), Figure(F.DLambda), Figure(F.DSpatial), Figure(F.Detail));
  };
  QString Text = Line(FShownMethod, FShownFigures);
  if (FShownSplit) Text += "\n" + Line(FShownRightMethod, FShownRightFigures);
  FiguresLabel->setText(Text);
  FiguresLabel->setToolTip("The quality of the view's cells without a reference: QNR (1 is "
                           "best) = (1 - D_lambda)(1 - D_s), the spectral and the spatial "
                           "distortion (0 is best); the correlation of their detail with the "
                           "hi-res image's (1 is best)");
  FiguresLabel->show();
}

QString TPreviewForm::ReadoutFor(int64_t Col, int64_t Line, bool Right) const {
  if (!FHaveGrid) return QString();
  // Cells outside the grid get a readout with their numbers but no map coordinates or values.
  if (Col < 0 || Line < 0 || Col >= FGrid.Cols || Line >= FGrid.Rows)
    return QString("Column %1, line %2: outside the output grid").arg(Col).arg(Line);
  // Zoomed out, the cell shown is the worked-out cell of the block under the mouse.
  const bool Split = FShownSplit && FShownRight;
  const TMemoryOutput* Cells = Split && Right ? FShownRight.get() : FShown.get();
  int64_t Shown = -1;
  if (Cells && Cells->Cols > 0) {
    const TGridWindow& W = Cells->Clipped;
    // Maps the cell to its block's worked-out cell. With FirstCol 12, Step 4 and Col 19, c is 7 /
    // 4 = 1 and Col becomes 16. The Col >= FirstCol test is needed because integer division
    // truncates negatives toward zero.
    const int64_t c = (Col - W.FirstCol) / W.Step, r = (Line - W.FirstLine) / W.Step;
    if (Col >= W.FirstCol && Line >= W.FirstLine && c < Cells->Cols && r < Cells->Rows) {
      Col = W.FirstCol + c * W.Step;
      Line = W.FirstLine + r * W.Step;
      Shown = r * Cells->Cols + c;
    }
  }
  // Y decreases as the line number grows. Long double keeps precision for large origins: OriginX
  // 500000, CellSize 0.5 and Col 16 give X 500008 shown with 2 places.
  const int Places = Decimals(FGrid.CellSize);
  const long double X = Col * static_cast<long double>(FGrid.CellSize) + FGrid.OriginX;
  const long double Y = FGrid.OriginY - Line * static_cast<long double>(FGrid.CellSize);
  QString Text = QString("Column %1  Line %2  X %3  Y %4")
                     .arg(Col)
                     .arg(Line)
                     .arg(Number(static_cast<double>(X), Places))
                     .arg(Number(static_cast<double>(Y), Places));
  // The split view names the method of the side under the mouse.
  if (Split) Text += "  " + FusionMethodTitle(Right ? FShownRightMethod : FShownMethod);
  if (Shown >= 0) {
    // Turns the row-major index back into the window's column and row.
    const int32_t c = static_cast<int32_t>(Shown % Cells->Cols);
    const int32_t r = static_cast<int32_t>(Shown / Cells->Cols);
    Text += QString("  R %1  G %2  B %3")
                .arg(CellValue(Cells->Value(c, r, 0)))
                .arg(CellValue(Cells->Value(c, r, 1)))
                .arg(CellValue(Cells->Value(c, r, 2)));
  }
  return Text;
}

void TPreviewForm::HoverCell(const QPointF& WidgetPoint) {
  const QPointF Cell = LiveView->ToCell(WidgetPoint);
  // floor rather than a cast, so -0.5 becomes cell -1, outside the grid, instead of cell 0.
  Readout->setText(ReadoutFor(static_cast<int64_t>(std::floor(Cell.x())),
                              static_cast<int64_t>(std::floor(Cell.y())),
                              RightOfDivide(WidgetPoint)));
}

bool TPreviewForm::RightOfDivide(const QPointF& WidgetPoint) const {
  // The divide is a fraction of the live view's width. It is always false when the cells shown are
  // not split.
  return FShownSplit && WidgetPoint.x() >= FDivide * LiveView->width();
}

void TPreviewForm::SetMethod(uint8_t Method) {
  // Out-of-range and unchanged methods are ignored. The unchanged case is what keeps ShowMethods'
  // combo updates from scheduling requests.
  if (Method >= kFusionMethodCount || Method == FMethod) return;
  FMethod = Method;
  ShowMethods();
  ScheduleRequest();
}

void TPreviewForm::SetRightMethod(uint8_t Method) {
  if (Method >= kFusionMethodCount || Method == FRightMethod) return;
  FRightMethod = Method;
  ShowMethods();
  // The right method is only computed for the split view, so otherwise nothing is requested.
  if (FSplit) ScheduleRequest();
}

void TPreviewForm::SetSplitView(bool On) {
  if (On == FSplit) return;
  FSplit = On;
  // Two sides of one method would show nothing: the right one starts at another.
  if (FSplit && FRightMethod == FMethod) FRightMethod = FMethod == fmHsv ? fmGsa : fmHsv;
  ShowMethods();
  ScheduleRequest();
}

void TPreviewForm::SetDivide(double Fraction) {
  if (!std::isfinite(Fraction)) return;
  // NaN and infinite fractions are ignored; others are clamped to 0..1.
  FDivide = std::clamp(Fraction, 0.0, 1.0);
  LiveView->update(); // both sides are worked out for the whole window: nothing to compute
}

// The method controls as the view's state has them.
void TPreviewForm::ShowMethods() {
  // Blocked so that setChecked does not call SetSplitView back.
  const QSignalBlocker BlockSplit(SplitBtn);
  MethodCombo->setCurrentIndex(FMethod);
  RightMethodCombo->setCurrentIndex(FRightMethod);
  RightMethodCombo->setEnabled(FSplit);
  SplitBtn->setChecked(FSplit);
  // "Use for the run" is enabled only when inputs exist and the view's method differs from the
  // run's.
  UseMethodBtn->setEnabled(FHaveInputs && FMethod != FInputs.Options.Method);
}

void TPreviewForm::HoverWorld(const QPointF& World) {
  // Uses the grid's precision when a grid exists, and 3 places otherwise.
  const int Places = FHaveGrid ? Decimals(FGrid.CellSize) : 3;
  Readout->setText(
      QString("X %1  Y %2").arg(Number(World.x(), Places)).arg(Number(World.y(), Places)));
}

} // namespace blendra
