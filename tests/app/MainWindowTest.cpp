// The main window driven as a user drives it: buttons, menus, the edit box, file dialogs
// answered through the window's dialog seam, and real jobs on small BMP files.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "WindowTestSupport.h"
#include "app/About.h"
#include "app/Icons.h"
#include "app/MainForm.h"
#include "dataset/ErrorReport.h"
#include "dataset/FormatTable.h"
#include "dataset/TextUtils.h"
#include "engine/MyThread.h"
#include "formats/Formats.h"
#include "settings/RunSettings.h"

namespace blendra {
namespace {

// As a front end does at start-up: the job opens its files through the formats registered here.
const bool Registered = (RegisterFormats(), true);

QStringList FilterTexts(const std::vector<TFileFilter>& Filters) {
  QStringList Texts;
  for (const TFileFilter& Filter : Filters)
    Texts << QString::fromStdString(Filter.Text);
  return Texts;
}

using test::Find;
using test::ReadBytes;
using test::ReadText;
using test::TempDir;
using test::WaitUntil;
using test::WriteText;

class UrlRecorder : public QObject {
  Q_OBJECT
public:
  QList<QUrl> Opened;
public slots:
  void open(const QUrl& Url) { Opened << Url; }
};

class MainWindowTest : public ::testing::Test {
protected:
  // A shown window whose settings live in the test's own folder.
  TForm1& Open(const std::vector<std::string>& Args = {}) {
    Form = std::make_unique<TForm1>(Args, SettingsFile);
    Form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    return *Form;
  }

  void TearDown() override { Form.reset(); }

  bool WaitIdle() {
    return WaitUntil([this] { return !Form->JobActive(); });
  }
  QString Status() { return Find<QStatusBar>(*Form, "StatusBar1")->currentMessage(); }
  QToolButton* StartBtn() { return Find<QToolButton>(*Form, "StartBtn"); }
  QLineEdit* Edit3() { return Find<QLineEdit>(*Form, "Edit3"); }
  QTabWidget* Pages() { return Find<QTabWidget>(*Form, "PageControl1"); }
  bool ProcessingTabShown() { return Pages()->isTabVisible(2); }
  bool ShowsPicture(QToolButton* Button, int Picture) {
    return Button->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32) ==
           ToolPicture(Picture).convertToFormat(QImage::Format_ARGB32);
  }

  TempDir Dir;
  std::string SettingsFile = Dir.File("settings.ini");
  std::unique_ptr<TForm1> Form;
};

TEST_F(MainWindowTest, NullValueBoxAcceptsEitherSeparatorAndRejectsWords) {
  struct Case {
    const char* Text;
    bool Starts;
    double Value;
  };
  const Case Cases[] = {{"0,5", true, 0.5}, {"0.5", true, 0.5}, {"word", false, 0.0}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Text);
    std::remove(SettingsFile.c_str());
    // Inputs that do not exist: the job ends at once with an error text.
    Open({Dir.File("missing-hi.bmp"), Dir.File("missing-col.bmp"), Dir.File("out.bmp"), "/N7"});
    Edit3()->setText(C.Text);
    StartBtn()->click();
    if (C.Starts) {
      ASSERT_NE(Form->CurrentJob(), nullptr);
      EXPECT_EQ(Form->CurrentJob()->Options().NullValue, C.Value);
      EXPECT_EQ(RunOptions.NullValue, C.Value);
      EXPECT_EQ(Edit3()->text(), "0.500");
      EXPECT_NE(ReadText(SettingsFile).find("NullVal=0.50000"), std::string::npos);
      ASSERT_TRUE(WaitIdle());
      EXPECT_FALSE(Status().isEmpty());
      EXPECT_NE(Status(), "Successful Finish");
    } else {
      EXPECT_EQ(Form->CurrentJob(), nullptr);
      EXPECT_FALSE(Form->JobActive());
      EXPECT_FALSE(JobRunning);
      EXPECT_EQ(RunOptions.NullValue, 0.0);
      EXPECT_EQ(Edit3()->text(), C.Text); // the rejected text stays for the user to mend
      EXPECT_EQ(StartBtn()->text(), "Start");
      EXPECT_FALSE(ProcessingTabShown());
      EXPECT_FALSE(FileExists(SettingsFile)); // nothing saved by a start that failed
    }
    Form.reset();
  }
}

// The colour bands box shows the command line's -B, goes into the run and the settings file,
// and a text that names no three bands starts nothing.
TEST_F(MainWindowTest, ColourBandsBox) {
  Open({Dir.File("missing-hi.bmp"), Dir.File("missing-col.bmp"), Dir.File("out.bmp"), "-B4,3,2"});
  QLineEdit* Bands = Find<QLineEdit>(*Form, "BandsEdit");
  EXPECT_EQ(Bands->text(), "4,3,2");
  Bands->setText("1,1,1");
  StartBtn()->click();
  ASSERT_NE(Form->CurrentJob(), nullptr);
  EXPECT_EQ(Form->CurrentJob()->Options().ColorBands, (TColorBands{0, 0, 0}));
  ASSERT_TRUE(WaitIdle());
  EXPECT_NE(ReadText(SettingsFile).find("\nBands=1,1,1\n"), std::string::npos);
  Form.reset();

  Open();
  Bands = Find<QLineEdit>(*Form, "BandsEdit");
  EXPECT_EQ(Bands->text(), "1,1,1");
  Bands->setText("3,2");
  StartBtn()->click();
  EXPECT_EQ(Form->CurrentJob(), nullptr);
  EXPECT_EQ(Bands->text(), "3,2");
}

// The fusion method's choice shows the command line's -A, goes into the run and the settings
// file, and comes back from it; the choice is locked while a job runs.
TEST_F(MainWindowTest, FusionMethodChoice) {
  Open({Dir.File("missing-hi.bmp"), Dir.File("missing-col.bmp"), Dir.File("out.bmp"), "-Abrovey"});
  QComboBox* Fusion = Find<QComboBox>(*Form, "FusionCombo");
  ASSERT_EQ(Fusion->count(), kFusionMethodCount);
  EXPECT_EQ(Fusion->currentData().toString(), "brovey");
  Fusion->setCurrentIndex(fmGsa);
  StartBtn()->click();
  ASSERT_NE(Form->CurrentJob(), nullptr);
  EXPECT_EQ(Form->CurrentJob()->Options().Method, fmGsa);
  ASSERT_TRUE(WaitIdle());
  EXPECT_NE(ReadText(SettingsFile).find("\nMethod=gsa\n"), std::string::npos);
  Form.reset();

  Open();
  Fusion = Find<QComboBox>(*Form, "FusionCombo");
  EXPECT_EQ(Fusion->currentData().toString(), "gsa");
  EXPECT_TRUE(Fusion->isEnabled());
}

TEST_F(MainWindowTest, NumbersAreShownWithTheUsersDecimalSeparator) {
  const QLocale Saved;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  Open({"/N-2.25"});
  EXPECT_EQ(Edit3()->text(), "-2,250");
  Edit3()->setText("1.5"); // a point is still read as the decimal separator
  Form->close();
  EXPECT_NE(ReadText(SettingsFile).find("NullVal=1.50000"), std::string::npos);
  QLocale::setDefault(Saved);
}

TEST_F(MainWindowTest, StartDuringRunStopsAfterTheCurrentLine) {
  const std::string HiRes = Dir.File("hi.bmp"), Colour = Dir.File("col.bmp");
  test::WriteInputPair(HiRes, Colour, 64, 64);
  Open({HiRes, Colour, Dir.File("out.bmp")});

  // The first progress report arrives while the worker waits for the window: the user sees the
  // running state and presses the button again.
  bool Stopped = false;
  QObject::connect(Form.get(), &QWidget::windowTitleChanged, Form.get(), [&] {
    if (Stopped) return;
    Stopped = true;
    EXPECT_EQ(Form->windowTitle(), TForm1::Caption + "  0 %");
    EXPECT_EQ(StartBtn()->text(), "Stop");
    EXPECT_TRUE(ShowsPicture(StartBtn(), piStop));
    EXPECT_TRUE(ProcessingTabShown());
    EXPECT_EQ(Pages()->currentIndex(), 2);
    EXPECT_TRUE(Find<QProgressBar>(*Form, "Gauge1")->isVisible());
    EXPECT_TRUE(Find<QLabel>(*Form, "Label5")->text().startsWith("Elapsed Time "));
    EXPECT_TRUE(Find<QLabel>(*Form, "Label6")->text().startsWith("Remaining Time "));
    EXPECT_FALSE(Edit3()->isEnabled());
    EXPECT_FALSE(Find<QToolButton>(*Form, "InputBtn")->isEnabled());
    EXPECT_FALSE(Find<QLabel>(*Form, "Label1")->isEnabled());
    EXPECT_FALSE(Find<QMenu>(*Form, "File1")->menuAction()->isEnabled());
    EXPECT_FALSE(Find<QMenu>(*Form, "Process1")->menuAction()->isEnabled());
    EXPECT_TRUE(Find<QGroupBox>(*Form, "RadioGroup1")->isEnabled());
    EXPECT_TRUE(StartBtn()->isEnabled());
    std::remove(SettingsFile.c_str()); // so that the save at the end can be seen
    StartBtn()->click();
    EXPECT_TRUE(Form->JobActive()); // Stop only asks; the window waits for the job's end
  });
  StartBtn()->click();
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(Stopped) << Status().toStdString();

  EXPECT_EQ(Status(), "User Abort");
  ASSERT_NE(Form->CurrentJob(), nullptr);
  EXPECT_LT(Form->CurrentJob()->CurrentLine(), Form->CurrentJob()->LastLine());
  EXPECT_EQ(StartBtn()->text(), "Start");
  EXPECT_TRUE(ShowsPicture(StartBtn(), piStart));
  EXPECT_FALSE(ProcessingTabShown());
  EXPECT_EQ(Pages()->currentIndex(), 0);
  EXPECT_TRUE(Edit3()->isEnabled());
  EXPECT_TRUE(Find<QMenu>(*Form, "File1")->menuAction()->isEnabled());
  const std::string Settings = ReadText(SettingsFile);
  EXPECT_NE(Settings.find("InName1=" + HiRes), std::string::npos);
  EXPECT_NE(Settings.find("OutName=" + Dir.File("out.bmp")), std::string::npos);

  // A second run on the same window finishes and shows its own result.
  StartBtn()->click();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Status(), "Successful Finish");
  EXPECT_EQ(Form->windowTitle(), TForm1::Caption + "  100 %");
}

TEST_F(MainWindowTest, ClosingDuringRunStopsTheJobAndWaitsForIt) {
  const std::string HiRes = Dir.File("hi.bmp"), Colour = Dir.File("col.bmp");
  const std::string Output = Dir.File("out.bmp");
  test::WriteInputPair(HiRes, Colour, 64, 64);
  Open({HiRes, Colour, Output});
  bool Progressed = false;
  QObject::connect(Form.get(), &QWidget::windowTitleChanged, Form.get(),
                   [&] { Progressed = true; });
  StartBtn()->click();
  ASSERT_TRUE(WaitUntil([&] { return Progressed || !Form->JobActive(); }));
  ASSERT_TRUE(Form->JobActive()) << Status().toStdString();

  Form->close();
  EXPECT_FALSE(Form->isVisible());
  EXPECT_FALSE(Form->JobActive());
  EXPECT_FALSE(JobRunning);
  EXPECT_EQ(Status(), "User Abort");
  // The output was completed by the job, not cut off: a full bitmap of 65 x 65 colour cells and
  // its world file.
  const std::vector<uint8_t> Bytes = ReadBytes(Output);
  ASSERT_GE(Bytes.size(), 54u);
  EXPECT_EQ(Bytes.size(), 54u + 65u * 196u);
  EXPECT_TRUE(FileExists(Output + "w"));
  EXPECT_NE(ReadText(SettingsFile).find("OutName=" + Output), std::string::npos);
}

TEST(OutputNameFromDialog, AddsTheSelectedFiltersExtensionOnlyToBareNames) {
  struct Case {
    const char* Chosen;
    int Filter;
    bool Taken;
    const char* Result;
  };
  const Case Cases[] = {
      {"/d/out", 1, true, "/d/out.osd"},
      {"/d/out", 2, true, "/d/out.ers"},
      {"/d/out", 3, true, "/d/out.tif"},
      {"/d/out", 4, true, "/d/out.bmp"},
      {"/d/out", 5, true, "/d/out.jpg"},
      {"/d/out", 6, true, "/d/out.ecw"},
      {"/d/out", 7, true, "/d/out.rsw"},
      {"/d/out.xyz", 3, true, "/d/out.xyz"},
      {"/d/out.TIF", 3, true, "/d/out.TIF"},
      {"/d.v2/out", 4, true, "/d.v2/out.bmp"},
      {"/d/out", 0, false, ""},
      {"/d/out", 8, false, ""},
      {"/d/out.jpeg", 0, true, "/d/out.jpeg"},
      {"/d/out.tiff", 0, true, "/d/out.tiff"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Chosen) + " filter " + std::to_string(C.Filter));
    std::string Result = "unchanged";
    EXPECT_EQ(OutputNameFromDialog(C.Chosen, C.Filter, Result), C.Taken);
    EXPECT_EQ(Result, C.Taken ? C.Result : "unchanged");
  }
}

TEST_F(MainWindowTest, OutputDialogAnswerBecomesTheOutputName) {
  Open({Dir.File("a.bmp"), Dir.File("b.bmp"), Dir.File("old.tif")});
  QString Answer;
  int AnswerFilter = 0;
  bool Confirm = true;
  bool Asked = false;
  Form->SetFileDialogRunner([&](QFileDialog& Dialog, QString& Name, int& Filter) {
    Asked = true;
    EXPECT_EQ(Dialog.windowTitle(), "Output file");
    EXPECT_EQ(Dialog.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_TRUE(Dialog.testOption(QFileDialog::DontConfirmOverwrite));
    // Every output format of the format table, and only those (FormatsTest creates an output of
    // each extension).
    EXPECT_EQ(Dialog.nameFilters(), FilterTexts(OutputFileFilters(FormatTable())));
    for (const char* Filter :
         {"OSD files (*.osd)", "ERS files (*.ers)", "TIFF files (*.tif *.tiff)",
          "BMP files (*.bmp)", "JPEG files (*.jpg *.jpeg)", "ECW files (*.ecw)",
          "RSW files (*.rsw)"})
      EXPECT_TRUE(Dialog.nameFilters().contains(Filter)) << Filter;
    EXPECT_EQ(Dialog.selectedNameFilter(), "OSD files (*.osd)");
    EXPECT_EQ(QFileInfo(Dialog.directory().absolutePath()).canonicalFilePath(),
              QFileInfo(QString::fromStdString(Dir.Path())).canonicalFilePath());
    Name = Answer;
    Filter = AnswerFilter;
    return Confirm;
  });
  QToolButton* OutputBtn = Find<QToolButton>(*Form, "OutputBtn");
  QLabel* Label7 = Find<QLabel>(*Form, "Label7");

  Answer = QString::fromStdString(Dir.File("merged"));
  AnswerFilter = 4; // "BMP files (*.bmp)"
  OutputBtn->click();
  EXPECT_TRUE(Asked);
  EXPECT_EQ(RunFileNames[2], Dir.File("merged.bmp"));
  EXPECT_EQ(Label7->text().toStdString(), ShortenPath(Dir.File("merged.bmp"), 50));

  Answer = QString::fromStdString(Dir.File("merged.whatever"));
  Find<QLabel>(*Form, "Label8")->setFocus();
  QTest::mouseClick(Find<QLabel>(*Form, "Label8"), Qt::LeftButton); // the caption works too
  EXPECT_EQ(RunFileNames[2], Dir.File("merged.whatever"));

  Confirm = false;
  Answer = QString::fromStdString(Dir.File("cancelled"));
  Find<QAction>(*Form, "OutputFile1")->trigger();
  EXPECT_EQ(RunFileNames[2], Dir.File("merged.whatever"));
}

TEST_F(MainWindowTest, InputDialogsSetTheirNameAndShowTheFilesPage) {
  Open({Dir.File("hi.bmp"), Dir.File("col.bmp"), Dir.File("out.bmp")});
  QString LastTitle;
  QString Answer;
  bool Confirm = true;
  Form->SetFileDialogRunner([&](QFileDialog& Dialog, QString& Name, int& Filter) {
    LastTitle = Dialog.windowTitle();
    EXPECT_EQ(Dialog.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(Dialog.fileMode(), QFileDialog::ExistingFile);
    // Every extension of the rows that detect existing files, in row order (FormatsTest detects
    // each as its row's), then all files.
    EXPECT_EQ(Dialog.nameFilters(), FilterTexts(OpenFileFilters(FormatTable())));
    const QStringList Filters = Dialog.nameFilters();
    EXPECT_TRUE(Filters.value(0).startsWith("Image files(*.osd *.ers *.tif *.tiff *.gif *.bmp "
                                            "*.dtm *.001 *.jpg *.jpeg *.veg *.ecw *.rsw *.bit "
                                            "*.byt *.hgt"))
        << Filters.value(0).toStdString();
    EXPECT_EQ(Filters.value(1), "All files(*)");
    EXPECT_EQ(Filters.size(), 2);
    Name = Answer;
    Filter = 1;
    return Confirm;
  });

  Pages()->setCurrentIndex(1);
  Answer = "/data/pan.tif";
  Find<QToolButton>(*Form, "InputBtn")->click();
  EXPECT_EQ(LastTitle, "Open Hi-Res image file");
  EXPECT_EQ(RunFileNames[0], "/data/pan.tif");
  EXPECT_EQ(Find<QLabel>(*Form, "Label1")->text(), "/data/pan.tif");
  EXPECT_EQ(Pages()->currentIndex(), 0);

  Pages()->setCurrentIndex(1);
  Answer = "/data/colour.ers";
  QTest::mouseClick(Find<QLabel>(*Form, "Label2"), Qt::LeftButton);
  EXPECT_EQ(LastTitle, "Open color image file");
  EXPECT_EQ(RunFileNames[1], "/data/colour.ers");
  EXPECT_EQ(Pages()->currentIndex(), 0);

  Pages()->setCurrentIndex(1);
  Confirm = false;
  Answer = "/data/other.ers";
  Find<QAction>(*Form, "ColorImage1")->trigger();
  EXPECT_EQ(RunFileNames[1], "/data/colour.ers");
  EXPECT_EQ(Pages()->currentIndex(), 1);
}

TEST_F(MainWindowTest, LongFileNamesAreShortenedOnTheFilesPage) {
  const std::string Long = "/home/someone/projects/2024/aerial-survey/north-block/"
                           "rectified/pan_band_mosaic_final.bmp";
  Open({Long});
  const QString Shown = Find<QLabel>(*Form, "Label1")->text();
  EXPECT_LE(Shown.size(), 50);
  EXPECT_TRUE(Shown.contains(".../"));
  EXPECT_TRUE(Shown.endsWith("pan_band_mosaic_final.bmp"));
}

TEST_F(MainWindowTest, ToolbarToggleShrinksAndRestoresTheWindow) {
  Open();
  QToolBar* ToolBar1 = Find<QToolBar>(*Form, "ToolBar1");
  QAction* Maintoolbar1 = Find<QAction>(*Form, "Maintoolbar1");
  QWidget* Page = Pages();
  QStatusBar* Status = Find<QStatusBar>(*Form, "StatusBar1");
  QMenuBar* Menu = Form->menuBar();
  // Menu, toolbar, pages and status bar follow each other without gap or overlap and fill the
  // window exactly; the pages keep the width of the window.
  auto CheckStacked = [&](bool WithToolBar) {
    QCoreApplication::processEvents();
    int Y = Menu->geometry().bottom() + 1;
    EXPECT_EQ(Menu->geometry().top(), 0);
    if (WithToolBar) {
      EXPECT_EQ(ToolBar1->geometry().top(), Y);
      Y = ToolBar1->geometry().bottom() + 1;
    }
    EXPECT_EQ(Page->geometry().top(), Y);
    EXPECT_EQ(Page->width(), Form->width());
    EXPECT_EQ(Status->geometry().top(), Page->geometry().bottom() + 1);
    EXPECT_EQ(Status->geometry().bottom(), Form->height() - 1);
  };

  EXPECT_TRUE(Maintoolbar1->isChecked());
  CheckStacked(true);
  const QSize Full = Form->size();
  const int ToolBarHeight = ToolBar1->height();
  EXPECT_GT(ToolBarHeight, 0);

  Maintoolbar1->trigger();
  EXPECT_FALSE(Maintoolbar1->isChecked());
  EXPECT_FALSE(ToolBar1->isVisible());
  EXPECT_EQ(Form->size(), QSize(Full.width(), Full.height() - ToolBarHeight));
  CheckStacked(false);

  Maintoolbar1->trigger();
  EXPECT_TRUE(Maintoolbar1->isChecked());
  EXPECT_TRUE(ToolBar1->isVisible());
  EXPECT_EQ(Form->size(), Full);
  CheckStacked(true);

  // Dragging the border: the window keeps its size.
  Form->resize(Full.width() + 200, Full.height() + 150);
  QCoreApplication::processEvents();
  EXPECT_EQ(Form->size(), Full);
  Form->resize(100, 60);
  QCoreApplication::processEvents();
  EXPECT_EQ(Form->size(), Full);
}

// The help file goes to the desktop's opener when it exists; otherwise the manual beside the
// program is shown in a window of the program's own, which needs no opener.
TEST_F(MainWindowTest, ContentsOpensTheHelpFileOrShowsTheManualOrSaysNotFound) {
  Open();
  QAction* Content1 = Find<QAction>(*Form, "Content1");
  // Beside the test program there is neither a help file nor a manual.
  EXPECT_EQ(Form->HelpFile(), ChangeFileExt(ProgramFileName(), ".hlp"));
  ASSERT_FALSE(FileExists(Form->HelpFile()));
  Content1->trigger();
  EXPECT_EQ(Status(), "Help file not found");

  // The desktop's opener, replaced for the test: it records what it is handed.
  UrlRecorder Opener;
  QDesktopServices::setUrlHandler("file", &Opener, "open");
  const std::string Help = Dir.File("blendra.hlp"), Manual = Dir.File("blendra.html");
  Form->SetHelpFiles(Help, Manual);
  Find<QStatusBar>(*Form, "StatusBar1")->clearMessage();
  WriteText(Manual, "<html><body><h1>Blendra manual</h1></body></html>\n");
  Content1->trigger();
  auto* Window = Form->findChild<QDialog*>("ManualWindow");
  ASSERT_NE(Window, nullptr);
  EXPECT_TRUE(Window->isVisible());
  EXPECT_TRUE(Find<QTextBrowser>(*Window, "ManualText")->toPlainText().contains("Blendra manual"));
  EXPECT_TRUE(Opener.Opened.isEmpty());

  WriteText(Help, "help\n");
  Content1->trigger();
  QDesktopServices::unsetUrlHandler("file");
  EXPECT_EQ(Opener.Opened, QList<QUrl>({QUrl::fromLocalFile(QString::fromStdString(Help))}));
  EXPECT_TRUE(Status().isEmpty());
}

// A resampling value other than 0 or 1 in the settings file is sampled by the nearest cell, and
// the window shows it so; Start then runs and saves what was shown.
TEST_F(MainWindowTest, AnUnknownResampleValueShowsNearest) {
  for (const char* Value : {"7", "-1", "256", "x"}) {
    SCOPED_TRACE(Value);
    WriteText(SettingsFile, std::string("[Options]\nResample=") + Value + "\n");
    Open();
    // 256 keeps its low byte, 0; a text that is no number gives the default, bilinear.
    const bool Bilinear = std::string(Value) == "x";
    EXPECT_EQ(Find<QRadioButton>(*Form, "RadioGroup1Item0")->isChecked(), !Bilinear);
    EXPECT_EQ(Find<QRadioButton>(*Form, "RadioGroup1Item1")->isChecked(), Bilinear);
    Find<QAction>(*Form, "Exit1")->trigger();
    EXPECT_NE(ReadText(SettingsFile).find(Bilinear ? "Resample=1" : "Resample=0"),
              std::string::npos);
  }
}

TEST_F(MainWindowTest, AboutShowsTheAboutBoxModally) {
  Open();
  bool Shown = false;
  QTimer::singleShot(0, [&] {
    QWidget* Modal = QApplication::activeModalWidget();
    Shown = Modal != nullptr && qobject_cast<TAbout*>(Modal) != nullptr;
    if (Modal != nullptr) static_cast<QDialog*>(Modal)->accept();
  });
  Find<QAction>(*Form, "About1")->trigger();
  EXPECT_TRUE(Shown);
}

TEST_F(MainWindowTest, ErrorReportsFromTheWorkerAppearAsMessageBox) {
  Open();
  QString Shown;
  // The report blocks its thread until the user has closed the box.
  QTimer Closer;
  QObject::connect(&Closer, &QTimer::timeout, [&] {
    if (auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      Shown = Box->text();
      Box->accept();
    }
  });
  Closer.start(10);
  bool Returned = false;
  std::thread Worker([&] {
    ReportError("Cannot write the world file");
    Returned = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return !Shown.isEmpty(); }));
  Worker.join();
  EXPECT_TRUE(Returned);
  EXPECT_EQ(Shown, "Cannot write the world file");
}

TEST_F(MainWindowTest, ClosingSavesTheEditedOptions) {
  Open({Dir.File("hi.bmp"), Dir.File("col.bmp"), Dir.File("out.bmp"), "/M1"});
  Edit3()->setText("-12,25");
  Find<QRadioButton>(*Form, "RadioGroup1Item0")->click(); // "Nearest"
  Find<QAction>(*Form, "Exit1")->trigger();
  EXPECT_FALSE(Form->isVisible());
  const std::string Settings = ReadText(SettingsFile);
  EXPECT_NE(Settings.find("NullVal=-12.25000"), std::string::npos) << Settings;
  EXPECT_NE(Settings.find("Resample=0"), std::string::npos) << Settings;
  EXPECT_NE(Settings.find("InName2=" + Dir.File("col.bmp")), std::string::npos) << Settings;
}

TEST_F(MainWindowTest, SettingsFileAndCommandLineAreShownAtStart) {
  WriteText(SettingsFile, "[Names]\nInName1=/x/hi.bmp\nInName2=/x/col.bmp\nOutName=/x/o.bmp\n"
                          "[Options]\nNullVal=3.5\nResample=0\n");
  Open({"/y/out.tif", "-n-1,5"});
  EXPECT_EQ(Find<QLabel>(*Form, "Label1")->text(), "/y/out.tif");
  EXPECT_EQ(Find<QLabel>(*Form, "Label2")->text(), "/x/col.bmp");
  EXPECT_EQ(Edit3()->text(), "-1.500");
  EXPECT_TRUE(Find<QRadioButton>(*Form, "RadioGroup1Item0")->isChecked());
  EXPECT_EQ(Form->windowTitle(), TForm1::Caption);
  EXPECT_EQ(Pages()->currentIndex(), 0);
  EXPECT_FALSE(ProcessingTabShown());
  EXPECT_EQ(StartBtn()->text(), "Start");
  EXPECT_EQ(StartBtn()->toolTip(), "Start execution");
}

} // namespace
} // namespace blendra

int main(int argc, char** argv) {
  return blendra::test::RunWindowTests(argc, argv);
}

#include "MainWindowTest.moc"
