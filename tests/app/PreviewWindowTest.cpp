// The Preview window on the bundled sample pair, driven from the main window as a user drives
// it: the overviews and the output grid, the live view worked out on the worker and compared with
// the file a run writes, the options followed, the mouse readout, zooming, dragging and the size
// kept in the settings file; the view's own fusion method and the split view of two methods. With
// BLENDRA_SCREENSHOT_DIR set, pictures of the window are saved there.
#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSignalSpy>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "WindowTestSupport.h"
#include "app/MainForm.h"
#include "app/PreviewForm.h"
#include "dataset/DataSet2.h"
#include "dataset/GeoVocabulary.h"
#include "engine/Assessment.h"
#include "engine/PanSharpenJob.h"
#include "formats/Formats.h"
#include "settings/IniAdd.h"

void PrintTo(const QString& Text, std::ostream* Out) {
  *Out << Text.toStdString();
}

namespace blendra {
namespace {

// As a front end does at start-up: the job opens its files through the formats registered here.
const bool Registered = (RegisterFormats(), true);

using test::Find;
using test::TempDir;
using test::WaitUntil;

const std::string Samples = std::string(BLENDRA_SOURCE_DIR) + "/samples/";

class PreviewWindowTest : public ::testing::Test {
protected:
  TPreviewForm& OpenPreview() {
    Form = std::make_unique<TForm1>(
        std::vector<std::string>{Samples + "aero1_pan.bmp", Samples + "aero1_colour.bmp", OutName},
        SettingsFile);
    Form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    Find<QAction>(*Form, "Preview1")->trigger();
    TPreviewForm* Preview = Form->PreviewWindow();
    EXPECT_NE(Preview, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Preview));
    return *Preview;
  }
  // Waits until the live view shows the answer to the last request.
  bool Settle(TPreviewForm& Preview) {
    return WaitUntil([&] { return Preview.PreviewSettled(); });
  }
  void Shoot(QWidget& Widget, const char* Name) {
    const char* Folder = std::getenv("BLENDRA_SCREENSHOT_DIR");
    if (Folder == nullptr || *Folder == '\0') return;
    EXPECT_TRUE(Widget.grab().save(QString(Folder) + "/" + Name));
  }

  void TearDown() override { Form.reset(); }

  // The cells of Window as the engine works them out in memory with Method, from the files and
  // options the preview took.
  static TMemoryOutput InMemory(const TPreviewForm& Preview, uint8_t Method,
                                const TGridWindow& Window) {
    TMemoryOutput Cells;
    Cells.Window = Window;
    TRunOptions Options = Preview.Inputs().Options;
    Options.Method = Method;
    const std::atomic<bool> Cancel{false};
    const TJobResult Result =
        RunPanSharpenJob(Preview.Inputs().HiRes, Preview.Inputs().Colour, Cells, Options, Cancel);
    EXPECT_TRUE(Result.Succeeded()) << Result.Text;
    return Cells;
  }
  static bool SameCells(const TMemoryOutput& A, const TMemoryOutput& B) {
    return A.Clipped.FirstCol == B.Clipped.FirstCol && A.Clipped.FirstLine == B.Clipped.FirstLine &&
           A.Clipped.Step == B.Clipped.Step && A.Cols == B.Cols && A.Rows == B.Rows &&
           A.Bytes[0] == B.Bytes[0] && A.Bytes[1] == B.Bytes[1] && A.Bytes[2] == B.Bytes[2] &&
           A.Floats[0] == B.Floats[0] && A.Floats[1] == B.Floats[1] && A.Floats[2] == B.Floats[2];
  }

  TempDir Dir;
  std::string SettingsFile = Dir.File("settings.ini");
  std::string OutName = Dir.File("out.bmp");
  std::unique_ptr<TForm1> Form;
};

// The preview of the whole grid and at 1:1 holds the cells the run then writes into the output.
TEST_F(PreviewWindowTest, LiveViewHoldsTheCellsTheRunWrites) {
  TPreviewForm& Preview = OpenPreview();
  ASSERT_TRUE(Settle(Preview));
  EXPECT_EQ(Preview.LastStatus(), "Successful Finish");
  ASSERT_TRUE(Preview.HaveGrid());
  EXPECT_TRUE(Preview.Overview(0).Ok);
  EXPECT_TRUE(Preview.Overview(1).Ok);
  EXPECT_FALSE(Preview.Overview(2).Ok); // no output yet
  EXPECT_EQ(Preview.Overview(0).Cols, 640u);
  EXPECT_EQ(Preview.Overview(1).Bands, 3u);
  Shoot(Preview, "preview-overlap.png");

  // The whole grid fits in the view; zoomed out further, every second cell or so is worked out.
  ASSERT_NE(Preview.Shown(), nullptr);
  EXPECT_LT(Preview.Scale(), 1.0);
  Preview.ZoomBy(0.5);
  ASSERT_TRUE(Settle(Preview));
  const TMemoryOutput Zoomed = *Preview.Shown();
  const TMemoryOutput* Whole = &Zoomed;
  EXPECT_GT(Whole->Clipped.Step, 1);
  EXPECT_EQ(Whole->Clipped.FirstCol, 0);
  EXPECT_EQ(Whole->Clipped.LastCol / Whole->Clipped.Step,
            (Preview.Grid().Cols - 1) / Whole->Clipped.Step);
  Shoot(Preview, "preview-zoomed-out.png");

  QSignalSpy Shown(&Preview, &TPreviewForm::previewShown);
  Find<QAbstractButton>(Preview, "ActualSizeBtn")->click();
  ASSERT_TRUE(Settle(Preview));
  EXPECT_GE(Shown.count(), 1);
  EXPECT_EQ(Preview.Scale(), 1.0);
  const TMemoryOutput OneToOne = *Preview.Shown();
  EXPECT_EQ(OneToOne.Clipped.Step, 1);
  Shoot(Preview, "preview-1to1.png");

  // The run writes the cells the preview showed, byte for byte.
  Find<QAbstractButton>(*Form, "StartBtn")->click();
  ASSERT_TRUE(WaitUntil([&] { return !Form->JobActive(); }));
  const test::ColourImage Out = test::ReadColourBmp(OutName);
  ASSERT_TRUE(Out.Ok);
  EXPECT_EQ(Out.Cols, Preview.Grid().Cols);
  int Differing = 0;
  for (const TMemoryOutput* Cells : {&OneToOne, Whole}) {
    const TGridWindow& W = Cells->Clipped;
    ASSERT_TRUE(Cells->ByteCells());
    for (int r = 0; r < Cells->Rows; ++r)
      for (int c = 0; c < Cells->Cols; ++c) {
        const test::Rgb E = Out.At(W.FirstCol + c * W.Step, W.FirstLine + r * W.Step);
        const size_t At = static_cast<size_t>(r * Cells->Cols + c);
        Differing +=
            E.R != Cells->Bytes[0][At] || E.G != Cells->Bytes[1][At] || E.B != Cells->Bytes[2][At];
      }
  }
  EXPECT_EQ(Differing, 0);
  // The output's overview follows the run.
  ASSERT_TRUE(WaitUntil([&] { return Preview.Overview(2).Ok; }));
  EXPECT_EQ(Preview.Overview(2).Bands, 3u);
  Settle(Preview);
  Shoot(Preview, "preview-with-output.png");
}

// A colour image shifted against the hi-res image: the footprints overlap in part and the output
// grid starts at the later left and the lower top edge; the live view is worked out there.
TEST_F(PreviewWindowTest, FootprintsOfAShiftedPair) {
  const std::string Colour = Dir.File("shifted.bmp");
  test::WriteBytes(Colour, test::ReadBytes(Samples + "aero1_colour.bmp"));
  test::WriteWorldFile(Colour, 4.0, 500160.0, 4199880.0);
  OutName = Dir.File("shifted-out.bmp");
  Form = std::make_unique<TForm1>(
      std::vector<std::string>{Samples + "aero1_pan.bmp", Colour, OutName}, SettingsFile);
  Form->show();
  Find<QAbstractButton>(*Form, "PreviewBtn")->click();
  TPreviewForm& Preview = *Form->PreviewWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Preview));
  ASSERT_TRUE(Settle(Preview));
  EXPECT_EQ(Preview.LastStatus(), "Successful Finish");
  EXPECT_DOUBLE_EQ(Preview.Grid().OriginX, 500160.0);
  EXPECT_DOUBLE_EQ(Preview.Grid().OriginY, 4199880.0);
  Shoot(Preview, "preview-overlap-shifted.png");
}

// Changing the sampling method or the null value works the view out again with them; a null
// value that is no number is said so.
TEST_F(PreviewWindowTest, FollowsTheOptions) {
  TPreviewForm& Preview = OpenPreview();
  ASSERT_TRUE(Settle(Preview));
  Find<QAbstractButton>(Preview, "ActualSizeBtn")->click();
  ASSERT_TRUE(Settle(Preview));
  Find<QRadioButton>(*Form, "RadioGroup1Item0")->click(); // nearest
  ASSERT_TRUE(Settle(Preview));
  const TMemoryOutput Nearest = *Preview.Shown();
  EXPECT_TRUE(Find<QLabel>(Preview, "PreviewStatus")->text().startsWith("Nearest"));

  Find<QRadioButton>(*Form, "RadioGroup1Item1")->click(); // bilinear
  ASSERT_TRUE(Settle(Preview));
  const TMemoryOutput Bilinear = *Preview.Shown();
  EXPECT_EQ(Bilinear.Clipped.FirstCol, Nearest.Clipped.FirstCol);
  EXPECT_NE(Bilinear.Bytes[0], Nearest.Bytes[0]);
  EXPECT_TRUE(Find<QLabel>(Preview, "PreviewStatus")->text().startsWith("Bilinear"));

  QLineEdit* Null = Find<QLineEdit>(*Form, "Edit3");
  Null->setText("nothing");
  EXPECT_TRUE(WaitUntil([&] {
    return Find<QLabel>(Preview, "PreviewStatus")->text() == "The null value is not a number";
  }));
  Null->setText("17");
  ASSERT_TRUE(Settle(Preview));
  EXPECT_TRUE(Find<QLabel>(Preview, "PreviewStatus")->text().contains("null value 17"));
}

// The mouse: the readout names the cell under it with its position and values; the wheel zooms
// about the mouse; a drag moves the view; the view's size is kept in the settings file.
TEST_F(PreviewWindowTest, MouseReadoutZoomDragAndSize) {
  TPreviewForm& Preview = OpenPreview();
  ASSERT_TRUE(Settle(Preview));
  Find<QAbstractButton>(Preview, "ActualSizeBtn")->click();
  ASSERT_TRUE(Settle(Preview));
  QWidget* Live = Find<QWidget>(Preview, "LiveView");
  const QPointF Centre = Preview.Centre();
  const QPoint Middle(Live->width() / 2, Live->height() / 2);

  const QPointF Over(Middle + QPoint(3, 2));
  QMouseEvent Hover(QEvent::MouseMove, Over, Live->mapToGlobal(Over), Qt::NoButton, Qt::NoButton,
                    Qt::NoModifier);
  QApplication::sendEvent(Live, &Hover);
  const QString Readout = Find<QLabel>(Preview, "ReadoutLabel")->text();
  const int Col = static_cast<int>(std::floor(Centre.x())) + 3;
  const int Line = static_cast<int>(std::floor(Centre.y())) + 2;
  EXPECT_EQ(Readout, Preview.ReadoutFor(Col, Line));
  // The sample pair's grid: cells of 1 from X 500002, Y 4199998 (the grey cell centre next
  // inside the colour image's first cell centre).
  EXPECT_TRUE(Readout.startsWith(QString("Column %1  Line %2  X %3.0  Y %4.0  R ")
                                     .arg(Col)
                                     .arg(Line)
                                     .arg(500002 + Col)
                                     .arg(4199998 - Line)))
      << Readout.toStdString();
  EXPECT_TRUE(Preview.ReadoutFor(-1, 0).contains("outside"));

  QWheelEvent Wheel(QPointF(Middle), Live->mapToGlobal(QPointF(Middle)), QPoint(), QPoint(0, 240),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(Live, &Wheel);
  EXPECT_DOUBLE_EQ(Preview.Scale(), 2.0);
  ASSERT_TRUE(Settle(Preview));
  Shoot(Preview, "preview-zoomed-in.png");

  const QPointF Before = Preview.Centre();
  QMouseEvent Press(QEvent::MouseButtonPress, QPointF(Middle), Live->mapToGlobal(QPointF(Middle)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Live, &Press);
  const QPointF To(Middle + QPoint(40, -20));
  QMouseEvent Move(QEvent::MouseMove, To, Live->mapToGlobal(To), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(Live, &Move);
  QMouseEvent Release(QEvent::MouseButtonRelease, To, Live->mapToGlobal(To), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(Live, &Release);
  EXPECT_DOUBLE_EQ(Preview.Centre().x(), Before.x() - 20.0); // 40 pixels at 2:1
  EXPECT_DOUBLE_EQ(Preview.Centre().y(), Before.y() + 10.0);
  ASSERT_TRUE(Settle(Preview));

  // Keys: - zooms out about the centre, an arrow moves by 64 screen pixels.
  QTest::keyClick(Live, Qt::Key_Minus);
  EXPECT_DOUBLE_EQ(Preview.Scale(), std::sqrt(2.0));
  const QPointF Keyed = Preview.Centre();
  QTest::keyClick(Live, Qt::Key_Right);
  EXPECT_NEAR(Preview.Centre().x(), Keyed.x() + 64.0 / std::sqrt(2.0), 1e-9);
  ASSERT_TRUE(Settle(Preview));

  Preview.resize(700, 500);
  ASSERT_TRUE(WaitUntil([&] { return Preview.size() == QSize(700, 500); }));
  Form->close();
  const TIniFile Ini(SettingsFile);
  EXPECT_EQ(Ini.ReadInteger("Preview", "Width", 0), 700);
  EXPECT_EQ(Ini.ReadInteger("Preview", "Height", 0), 500);
  TPreviewForm Again(SettingsFile);
  EXPECT_EQ(Again.size(), QSize(700, 500));
}

// The view's fusion method starts at the run's and works the view out with its own; the run keeps
// its method until "Use for the run", and then writes the cells the view showed; a method chosen
// in the main window is the view's again.
TEST_F(PreviewWindowTest, MethodChoiceIsTheViewsUntilUsedForTheRun) {
  TPreviewForm& Preview = OpenPreview();
  ASSERT_TRUE(Settle(Preview));
  Find<QAbstractButton>(Preview, "ActualSizeBtn")->click();
  ASSERT_TRUE(Settle(Preview));
  QComboBox* Run = Find<QComboBox>(*Form, "FusionCombo");
  QComboBox* Method = Find<QComboBox>(Preview, "MethodCombo");
  QAbstractButton* Use = Find<QAbstractButton>(Preview, "UseMethodBtn");
  ASSERT_EQ(Method->count(), kFusionMethodCount);
  EXPECT_EQ(Method->currentIndex(), fmHsv);
  EXPECT_FALSE(Use->isEnabled());
  const TMemoryOutput Hsv = *Preview.Shown();
  EXPECT_TRUE(SameCells(Hsv, InMemory(Preview, fmHsv, Hsv.Clipped)));

  for (const uint8_t Chosen : {fmBrovey, fmGsa, fmHsvm, fmIhs}) {
    SCOPED_TRACE(FusionMethodName(Chosen));
    Method->setCurrentIndex(Chosen);
    ASSERT_TRUE(Settle(Preview));
    EXPECT_EQ(Preview.Method(), Chosen);
    const TMemoryOutput& Shown = *Preview.Shown();
    EXPECT_TRUE(SameCells(Shown, InMemory(Preview, Chosen, Hsv.Clipped)));
    EXPECT_NE(Shown.Bytes[0], Hsv.Bytes[0]);
    EXPECT_EQ(Run->currentIndex(), fmHsv);
    EXPECT_TRUE(Use->isEnabled());
  }
  const TMemoryOutput Ihs = *Preview.Shown();

  Use->click();
  EXPECT_EQ(Run->currentIndex(), fmIhs);
  EXPECT_FALSE(Use->isEnabled());
  ASSERT_TRUE(Settle(Preview));
  Find<QAbstractButton>(*Form, "StartBtn")->click();
  ASSERT_TRUE(WaitUntil([&] { return !Form->JobActive(); }));
  const test::ColourImage Out = test::ReadColourBmp(OutName);
  ASSERT_TRUE(Out.Ok);
  int Differing = 0;
  for (int r = 0; r < Ihs.Rows; ++r)
    for (int c = 0; c < Ihs.Cols; ++c) {
      const test::Rgb E = Out.At(Ihs.Clipped.FirstCol + c, Ihs.Clipped.FirstLine + r);
      const size_t At = static_cast<size_t>(r * Ihs.Cols + c);
      Differing += E.R != Ihs.Bytes[0][At] || E.G != Ihs.Bytes[1][At] || E.B != Ihs.Bytes[2][At];
    }
  EXPECT_EQ(Differing, 0);

  Run->setCurrentIndex(fmBrovey);
  EXPECT_EQ(Method->currentIndex(), fmBrovey);
  ASSERT_TRUE(Settle(Preview));
  EXPECT_TRUE(SameCells(*Preview.Shown(), InMemory(Preview, fmBrovey, Ihs.Clipped)));
}

// The split view: the same window worked out with both methods, the left one's cells left of the
// divide and the right one's right of it in the picture, the readout naming the side's method;
// the divide is dragged (the cursor shows where it grips) and moved with Shift and the arrows
// without working anything out again; the view pans both sides together.
TEST_F(PreviewWindowTest, SplitViewShowsTwoMethodsAcrossADraggableDivide) {
  TPreviewForm& Preview = OpenPreview();
  ASSERT_TRUE(Settle(Preview));
  Find<QAbstractButton>(Preview, "ActualSizeBtn")->click();
  ASSERT_TRUE(Settle(Preview));
  Preview.ZoomBy(4.0); // four screen pixels a cell: a cell's centre pixel is plainly its own
  ASSERT_TRUE(Settle(Preview));
  EXPECT_EQ(Preview.ShownRight(), nullptr);
  QComboBox* RightCombo = Find<QComboBox>(Preview, "RightMethodCombo");
  EXPECT_FALSE(RightCombo->isEnabled());
  Find<QAbstractButton>(Preview, "SplitBtn")->click();
  EXPECT_TRUE(Preview.SplitView());
  EXPECT_TRUE(RightCombo->isEnabled());
  EXPECT_EQ(RightCombo->currentIndex(), fmGsa); // another method than the left side's
  RightCombo->setCurrentIndex(fmBrovey);
  ASSERT_TRUE(Settle(Preview));
  ASSERT_NE(Preview.ShownRight(), nullptr);
  const TGridWindow Window = Preview.Shown()->Clipped;
  EXPECT_TRUE(SameCells(*Preview.Shown(), InMemory(Preview, fmHsv, Window)));
  EXPECT_TRUE(SameCells(*Preview.ShownRight(), InMemory(Preview, fmBrovey, Window)));

  QWidget* Live = Find<QWidget>(Preview, "LiveView");
  const auto Hover = [&](const QPointF& At) {
    QMouseEvent Move(QEvent::MouseMove, At, Live->mapToGlobal(At), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(Live, &Move);
    return Find<QLabel>(Preview, "ReadoutLabel")->text();
  };
  // On each side of the divide, the nearest cell of the middle line whose two methods differ
  // shows the side's method in the picture; the readout there names it.
  const auto CheckSides = [&](const char* Shot) {
    const QImage Picture = Live->grab().toImage();
    Shoot(Preview, Shot);
    const double S = Preview.Scale(), DivideX = Preview.Divide() * Live->width();
    const QPointF Middle(Live->width() / 2.0, Live->height() / 2.0);
    const auto ToCell = [&](double X) { return Preview.Centre().x() + (X - Middle.x()) / S; };
    const int Line = static_cast<int>(std::floor(Preview.Centre().y()));
    for (const bool Right : {false, true}) {
      SCOPED_TRACE(Right ? "right" : "left");
      const TMemoryOutput& Side = Right ? *Preview.ShownRight() : *Preview.Shown();
      const TMemoryOutput& Other = Right ? *Preview.Shown() : *Preview.ShownRight();
      const int Dir = Right ? 1 : -1;
      const size_t Row = static_cast<size_t>(Line - Window.FirstLine) * Side.Cols;
      bool Checked = false;
      for (int Col = static_cast<int>(std::floor(ToCell(DivideX + Dir * 8.0)));
           !Checked && Col >= Window.FirstCol && Col < Window.FirstCol + Side.Cols; Col += Dir) {
        const size_t At = Row + static_cast<size_t>(Col - Window.FirstCol);
        if (Side.Bytes[0][At] == Other.Bytes[0][At] && Side.Bytes[1][At] == Other.Bytes[1][At] &&
            Side.Bytes[2][At] == Other.Bytes[2][At])
          continue;
        const QPointF Centre((Col + 0.5 - Preview.Centre().x()) * S + Middle.x(),
                             (Line + 0.5 - Preview.Centre().y()) * S + Middle.y());
        const QRgb Pixel = Picture.pixel(static_cast<int>(std::floor(Centre.x())),
                                         static_cast<int>(std::floor(Centre.y())));
        EXPECT_EQ(qRed(Pixel), Side.Bytes[0][At]) << "column " << Col;
        EXPECT_EQ(qGreen(Pixel), Side.Bytes[1][At]) << "column " << Col;
        EXPECT_EQ(qBlue(Pixel), Side.Bytes[2][At]) << "column " << Col;
        EXPECT_TRUE(Hover(Centre).contains(Right ? "  Brovey  R " : "  HSV  R "))
            << Hover(Centre).toStdString();
        Checked = true;
      }
      EXPECT_TRUE(Checked);
    }
  };
  CheckSides("preview-split.png");

  // The cursor shows the divide's grip; a drag there moves the divide, not the view.
  const double X0 = Preview.Divide() * Live->width();
  const QPointF Grip(X0 + 2.0, Live->height() / 2.0), Away(X0 + 40.0, Live->height() / 2.0);
  Hover(Away);
  EXPECT_EQ(Live->cursor().shape(), Qt::OpenHandCursor);
  Hover(Grip);
  EXPECT_EQ(Live->cursor().shape(), Qt::SplitHCursor);
  const QPointF Centre = Preview.Centre();
  const QPointF To(X0 - 60.0, Grip.y());
  QMouseEvent Press(QEvent::MouseButtonPress, Grip, Live->mapToGlobal(Grip), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Live, &Press);
  QMouseEvent Move(QEvent::MouseMove, To, Live->mapToGlobal(To), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(Live, &Move);
  QMouseEvent Release(QEvent::MouseButtonRelease, To, Live->mapToGlobal(To), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(Live, &Release);
  EXPECT_NEAR(Preview.Divide() * Live->width(), X0 - 60.0, 1e-9);
  EXPECT_EQ(Preview.Centre(), Centre);
  EXPECT_TRUE(Preview.PreviewSettled()); // both sides are there already
  CheckSides("preview-split-dragged.png");

  QTest::keyClick(Live, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_NEAR(Preview.Divide() * Live->width(), X0 - 44.0, 1e-9);
  EXPECT_EQ(Preview.Centre(), Centre);
  // Panning moves both sides together.
  QTest::keyClick(Live, Qt::Key_Left);
  ASSERT_TRUE(Settle(Preview));
  EXPECT_LT(Preview.Centre().x(), Centre.x());
  EXPECT_EQ(Preview.ShownRight()->Clipped.FirstCol, Preview.Shown()->Clipped.FirstCol);
  EXPECT_TRUE(
      SameCells(*Preview.ShownRight(), InMemory(Preview, fmBrovey, Preview.Shown()->Clipped)));

  // Off again: one method, and the readout as before.
  Find<QAbstractButton>(Preview, "SplitBtn")->click();
  ASSERT_TRUE(Settle(Preview));
  EXPECT_EQ(Preview.ShownRight(), nullptr);
  EXPECT_TRUE(Hover(Grip).contains("  R ") && !Hover(Grip).contains("HSV"));
}

// The quality figures of the window on screen, one line per method shown, following its cells: at
// 1:1 over the whole grid they are the full-resolution figures the assessment gives the run;
// zoomed out, where one cell in n is worked out, there are none.
TEST_F(PreviewWindowTest, FiguresOfTheWindowOnScreen) {
  TPreviewForm& Preview = OpenPreview();
  ASSERT_TRUE(Settle(Preview));
  Preview.ZoomBy(0.5);
  ASSERT_TRUE(WaitUntil([&] { return Preview.FiguresSettled(); }));
  ASSERT_GT(Preview.Shown()->Clipped.Step, 1);
  EXPECT_FALSE(Preview.ShownFigures().Ok);
  QLabel* Figures = Find<QLabel>(Preview, "FiguresLabel");
  EXPECT_EQ(Figures->text(), "HSV: Zoom in to 1:1 for the figures");

  Preview.resize(1600, 1100); // the whole grid fits at 1:1
  ASSERT_TRUE(WaitUntil([&] { return Preview.size() == QSize(1600, 1100); }));
  Find<QAbstractButton>(Preview, "ActualSizeBtn")->click();
  Find<QAbstractButton>(Preview, "SplitBtn")->click();
  Find<QComboBox>(Preview, "RightMethodCombo")->setCurrentIndex(fmBrovey);
  ASSERT_TRUE(WaitUntil([&] { return Preview.FiguresSettled(); }));
  ASSERT_EQ(Preview.Shown()->Cols, Preview.Grid().Cols);
  ASSERT_EQ(Preview.Shown()->Rows, Preview.Grid().Rows);

  TAssessmentRequest Request;
  Request.HiResName = Preview.Inputs().HiRes;
  Request.ColorName = Preview.Inputs().Colour;
  Request.Options = Preview.Inputs().Options;
  Request.Methods = {fmHsv, fmBrovey};
  const std::atomic<bool> Cancel{false};
  const TAssessment Assessment = RunAssessment(Request, Cancel);
  ASSERT_TRUE(Assessment.Result.Succeeded()) << Assessment.Result.Text;
  ASSERT_EQ(Assessment.Rows.size(), 2u);
  for (const bool Right : {false, true}) {
    SCOPED_TRACE(Right ? "right" : "left");
    const TWindowFigures& Shown = Preview.ShownFigures(Right);
    const TAssessmentRow& Row = Assessment.Rows[Right ? 1 : 0];
    ASSERT_TRUE(Shown.Ok) << Shown.Why;
    EXPECT_NEAR(Shown.DLambda, Row.DLambda, 1e-12);
    EXPECT_NEAR(Shown.DSpatial, Row.DSpatial, 1e-12);
    EXPECT_NEAR(Shown.Qnr, Row.Qnr, 1e-12);
    EXPECT_NEAR(Shown.Detail, Row.Detail, 1e-12);
  }
  const QStringList Lines = Figures->text().split('\n');
  ASSERT_EQ(Lines.size(), 2);
  EXPECT_TRUE(
      Lines[0].startsWith(QString("HSV: QNR %1  D_lambda ").arg(Assessment.Rows[0].Qnr, 0, 'f', 4)))
      << Lines[0].toStdString();
  EXPECT_TRUE(Lines[1].startsWith(
      QString("Brovey: QNR %1  D_lambda ").arg(Assessment.Rows[1].Qnr, 0, 'f', 4)))
      << Lines[1].toStdString();
  EXPECT_TRUE(Figures->isVisible());
  Shoot(Preview, "preview-figures.png");
}

} // namespace
} // namespace blendra

int main(int argc, char** argv) {
  return blendra::test::RunWindowTests(argc, argv);
}
