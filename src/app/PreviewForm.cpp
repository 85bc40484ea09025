#include "app/PreviewForm.h"

#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "dataset/DataSet2.h"
#include "dataset/GeoVocabulary.h"
#include "dataset/TextUtils.h"
#include "formats/Formats.h"
#include "settings/IniAdd.h"

namespace blendra {

namespace {

const char* const SectionPreview = "Preview";
constexpr int DefaultWidth = 960, DefaultHeight = 600;
constexpr double MaxScale = 32.0; // screen pixels per output cell when zoomed in furthest

const char* const ImageNames[3] = {"Hi-Res", "Color", "Output"};
const QColor ImageColours[3] = {QColor(220, 40, 40), QColor(40, 90, 230), QColor(20, 160, 60)};

// Decimals that show a position to a tenth of a cell.
int Decimals(double CellSize) {
  if (!(CellSize > 0.0) || !std::isfinite(CellSize)) return 3;
  return std::clamp(static_cast<int>(std::ceil(-std::log10(CellSize))) + 1, 1, 9);
}

QString Number(double Value, int Decimals) {
  return QString::number(Value, 'f', Decimals); // locale-independent
}

QString CellValue(float Value) {
  if (Value == std::floor(Value) && std::fabs(Value) < 1e9f)
    return QString::number(static_cast<double>(Value), 'f', 0);
  return QString::number(static_cast<double>(Value), 'g', 7);
}

} // namespace

// One thread for the window's file work: overviews first, then the newest live-view request.
// A new request stops the one being worked out through the job's stop flag.
class TPreviewWorker {
public:
  using TTask = std::function<void(const std::atomic<bool>& Stop)>;

  TPreviewWorker() : FThread([this] { Loop(); }) {}
  ~TPreviewWorker() {
    {
      std::lock_guard<std::mutex> Lock(FMutex);
      FQuit = true;
      FStop = true;
      FCancel = true;
    }
    FChanged.notify_all();
    FThread.join();
  }
  TPreviewWorker(const TPreviewWorker&) = delete;
  TPreviewWorker& operator=(const TPreviewWorker&) = delete;

  void PostOverview(TTask Task) {
    {
      std::lock_guard<std::mutex> Lock(FMutex);
      FOverview = std::move(Task);
    }
    FChanged.notify_all();
  }
  void PostPreview(TTask Task) {
    {
      std::lock_guard<std::mutex> Lock(FMutex);
      FPreview = std::move(Task);
      FCancel = true; // the one being worked out is stale
    }
    FChanged.notify_all();
  }

private:
  void Loop() {
    for (;;) {
      TTask Task;
      bool Preview = false;
      {
        std::unique_lock<std::mutex> Lock(FMutex);
        FChanged.wait(Lock, [this] { return FQuit || FOverview || FPreview; });
        if (FQuit) return;
        if (FOverview) {
          Task = std::move(FOverview);
          FOverview = nullptr;
        } else {
          Task = std::move(FPreview);
          FPreview = nullptr;
          FCancel = false;
          Preview = true;
        }
      }
      Task(Preview ? FCancel : FStop);
    }
  }

  std::mutex FMutex;
  std::condition_variable FChanged;
  bool FQuit = false;
  std::atomic<bool> FStop{false};   // the window goes
  std::atomic<bool> FCancel{false}; // the live view's request is stale
  TTask FOverview, FPreview;
  std::thread FThread; // last: starts when everything above is ready
};

// The footprints of the images in map coordinates, each with its overview inside, and the part
// of the output grid the live view shows. A click centres the live view there.
class TFootprintView : public QWidget {
public:
  explicit TFootprintView(TPreviewForm& Form) : QWidget(&Form), FForm(Form) {
    setObjectName("FootprintView");
    setMinimumSize(200, 160);
    setMouseTracking(true);
  }

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* Event) override { Centre(Event->position()); }
  void mouseMoveEvent(QMouseEvent* Event) override {
    if (Event->buttons() & Qt::LeftButton) Centre(Event->position());
    QPointF World;
    if (ToWorld(Event->position(), World)) FForm.HoverWorld(World);
  }

private:
  // The map rectangle shown and the scale that fits it in the widget.
  bool Mapping(QRectF& World, double& PixelsPerUnit) const;
  QRectF ToScreen(const QRectF& World, const QRectF& Shown, double Scale) const;
  bool ToWorld(const QPointF& Point, QPointF& World) const;
  QRectF GridFootprint() const;
  void Centre(const QPointF& Point);

  TPreviewForm& FForm;
};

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

QRectF TOverview::Footprint() const {
  const double Left = OriginX - CellSizeX / 2.0;
  const double Top = OriginY + CellSizeY / 2.0;
  return QRectF(Left, Top - Rows * CellSizeY, Cols * CellSizeX, Rows * CellSizeY);
}

TOverview ReadOverview(const std::string& FileName, int MaxSide, const TColorBands& Bands) {
  TOverview Result;
  RegisterFormats();
  TDataSet2 Image;
  if (!Image.Open(FileName, 0, 0, ctUnsigned8, 1, omRead)) {
    Result.Error = Image.GetErrorText();
    return Result;
  }
  TDataSetRoot2& Data = *Image.DataSet();
  Result.Cols = Image.GetCols();
  Result.Rows = Image.GetRows();
  Result.Bands = Data.GetBands();
  Result.CellSizeX = Data.GetCellSizeX();
  Result.CellSizeY = Data.GetCellSizeY();
  Result.CellSize = Image.GetCellSize();
  Result.OriginX = Image.GetOriginX();
  Result.OriginY = Image.GetOriginY();
  if (Result.Cols == 0 || Result.Rows == 0 || Result.Bands == 0) {
    Result.Error = "The image has no cells";
    return Result;
  }
  // Every Step-th cell of every Step-th row, from the middle of each block of cells.
  const uint32_t Side = static_cast<uint32_t>(std::max(MaxSide, 1));
  const uint32_t Longest = std::max(Result.Cols, Result.Rows);
  Result.Step = static_cast<uint32_t>((uint64_t{Longest} + Side - 1) / Side);
  const uint32_t Step = Result.Step;
  const int Width = static_cast<int>((uint64_t{Result.Cols} + Step - 1) / Step);
  const int Height = static_cast<int>((uint64_t{Result.Rows} + Step - 1) / Step);
  const uint32_t Shown = std::min<uint32_t>(Result.Bands, 3);
  TColorBands Read = kDefaultColorBands;
  if (Shown == 3 &&
      std::all_of(Bands.begin(), Bands.end(), [&](uint32_t Band) { return Band < Result.Bands; }))
    Read = Bands;
  std::vector<float> Values(static_cast<size_t>(Width) * static_cast<size_t>(Height) * Shown);
  float Low = std::numeric_limits<float>::max(), High = std::numeric_limits<float>::lowest();
  size_t At = 0;
  for (int y = 0; y < Height; ++y) {
    const uint32_t Row = static_cast<uint32_t>(
        std::min<uint64_t>(Result.Rows - 1, uint64_t{static_cast<uint32_t>(y)} * Step + Step / 2));
    for (int x = 0; x < Width; ++x) {
      const uint32_t Col = static_cast<uint32_t>(std::min<uint64_t>(
          Result.Cols - 1, uint64_t{static_cast<uint32_t>(x)} * Step + Step / 2));
      for (uint32_t Band = 0; Band < Shown; ++Band, ++At) {
        float Value = 0.0f;
        if (!Image.GetCell(Col, Row, Read[Band], Value) || !std::isfinite(Value)) Value = 0.0f;
        Values[At] = Value;
        Low = std::min(Low, Value);
        High = std::max(High, Value);
      }
    }
  }
  // Byte cells are shown as they are, others stretched over the values found.
  const bool Bytes = Image.GetCellType() == ctUnsigned8;
  const double Offset = Bytes ? 0.0 : Low;
  const double Gain = Bytes || !(High > Low) ? 1.0 : 255.0 / (static_cast<double>(High) - Low);
  const auto Level = [&](float Value) {
    return static_cast<int>(std::clamp(std::lround((Value - Offset) * Gain), 0L, 255L));
  };
  QImage Picture(Width, Height, QImage::Format_RGB888);
  At = 0;
  for (int y = 0; y < Height; ++y) {
    uchar* Line = Picture.scanLine(y);
    for (int x = 0; x < Width; ++x, At += Shown) {
      for (int Channel = 0; Channel < 3; ++Channel)
        Line[3 * x + Channel] = static_cast<uchar>(Level(Values[At + (Shown == 3 ? Channel : 0)]));
    }
  }
  Result.Picture = Picture;
  Result.Ok = true;
  return Result;
}

QImage PreviewPicture(const TMemoryOutput& Cells) {
  if (Cells.Cols <= 0 || Cells.Rows <= 0) return QImage();
  QImage Picture(Cells.Cols, Cells.Rows, QImage::Format_RGB888);
  const size_t Cols = static_cast<size_t>(Cells.Cols);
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
  float Low = std::numeric_limits<float>::max(), High = std::numeric_limits<float>::lowest();
  for (int Band = 0; Band < 3; ++Band)
    for (float Value : Cells.Floats[Band])
      if (std::isfinite(Value)) {
        Low = std::min(Low, Value);
        High = std::max(High, Value);
      }
  const double Gain = High > Low ? 255.0 / (static_cast<double>(High) - Low) : 1.0;
  for (int y = 0; y < Cells.Rows; ++y) {
    uchar* Line = Picture.scanLine(y);
    const size_t Start = static_cast<size_t>(y) * Cols;
    for (size_t x = 0; x < Cols; ++x)
      for (int Band = 0; Band < 3; ++Band) {
        const float Value = Cells.Floats[Band][Start + x];
        const long Level = std::isfinite(Value) ? std::lround((Value - Low) * Gain) : 0L;
        Line[3 * x + static_cast<size_t>(Band)] = static_cast<uchar>(std::clamp(Level, 0L, 255L));
      }
  }
  return Picture;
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

// --- the footprint map ---

QRectF TFootprintView::GridFootprint() const {
  const TOutputGrid& G = FForm.FGrid;
  return QRectF(G.OriginX - G.CellSize / 2.0, G.OriginY - (G.Rows - 0.5) * G.CellSize,
                G.Cols * G.CellSize, G.Rows * G.CellSize);
}

bool TFootprintView::Mapping(QRectF& World, double& PixelsPerUnit) const {
  World = QRectF();
  for (const TOverview& O : FForm.FOverviews)
    if (O.Ok) World = World.isNull() ? O.Footprint() : World.united(O.Footprint());
  if (FForm.FHaveGrid) World = World.isNull() ? GridFootprint() : World.united(GridFootprint());
  if (World.isNull() || !(World.width() > 0.0) || !(World.height() > 0.0)) return false;
  const double Margin = 0.06 * std::max(World.width(), World.height());
  World.adjust(-Margin, -Margin, Margin, Margin);
  const double Top = fontMetrics().height() * 4.5; // room for the legend
  PixelsPerUnit = std::min(width() / World.width(), (height() - Top) / World.height());
  return PixelsPerUnit > 0.0 && std::isfinite(PixelsPerUnit);
}

// Map y grows upwards, screen y downwards; the map is centred below the legend.
QRectF TFootprintView::ToScreen(const QRectF& Rect, const QRectF& World, double Scale) const {
  const double Top = fontMetrics().height() * 4.5;
  const double X0 = (width() - World.width() * Scale) / 2.0;
  const double Y0 = Top + (height() - Top - World.height() * Scale) / 2.0;
  const double Left = X0 + (Rect.left() - World.left()) * Scale;
  const double Upper = Y0 + (World.bottom() - Rect.bottom()) * Scale;
  return QRectF(Left, Upper, Rect.width() * Scale, Rect.height() * Scale);
}

bool TFootprintView::ToWorld(const QPointF& Point, QPointF& Result) const {
  QRectF World;
  double Scale = 0.0;
  if (!Mapping(World, Scale)) return false;
  const QRectF Whole = ToScreen(World, World, Scale);
  Result = QPointF(World.left() + (Point.x() - Whole.left()) / Scale,
                   World.bottom() - (Point.y() - Whole.top()) / Scale);
  return true;
}

void TFootprintView::Centre(const QPointF& Point) {
  QPointF World;
  if (!FForm.FHaveGrid || !ToWorld(Point, World)) return;
  const TOutputGrid& G = FForm.FGrid;
  FForm.CentreOn(QPointF((World.x() - G.OriginX) / G.CellSize + 0.5,
                         (G.OriginY - World.y()) / G.CellSize + 0.5));
}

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
  if (!Mapping(World, Scale)) return;
  // The overviews over one another, half transparent so that each shows through the next.
  Painter.setRenderHint(QPainter::SmoothPixmapTransform);
  for (int I = 0; I < 3; ++I) {
    const TOverview& O = FForm.FOverviews[I];
    if (!O.Ok) continue;
    Painter.setOpacity(I == 0 ? 1.0 : 0.5);
    Painter.drawImage(ToScreen(O.Footprint(), World, Scale), O.Picture);
  }
  Painter.setOpacity(1.0);
  Painter.setRenderHint(QPainter::Antialiasing);
  Painter.setBrush(Qt::NoBrush);
  if (FForm.FHaveGrid) {
    // The part of the output grid in the live view, under the outlines.
    const TLiveView* Live = FForm.LiveView;
    const QPointF A = Live->ToCell(QPointF(0, 0)),
                  B = Live->ToCell(QPointF(Live->width(), Live->height()));
    const TOutputGrid& G = FForm.FGrid;
    const QRectF InView(G.OriginX + (A.x() - 0.5) * G.CellSize,
                        G.OriginY - (B.y() - 0.5) * G.CellSize, (B.x() - A.x()) * G.CellSize,
                        (B.y() - A.y()) * G.CellSize);
    Painter.setPen(QPen(QColor(255, 200, 0), 3.0));
    Painter.drawRect(ToScreen(InView.intersected(GridFootprint()), World, Scale));
    Painter.setPen(QPen(Qt::black, 1.0, Qt::DashLine));
    Painter.drawRect(ToScreen(GridFootprint(), World, Scale));
  }
  for (int I = 0; I < 3; ++I) {
    const TOverview& O = FForm.FOverviews[I];
    if (!O.Ok) continue;
    Painter.setPen(QPen(ImageColours[I], 2.0));
    const double Inset = 2.0 + 2.5 * I; // outlines that coincide stay visible
    Painter.drawRect(ToScreen(O.Footprint(), World, Scale).adjusted(Inset, Inset, -Inset, -Inset));
  }
}

// --- the live view ---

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

// --- the window ---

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
  Buttons->addWidget(FitBtn);
  Buttons->addWidget(ActualSizeBtn);
  Buttons->addSpacing(12);
  Buttons->addWidget(StatusLabel, 1);
  Layout->addLayout(Buttons);

  auto* Split = new QSplitter(Qt::Horizontal, this);
  Split->setObjectName("PreviewSplitter");
  FootprintView = new TFootprintView(*this);
  LiveView = new TLiveView(*this);
  Split->addWidget(FootprintView);
  Split->addWidget(LiveView);
  Split->setStretchFactor(0, 2);
  Split->setStretchFactor(1, 3);
  Layout->addWidget(Split, 1);

  Readout = new QLabel(this);
  Readout->setObjectName("ReadoutLabel");
  Readout->setTextFormat(Qt::PlainText);
  Readout->setText("Move the mouse over the images to read their cells");
  Layout->addWidget(Readout);

  const TIniFile Ini(FSettingsFile);
  const int Width = Ini.ReadInteger(SectionPreview, "Width", DefaultWidth);
  const int Height = Ini.ReadInteger(SectionPreview, "Height", DefaultHeight);
  resize(std::clamp(Width, 320, 8000), std::clamp(Height, 240, 8000));

  FWorker = std::make_unique<TPreviewWorker>();
}

TPreviewForm::~TPreviewForm() {
  FWorker.reset(); // stops the job being worked out and waits for it
}

void TPreviewForm::SaveSize() {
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
  const bool OptionsChanged = !FHaveInputs || Inputs.OptionsValid != FInputs.OptionsValid ||
                              Inputs.Options != FInputs.Options;
  FInputs = Inputs;
  FHaveInputs = true;
  if (FilesChanged)
    LoadOverviews(); // the live view follows once the grid is known
  else if (OptionsChanged)
    ScheduleRequest();
}

void TPreviewForm::OutputChanged() {
  if (FHaveInputs) LoadOverviews();
}

void TPreviewForm::LoadOverviews() {
  const uint64_t Generation = ++FOverviewGeneration;
  const TPreviewInputs Inputs = FInputs;
  StatusLabel->setText("Reading the images...");
  FWorker->PostOverview([this, Inputs, Generation](const std::atomic<bool>&) {
    auto Overviews = std::make_shared<std::array<TOverview, 3>>();
    (*Overviews)[0] = ReadOverview(Inputs.HiRes);
    (*Overviews)[1] = ReadOverview(Inputs.Colour, 384, Inputs.Options.ColorBands);
    // The output is shown once there is one.
    if (!Inputs.Output.empty() && FileExists(Inputs.Output))
      (*Overviews)[2] = ReadOverview(Inputs.Output);
    TOutputGrid Grid;
    std::string GridError;
    bool HaveGrid = false;
    const TOverview& Hi = (*Overviews)[0];
    const TOverview& Colour = (*Overviews)[1];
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
    QMetaObject::invokeMethod(
        this,
        [this, Overviews, HaveGrid, Grid, GridError, Generation] {
          OverviewsLoaded(Overviews, HaveGrid, Grid, GridError, Generation);
        },
        Qt::QueuedConnection);
  });
}

void TPreviewForm::OverviewsLoaded(std::shared_ptr<const std::array<TOverview, 3>> Overviews,
                                   bool HaveGrid, TOutputGrid Grid, std::string GridError,
                                   uint64_t Generation) {
  if (Generation != FOverviewGeneration) return; // newer files are being read
  for (int I = 0; I < 3; ++I)
    FOverviews[I] = (*Overviews)[static_cast<size_t>(I)];
  const bool GridChanged = HaveGrid != FHaveGrid || Grid.Cols != FGrid.Cols ||
                           Grid.Rows != FGrid.Rows || Grid.CellSize != FGrid.CellSize ||
                           Grid.OriginX != FGrid.OriginX || Grid.OriginY != FGrid.OriginY;
  FHaveGrid = HaveGrid;
  FGrid = Grid;
  FGridError = GridError;
  if (GridChanged) {
    FShown.reset();
    FShownPicture = QImage();
    FFitPending = true;
  }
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
  if (!FHaveGrid || !(Factor > 0.0)) return;
  const QPointF At = Anchor ? *Anchor : QPointF(LiveView->width() / 2.0, LiveView->height() / 2.0);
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
  FScale = 1.0;
  CentreOn(FCentre);
}

void TPreviewForm::ZoomToFit() {
  if (!FHaveGrid) return;
  FScale =
      std::min(MaxScale, 0.96 * std::min(LiveView->width() / static_cast<double>(FGrid.Cols),
                                         LiveView->height() / static_cast<double>(FGrid.Rows)));
  if (!(FScale > 0.0)) FScale = 1.0;
  CentreOn(QPointF(FGrid.Cols / 2.0, FGrid.Rows / 2.0));
}

void TPreviewForm::ScheduleRequest() {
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
    StatusLabel->setText("The null value is not a number");
    return;
  }
  // The cells on screen, every Step-th when zoomed out, with the first on a multiple of Step so
  // that moving the view keeps the same cells.
  const QPointF A = LiveView->ToCell(QPointF(0, 0));
  const QPointF B = LiveView->ToCell(QPointF(LiveView->width(), LiveView->height()));
  const int32_t Step =
      FScale >= 1.0 ? 1 : std::max(1, static_cast<int32_t>(std::min(1.0 / FScale, 1e9)));
  const auto Clamp = [](double Value, int32_t Count) {
    return static_cast<int32_t>(std::clamp(std::floor(Value), -1.0, static_cast<double>(Count)));
  };
  TGridWindow Window;
  Window.Step = Step;
  Window.FirstCol = std::max(0, Clamp(A.x(), FGrid.Cols) / Step * Step);
  Window.FirstLine = std::max(0, Clamp(A.y(), FGrid.Rows) / Step * Step);
  Window.LastCol = Clamp(B.x(), FGrid.Cols);
  Window.LastLine = Clamp(B.y(), FGrid.Rows);
  const uint64_t Generation = ++FPreviewGeneration;
  const TPreviewInputs Inputs = FInputs;
  StatusLabel->setText("Working out the preview...");
  FWorker->PostPreview([this, Inputs, Window, Generation](const std::atomic<bool>& Cancel) {
    auto Cells = std::make_shared<TMemoryOutput>();
    Cells->Window = Window;
    const TJobResult Result =
        RunPanSharpenJob(Inputs.HiRes, Inputs.Colour, *Cells, Inputs.Options, Cancel);
    if (Result.Stopped()) return; // a newer request follows
    const QImage Picture = PreviewPicture(*Cells);
    QMetaObject::invokeMethod(
        this,
        [this, Cells, Picture, Result, Generation] {
          PreviewDone(Cells, Picture, Result, Generation);
        },
        Qt::QueuedConnection);
  });
}

void TPreviewForm::PreviewDone(std::shared_ptr<TMemoryOutput> Cells, QImage Picture,
                               TJobResult Result, uint64_t Generation) {
  if (Generation <= FShownGeneration) return;
  FShownGeneration = Generation;
  FLastResult = std::move(Result);
  if (FLastResult.Succeeded()) {
    FShown = std::move(Cells);
    FShownPicture = std::move(Picture);
  }
  ShowStatus();
  LiveView->update();
  emit previewShown();
}

void TPreviewForm::ShowStatus() {
  QString Text;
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
    if (FShown->Clipped.Step > 1)
      Text += QString(", one cell in %1 x %1 worked out").arg(FShown->Clipped.Step);
  }
  StatusLabel->setText(Text);
}

QString TPreviewForm::ReadoutFor(int64_t Col, int64_t Line) const {
  if (!FHaveGrid) return QString();
  if (Col < 0 || Line < 0 || Col >= FGrid.Cols || Line >= FGrid.Rows)
    return QString("Column %1, line %2: outside the output grid").arg(Col).arg(Line);
  // Zoomed out, the cell shown is the worked-out cell of the block under the mouse.
  const TMemoryOutput* Cells = FShown.get();
  int64_t Shown = -1;
  if (Cells && Cells->Cols > 0) {
    const TGridWindow& W = Cells->Clipped;
    const int64_t c = (Col - W.FirstCol) / W.Step, r = (Line - W.FirstLine) / W.Step;
    if (Col >= W.FirstCol && Line >= W.FirstLine && c < Cells->Cols && r < Cells->Rows) {
      Col = W.FirstCol + c * W.Step;
      Line = W.FirstLine + r * W.Step;
      Shown = r * Cells->Cols + c;
    }
  }
  const int Places = Decimals(FGrid.CellSize);
  const long double X = Col * static_cast<long double>(FGrid.CellSize) + FGrid.OriginX;
  const long double Y = FGrid.OriginY - Line * static_cast<long double>(FGrid.CellSize);
  QString Text = QString("Column %1  Line %2  X %3  Y %4")
                     .arg(Col)
                     .arg(Line)
                     .arg(Number(static_cast<double>(X), Places))
                     .arg(Number(static_cast<double>(Y), Places));
  if (Shown >= 0) {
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
  Readout->setText(ReadoutFor(static_cast<int64_t>(std::floor(Cell.x())),
                              static_cast<int64_t>(std::floor(Cell.y()))));
}

void TPreviewForm::HoverWorld(const QPointF& World) {
  const int Places = FHaveGrid ? Decimals(FGrid.CellSize) : 3;
  Readout->setText(
      QString("X %1  Y %2").arg(Number(World.x(), Places)).arg(Number(World.y(), Places)));
}

} // namespace blendra
