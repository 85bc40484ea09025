/*
 * The main window. Its menus, toolbar and three tab pages choose the two input files and the
 * output file, set the null value, colour bands, fusion method and resampling method, and start or
 * stop a pan-sharpening job on a TMyThread. ShowSettings copies RunFileNames and RunOptions into
 * the controls; ParseOptions reads them back, and WriteIni saves them. The job's progress and
 * completion reach the window through RunOnGuiThread, which the constructor installs as the thread
 * dispatcher. ThreadDone then restores the controls. The window's size is fixed by a rule: the
 * page width, with a height summed from the menu, toolbar, pages and status bar. An optional
 * Preview window is kept in step through UpdatePreview.
 */
#include "app/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>
#include <QProgressBar>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>

#include "app/About.h"
#include "app/Icons.h"
#include "app/PreviewForm.h"
#include "dataset/FormatTable.h"
#include "dataset/TextUtils.h"
#include "engine/MyThread.h"
#include "platform/Thread.h"
#include "settings/RunSettings.h"

namespace blendra {

namespace {

// The filters of the dialogs come from the format table, the same rows that detect an input and
// choose an output's format from its name, so the dialogs offer exactly the extensions that work.
QStringList FilterTexts(const std::vector<TFileFilter>& Filters) {
  // The order of the filters is kept, so the dialog's 1-based filter index n names Filters[n - 1],
  // as OutputNameFromDialog expects.
  QStringList Texts;
  for (const TFileFilter& Filter : Filters)
    Texts << QString::fromStdString(Filter.Text);
  return Texts;
}

// Width of the file-name labels in characters (names are shortened to this length).
constexpr int NameLength = 50;

// decodeName and encodeName use the local 8-bit file name encoding, so names pass between
// std::string and QString in both directions the same way.
QString FileNameToQt(const std::string& Name) {
  return QFile::decodeName(QByteArray::fromStdString(Name));
}
std::string FileNameFromQt(const QString& Name) {
  return QFile::encodeName(Name).toStdString();
}

// Runs Call on the GUI thread and returns when it has run.
void RunOnGuiThread(const std::function<void()>& Call) {
  // With no application, or when already on the GUI thread, Call runs directly: a blocking queued
  // call to the thread's own event loop would never return.
  QCoreApplication* App = QCoreApplication::instance();
  if (App == nullptr || QThread::currentThread() == App->thread()) {
    Call();
    return;
  }
  // An exception must not unwind through Qt's event loop: it travels back to the caller.
  std::exception_ptr Failure;
  // The lambda captures Call and Failure by reference. They stay valid because this thread waits
  // until the lambda has run on the GUI thread.
  QMetaObject::invokeMethod(
      App,
      [&Call, &Failure] {
        try {
          Call();
        } catch (...) {
          Failure = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (Failure) std::rethrow_exception(Failure);
}

} // namespace

// A chosen name that already has an extension is kept. Otherwise the extension of the chosen
// filter is appended, e.g. "out" with filter 2 becomes "out" plus the second output filter's
// extension. A filter index of 0 or past the list returns false and leaves Result unchanged.
bool OutputNameFromDialog(const std::string& Chosen, int FilterIndex, std::string& Result) {
  if (!ExtractFileExt(Chosen).empty()) {
    Result = Chosen;
    return true;
  }
  const std::vector<TFileFilter> Choices = OutputFileFilters(FormatTable());
  if (FilterIndex < 1 || static_cast<size_t>(FilterIndex) > Choices.size()) return false;
  Result = Chosen + Choices[static_cast<size_t>(FilterIndex) - 1].Extension;
  return true;
}

std::string WindowSettingsFileName() {
  // A non-empty BLENDRA_SETTINGS names the settings file in place of the default.
  const char* Override = std::getenv("BLENDRA_SETTINGS");
  if (Override != nullptr && *Override != '\0') return Override;
  return SettingsFileName();
}

TClickLabel::TClickLabel(const QString& Text, QWidget* Parent) : QLabel(Text, Parent) {
  setCursor(Qt::PointingHandCursor);
  setTextFormat(Qt::PlainText);
}

void TClickLabel::mouseReleaseEvent(QMouseEvent* Event) {
  QLabel::mouseReleaseEvent(Event);
  // The click is emitted only on a left-button release inside the label, so moving off the label
  // before releasing gives no click.
  if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()))
    emit clicked();
}

const QString TForm1::Caption = "Blendra of images of different spatial resolution";

TForm1::TForm1(const std::vector<std::string>& Args, const std::string& SettingsFile,
               QWidget* Parent)
    : QMainWindow(Parent), FSettingsFile(SettingsFile) {
  setObjectName("Form1");
  setWindowTitle(Caption);
  setWindowIcon(BlendraIcon());
  // The layout was drawn for an 8-point font of 13-pixel lines; grow it with the actual font.
  FScale = std::max(1.0, fontMetrics().height() / 13.0);
  // The toolbar pictures are made once and kept, so Start and Stop can swap icons without
  // redrawing them.
  for (int I = 0; I < ToolPictureCount; ++I)
    ImageList1[static_cast<size_t>(I)] = ToolIcon(I);

  // The job reaches the window through blocking calls onto this thread.
  TThread::SetDispatcher(RunOnGuiThread);
  // Job errors are shown in a warning box on the GUI thread. Message is captured by reference
  // because RunOnGuiThread waits for the box. The previous hook is kept so the destructor can put
  // it back.
  FPreviousErrorHook = SetErrorReportHook([this](const std::string& Message) {
    RunOnGuiThread(
        [this, &Message] { QMessageBox::warning(this, Caption, QString::fromStdString(Message)); });
  });

  BuildMenus();
  BuildToolBar();
  BuildPages();
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1->setSizeGripEnabled(false);
  setStatusBar(StatusBar1);
  AboutBox = new TAbout(this);
  // A fixed starting position on screen.
  move(228, 111);

  // FormCreate needs every widget built above, so it comes last.
  FormCreate(Args);
}

TForm1::~TForm1() {
  // The job's callbacks use this window, so a running job is asked to stop and awaited before the
  // window goes.
  if (FJobActive) {
    CancelRequested = true;
    WaitForJob();
  }
  // The job object is destroyed while the dispatcher and error hook are still installed; they are
  // removed only after it.
  FCurrentJob.reset();
  SetErrorReportHook(FPreviousErrorHook);
  TThread::SetDispatcher({});
}

// Example: 392 design pixels at a scale of 1.23 give 482.
int TForm1::Scaled(int Pixels) const {
  return static_cast<int>(std::lround(Pixels * FScale));
}

void TForm1::BuildMenus() {
  File1 = menuBar()->addMenu("&File");
  File1->setObjectName("File1");
  QAction* Item = File1->addAction("Hi-Resolution image &1", this, &TForm1::InputHiResClick);
  Item->setObjectName("HiResImage1");
  Item = File1->addAction("Medium resolution image &2", this, &TForm1::InputColClick);
  Item->setObjectName("ColorImage1");
  Item = File1->addAction("&Output file", this, &TForm1::OutputClick);
  Item->setObjectName("OutputFile1");
  File1->addSeparator();
  Item = File1->addAction("E&xit", this, &TForm1::CancelBtnClick);
  Item->setObjectName("Exit1");

  Process1 = menuBar()->addMenu("&Process");
  Process1->setObjectName("Process1");
  Item = Process1->addAction("&Start", this, &TForm1::StartBtnClick);
  Item->setObjectName("Start1");

  View1 = menuBar()->addMenu("&View");
  View1->setObjectName("View1");
  Maintoolbar1 = View1->addAction("Main toolbar");
  Maintoolbar1->setObjectName("Maintoolbar1");
  Maintoolbar1->setCheckable(true);
  // The action flips its own check mark; the toolbar follows it.
  connect(Maintoolbar1, &QAction::triggered, this, [this](bool Checked) {
    ToolBar1->setVisible(Checked);
    // The toolbar's height is part of the window size rule, so the size is applied again.
    ApplySizeRule();
  });
  Preview1 = View1->addAction("&Preview", this, &TForm1::PreviewClick);
  Preview1->setObjectName("Preview1");

  Help1 = menuBar()->addMenu("&Help");
  Help1->setObjectName("Help1");
  Item = Help1->addAction("&About", this, &TForm1::About1Click);
  Item->setObjectName("About1");
  Item = Help1->addAction("&Contents", this, &TForm1::Content1Click);
  Item->setObjectName("Content1");
}

void TForm1::BuildToolBar() {
  ToolBar1 = new QToolBar(this);
  ToolBar1->setObjectName("ToolBar1");
  ToolBar1->setMovable(false);
  ToolBar1->setFloatable(false);
  ToolBar1->setIconSize(QSize(16, 16));
  addToolBar(Qt::TopToolBarArea, ToolBar1);

  auto MakeButton = [this](const char* Name, int Picture, const char* Hint) {
    auto* Button = new QToolButton(ToolBar1);
    Button->setObjectName(Name);
    Button->setIcon(ImageList1[static_cast<size_t>(Picture)]);
    Button->setToolTip(Hint);
    Button->setAutoRaise(true);
    return Button;
  };
  auto Gap = [this](int Width) {
    auto* Spacer = new QWidget(ToolBar1);
    Spacer->setFixedWidth(Scaled(Width));
    ToolBar1->addWidget(Spacer);
  };

  InputBtn = MakeButton("InputBtn", piHiRes, "Change Hi-Res image file");
  Inp2Btn = MakeButton("Inp2Btn", piColor, "Change color image file");
  OutputBtn = MakeButton("OutputBtn", piOutput, "Change output image file");
  StartBtn = MakeButton("StartBtn", piStart, "Start execution");
  StartBtn->setText("Start");
  StartBtn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  connect(InputBtn, &QToolButton::clicked, this, &TForm1::InputHiResClick);
  connect(Inp2Btn, &QToolButton::clicked, this, &TForm1::InputColClick);
  connect(OutputBtn, &QToolButton::clicked, this, &TForm1::OutputClick);
  connect(StartBtn, &QToolButton::clicked, this, &TForm1::StartBtnClick);
  // It is made with picture 0, then given PreviewIcon() in its place.
  PreviewBtn = MakeButton("PreviewBtn", 0, "Preview the images and the result");
  PreviewBtn->setIcon(PreviewIcon());
  connect(PreviewBtn, &QToolButton::clicked, this, &TForm1::PreviewClick);

  ToolBar1->addWidget(InputBtn);
  Gap(8);
  ToolBar1->addWidget(Inp2Btn);
  Gap(8);
  ToolBar1->addWidget(OutputBtn);
  Gap(22);
  ToolBar1->addSeparator();
  Gap(22);
  ToolBar1->addWidget(StartBtn);
  Gap(22);
  ToolBar1->addWidget(PreviewBtn);
}

void TForm1::BuildPages() {
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  PageControl1->addTab(BuildFilesPage(), "Files");
  PageControl1->addTab(BuildOptionsPage(), "Options");
  PageControl1->addTab(BuildProcessingPage(), "Processing");
  const QSize Hint = PageControl1->sizeHint();
  // The pages take the scaled design size or the size their contents ask for, whichever is larger.
  // They are then fixed, so the size rule has a steady height.
  PageControl1->setFixedSize(std::max(Scaled(392), Hint.width()),
                             std::max(Scaled(129), Hint.height()));
  setCentralWidget(PageControl1);
}

// "Files": a caption and the shortened file name for each of the three files.
QWidget* TForm1::BuildFilesPage() {
  TabSheet1 = new QWidget;
  TabSheet1->setObjectName("TabSheet1");
  auto* Files = new QVBoxLayout(TabSheet1);
  Files->setContentsMargins(Scaled(8), Scaled(4), Scaled(8), Scaled(4));
  Files->setSpacing(Scaled(3));
  AddFileRow(*Files, Label3, "Label3", "Hi-Res Image", Label1, "Label1", &TForm1::InputHiResClick);
  AddFileRow(*Files, Label4, "Label4", "Color Image", Label2, "Label2", &TForm1::InputColClick);
  AddFileRow(*Files, Label8, "Label8", "Output file", Label7, "Label7", &TForm1::OutputClick);
  Files->addStretch(1);
  return TabSheet1;
}

// One file of the "Files" page: its caption on a line of its own and its name below, both opening
// the file's dialog when clicked.
void TForm1::AddFileRow(QVBoxLayout& Files, TClickLabel*& CaptionLabel, const char* CaptionName,
                        const char* Text, TClickLabel*& NameLabel, const char* NameName,
                        void (TForm1::*Handler)()) {
  QPalette Navy = palette();
  // File names are shown in navy, active or not.
  Navy.setColor(QPalette::Active, QPalette::WindowText, QColor(0, 0, 128));
  Navy.setColor(QPalette::Inactive, QPalette::WindowText, QColor(0, 0, 128));
  const QFontMetrics Metrics = fontMetrics();
  // Wide enough for 50 'n' characters or for the scaled page width less its margins, whichever is
  // wider.
  const int NameWidth =
      std::max(Scaled(392 - 16), Metrics.horizontalAdvance(QString(NameLength, QChar('n'))));
  CaptionLabel = new TClickLabel(Text, TabSheet1);
  CaptionLabel->setObjectName(CaptionName);
  CaptionLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* Row = new QHBoxLayout;
  // Captions are indented by 64 scaled pixels, and names start at the margin below them.
  Row->addSpacing(Scaled(72 - 8));
  Row->addWidget(CaptionLabel);
  Row->addStretch(1);
  Files.addLayout(Row);
  NameLabel = new TClickLabel(QString(), TabSheet1);
  NameLabel->setObjectName(NameName);
  NameLabel->setPalette(Navy);
  NameLabel->setMinimumWidth(NameWidth);
  NameLabel->setMinimumHeight(Metrics.height());
  Files.addWidget(NameLabel);
  // Both the caption and the name open the same dialog.
  connect(CaptionLabel, &TClickLabel::clicked, this, Handler);
  connect(NameLabel, &TClickLabel::clicked, this, Handler);
}

// "Options": the null value and the colour bands beside the resampling method.
QWidget* TForm1::BuildOptionsPage() {
  TabSheet2 = new QWidget;
  TabSheet2->setObjectName("TabSheet2");
  auto* Options = new QHBoxLayout(TabSheet2);
  Options->setContentsMargins(Scaled(8), Scaled(8), Scaled(8), Scaled(8));
  Options->setSpacing(Scaled(16));
  auto* NullColumn = new QVBoxLayout;
  Label12 = new QLabel("Null value", TabSheet2);
  Label12->setObjectName("Label12");
  Edit3 = new QLineEdit(TabSheet2);
  Edit3->setObjectName("Edit3");
  NullColumn->addLayout(LabelledEdit(*Label12, *Edit3));
  // The colour image's bands taken as red, green and blue, for images of more than three.
  BandsLabel = new QLabel("Colour bands", TabSheet2);
  BandsLabel->setObjectName("BandsLabel");
  BandsEdit = new QLineEdit(TabSheet2);
  BandsEdit->setObjectName("BandsEdit");
  BandsEdit->setToolTip("The bands taken as red, green and blue, counted from 1 (1,2,3)");
  NullColumn->addLayout(LabelledEdit(*BandsLabel, *BandsEdit));
  // How the colour bands and the hi-res image are fused.
  FusionLabel = new QLabel("Fusion method", TabSheet2);
  FusionLabel->setObjectName("FusionLabel");
  FusionCombo = new QComboBox(TabSheet2);
  FusionCombo->setObjectName("FusionCombo");
  for (uint8_t Method = 0; Method < kFusionMethodCount; ++Method)
    FusionCombo->addItem(FusionMethodTitle(Method), QString(FusionMethodName(Method)));
  FusionCombo->setToolTip("HSV keeps the hues; matched grey, Brovey, IHS and Gram-Schmidt keep "
                          "the colour image's brightness closer");
  FusionCombo->setFixedWidth(Scaled(121));
  auto* FusionRow = new QHBoxLayout;
  FusionRow->setSpacing(Scaled(8));
  FusionRow->addWidget(FusionLabel);
  FusionRow->addWidget(FusionCombo);
  NullColumn->addLayout(FusionRow);
  NullColumn->addStretch(1);
  Options->addLayout(NullColumn);
  Options->addWidget(BuildMethodGroup(), 1);
  // The preview follows the options as they are edited.
  connect(Edit3, &QLineEdit::textChanged, this, [this] { UpdatePreview(); });
  connect(BandsEdit, &QLineEdit::textChanged, this, [this] { UpdatePreview(); });
  connect(FusionCombo, &QComboBox::currentIndexChanged, this, [this] { UpdatePreview(); });
  // idToggled fires for the button turned off as well as the one turned on. Reacting only to On
  // updates the preview once per change.
  connect(RadioItems, &QButtonGroup::idToggled, this, [this](int, bool On) {
    if (On) UpdatePreview();
  });
  return TabSheet2;
}

// A label and its edit box side by side.
QHBoxLayout* TForm1::LabelledEdit(QLabel& Label, QLineEdit& Edit) {
  auto* Row = new QHBoxLayout;
  Row->setSpacing(Scaled(8));
  // Each edit box gets a width of 121 scaled pixels.
  Edit.setFixedWidth(Scaled(121));
  Row->addWidget(&Label);
  Row->addWidget(&Edit);
  return Row;
}

// The resampling method: one radio button per method, its id the method's number.
QGroupBox* TForm1::BuildMethodGroup() {
  RadioGroup1 = new QGroupBox("Resampling method", TabSheet2);
  RadioGroup1->setObjectName("RadioGroup1");
  RadioItems = new QButtonGroup(RadioGroup1);
  RadioItems->setObjectName("RadioItems");
  auto* Methods = new QVBoxLayout(RadioGroup1);
  const char* const Items[] = {"Nearest", "Bilinear"};
  for (int I = 0; I < 2; ++I) {
    auto* Button = new QRadioButton(Items[I], RadioGroup1);
    Button->setObjectName(QString("RadioGroup1Item%1").arg(I));
    // Each button's id is its index, which ParseOptions stores as the resampling method.
    RadioItems->addButton(Button, I);
    Methods->addWidget(Button);
  }
  Methods->addStretch(1);
  return RadioGroup1;
}

// "Processing": the gauge and the two time texts, shown only while a job runs.
QWidget* TForm1::BuildProcessingPage() {
  TabSheet3 = new QWidget;
  TabSheet3->setObjectName("TabSheet3");
  auto* Processing = new QVBoxLayout(TabSheet3);
  Processing->setContentsMargins(0, 0, 0, Scaled(8));
  Processing->setSpacing(0);
  Gauge1 = new QProgressBar(TabSheet3);
  Gauge1->setObjectName("Gauge1");
  // The progress reports percentages, so the gauge runs from 0 to 100.
  Gauge1->setRange(0, 100);
  Gauge1->setValue(0);
  Gauge1->setFixedHeight(Scaled(25));
  Processing->addWidget(Gauge1);
  Processing->addStretch(1);
  auto* Times = new QHBoxLayout;
  Times->setContentsMargins(Scaled(8), 0, Scaled(8), 0);
  Times->setSpacing(Scaled(8));
  const QFontMetrics Metrics = fontMetrics();
  Label5 = new QLabel("Elapsed time:", TabSheet3);
  Label5->setObjectName("Label5");
  // The time labels are wide enough for the longest time text, so the row does not shift as the
  // times change.
  Label5->setMinimumWidth(
      std::max(Scaled(184 - 8 - 8), Metrics.horizontalAdvance("Elapsed Time 0000:00:00")));
  Label6 = new QLabel("Remaining time:", TabSheet3);
  Label6->setObjectName("Label6");
  Label6->setMinimumWidth(Metrics.horizontalAdvance("Remaining Time 0000:00:00"));
  Times->addWidget(Label5);
  Times->addWidget(Label6);
  Times->addStretch(1);
  Processing->addLayout(Times);
  return TabSheet3;
}

void TForm1::FormCreate(const std::vector<std::string>& Args) {
  // The task-bar text on this platform is the window's own title, so the caption needs no
  // second home; the icon goes to the application for its other windows.
  QApplication::setWindowIcon(windowIcon());
  // The page width is taken once, after the pages are fixed, and every later size rule uses it.
  FPageWidth = PageControl1->width();
  // The check mark starts out matching whether the toolbar is shown.
  Maintoolbar1->setChecked(!ToolBar1->isHidden());
  PageControl1->setCurrentWidget(TabSheet1);
  // The Processing tab stays hidden until a run starts.
  PageControl1->setTabVisible(PageControl1->indexOf(TabSheet3), false);
  FHelpFile = ChangeFileExt(ProgramFileName(), ".hlp");
  FManualFile = ChangeFileExt(ProgramFileName(), ".html");
  // Defaults first, then the settings file, then the command line. Each later source overrides the
  // one before, and ShowSettings shows the result.
  ResetRunSettings();
  ReadIni(FSettingsFile);
  ParseCommandLine(Args);
  ShowSettings();
  // ApplySizeRule and resizeEvent do nothing until this flag is set, so the window is sized only
  // once every part exists.
  FCreated = true;
  ApplySizeRule();
}

QSize TForm1::RuleSize() const {
  // heightForWidth returns a negative value when the menu bar's height does not depend on its
  // width, and the size hint is used then.
  int MenuHeight = menuBar()->heightForWidth(FPageWidth);
  if (MenuHeight < 0) MenuHeight = menuBar()->sizeHint().height();
  const int ToolBarHeight = Maintoolbar1->isChecked() ? ToolBar1->sizeHint().height() : 0;
  return QSize(FPageWidth, MenuHeight + ToolBarHeight + PageControl1->height() +
                               StatusBar1->sizeHint().height());
}

void TForm1::ApplySizeRule() {
  if (!FCreated) return;
  const QSize Size = RuleSize();
  // Fixing the size sets both limits. The resize that follows covers the case where the current
  // size still differs.
  setFixedSize(Size);
  if (size() != Size) resize(Size);
}

void TForm1::resizeEvent(QResizeEvent* Event) {
  QMainWindow::resizeEvent(Event);
  // The window keeps its size: any resize snaps back to the rule.
  if (FCreated && size() != RuleSize()) ApplySizeRule();
}

bool TForm1::event(QEvent* Event) {
  // The status bar is one simple panel holding the last message; menu hints must not wipe it.
  if (Event->type() == QEvent::StatusTip) return true;
  return QMainWindow::event(Event);
}

QMenu* TForm1::createPopupMenu() {
  // The toolbar is shown and hidden only through "Main toolbar", which keeps the check mark.
  return nullptr;
}

void TForm1::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  // Only the first show counts, so AutoStart starts a single run even if the window is shown
  // again.
  if (FShown) return;
  FShown = true;
  if (AutoStart) StartBtnClick();
}

void TForm1::closeEvent(QCloseEvent* Event) {
  // A job still running is asked to stop and allowed to finish its file before the window
  // goes: cutting it off would leave a truncated output and a worker without its window.
  if (FJobActive) {
    FClosing = true;
    CancelRequested = true;
    WaitForJob();
    FClosing = false;
  }
  // The options are read into RunOptions so that WriteIni saves what is on screen. The result of
  // the parse is not checked here.
  ReadOptions();
  if (Preview) {
    Preview->SaveSize();
    Preview->close();
  }
  WriteIni(FSettingsFile);
  Event->accept();
}

void TForm1::WaitForJob() {
  // WaitForMoreEvents sleeps until events arrive. The loop goes on handling the job's dispatched
  // calls until ThreadDone clears FJobActive.
  while (FJobActive)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TForm1::ShowSettings() {
  // The labels show names shortened to NameLength characters, and their tooltips show the full
  // names.
  Label1->setText(FileNameToQt(ShortenPath(RunFileNames[0], NameLength)));
  Label2->setText(FileNameToQt(ShortenPath(RunFileNames[1], NameLength)));
  Label7->setText(FileNameToQt(ShortenPath(RunFileNames[2], NameLength)));
  Label1->setToolTip(FileNameToQt(RunFileNames[0]));
  Label2->setToolTip(FileNameToQt(RunFileNames[1]));
  Label7->setToolTip(FileNameToQt(RunFileNames[2]));
  QString Number = QString::fromStdString(FormatFixed(RunOptions.NullValue, 10, 3));
  // The number is formatted with a point, which is then replaced by the locale's decimal
  // separator.
  Number.replace(QChar('.'), QLocale().decimalPoint());
  Edit3->setText(Number);
  // A non-empty FusedBands is shown as a list of more than three bands. Otherwise the three colour
  // bands are shown.
  BandsEdit->setText(QString::fromStdString(RunOptions.FusedBands.empty()
                                                ? FormatColorBands(RunOptions.ColorBands)
                                                : FormatBandList(RunOptions.FusedBands)));
  // A method number past the combo's items shows the first method.
  FusionCombo->setCurrentIndex(RunOptions.Method < kFusionMethodCount ? int{RunOptions.Method} : 0);
  // The job samples bilinearly for 1 and by the nearest cell for any other value: the window
  // shows what a run will do.
  RadioItems->button(RunOptions.Resample == rmBilinear ? rmBilinear : rmNearest)->setChecked(true);
  UpdatePreview();
}

bool TForm1::ParseOptions(TRunOptions& Options) const {
  // The checked button's id becomes the resampling method, limited to its low byte.
  Options.Resample = static_cast<uint8_t>(static_cast<unsigned>(RadioItems->checkedId()) & 0xFFu);
  Options.Method = static_cast<uint8_t>(std::max(FusionCombo->currentIndex(), 0));
  // Three bands, or more for the methods other than HSV's (the run refuses them for those).
  const std::string Bands = BandsEdit->text().remove(QChar(' ')).toStdString();
  // Three bands are tried first and clear any fused list. If that fails, a list of more than three
  // is tried, e.g. "1,2,3,4", which sets FusedBands and puts the default back into ColorBands.
  // Text that fits neither leaves both fields as they were and makes the result false.
  bool BandsRead = ParseColorBands(Bands, Options.ColorBands);
  if (BandsRead) {
    Options.FusedBands.clear();
  } else {
    std::vector<uint32_t> Fused;
    BandsRead = ParseBandList(Bands, Fused) && Fused.size() > 3;
    if (BandsRead) {
      Options.ColorBands = kDefaultColorBands;
      Options.FusedBands = Fused;
    }
  }
  QString Text = Edit3->text();
  const QString Separator = QLocale().decimalPoint();
  // Only a separator other than '.' or ',' is replaced with a point. Text using '.' or ',' goes to
  // TryParseFloat as typed.
  if (Separator != "." && Separator != ",") Text.replace(Separator, ".");
  double Value = 0.0;
  // The result is true only when the null value and the bands both parse. A null value that fails
  // to parse is set to 0 and makes the result false, whatever the bands.
  if (TryParseFloat(Text.toStdString(), Value)) {
    Options.NullValue = Value;
    return BandsRead;
  }
  Options.NullValue = 0.0;
  return false;
}

bool TForm1::ReadOptions() {
  return ParseOptions(RunOptions);
}

// With no Preview window there is nothing to update. Otherwise the preview gets the current file
// names and a separate parse of the options, with their validity, and RunOptions is left
// untouched.
void TForm1::UpdatePreview() {
  if (!Preview) return;
  TPreviewInputs Inputs;
  Inputs.HiRes = RunFileNames[0];
  Inputs.Colour = RunFileNames[1];
  Inputs.Output = RunFileNames[2];
  Inputs.OptionsValid = ParseOptions(Inputs.Options);
  Preview->SetInputs(Inputs);
}

void TForm1::PreviewClick() {
  if (!Preview) {
    // The preview is made on first use with the same settings file, as a child of this window.
    Preview = new TPreviewForm(FSettingsFile, this);
    // The Preview's method becomes the run's only when the user asks for it there (and not
    // while a run goes, when the choice is locked).
    connect(Preview, &TPreviewForm::methodForRun, this, [this](int Method) {
      // The method is taken only when the combo is enabled, which it is not during a run, and only
      // when the index names an item.
      if (FusionCombo->isEnabled() && Method >= 0 && Method < FusionCombo->count())
        FusionCombo->setCurrentIndex(Method);
    });
    UpdatePreview();
  }
  Preview->show();
  Preview->raise();
  Preview->activateWindow();
}

void TForm1::EnableControls(bool Enabled) {
  // Disabled during a run. The Start button stays usable because it becomes Stop.
  for (QWidget* Control :
       std::initializer_list<QWidget*>{InputBtn, Inp2Btn, OutputBtn, Label1, Label2, Label3, Label4,
                                       Label7, Label8, Edit3, BandsEdit, FusionCombo})
    Control->setEnabled(Enabled);
  File1->setEnabled(Enabled);
  // The menu and its entry in the menu bar are set together.
  File1->menuAction()->setEnabled(Enabled);
  Process1->setEnabled(Enabled);
  Process1->menuAction()->setEnabled(Enabled);
}

// When a runner is set, RunFileDialog calls it in place of showing the dialog.
void TForm1::SetFileDialogRunner(TFileDialogRunner Runner) {
  FDialogRunner = std::move(Runner);
}

void TForm1::SetHelpFiles(const std::string& HelpFile, const std::string& ManualFile) {
  FHelpFile = HelpFile;
  FManualFile = ManualFile;
}

bool TForm1::RunFileDialog(QFileDialog& Dialog, QString& FileName, int& FilterIndex) {
  if (FDialogRunner) return FDialogRunner(Dialog, FileName, FilterIndex);
  if (Dialog.exec() != QDialog::Accepted) return false;
  FileName = Dialog.selectedFiles().value(0);
  // A 1-based filter index, or 0 when the selected filter is not in the list, which
  // OutputNameFromDialog rejects.
  FilterIndex = static_cast<int>(Dialog.nameFilters().indexOf(Dialog.selectedNameFilter())) + 1;
  // An accepted dialog with no file still counts as cancelled.
  return !FileName.isEmpty();
}

QFileDialog& TForm1::OpenDialog() {
  // The dialog is made once and reused, so it keeps its state between uses.
  if (OpenDialog1 == nullptr) {
    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName("OpenDialog1");
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
  }
  return *OpenDialog1;
}

QFileDialog& TForm1::SaveDialog() {
  if (SaveDialog1 == nullptr) {
    SaveDialog1 = new QFileDialog(this);
    SaveDialog1->setObjectName("SaveDialog1");
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    // The dialog asks nothing when the output file already exists.
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite, true);
  }
  return *SaveDialog1;
}

void TForm1::ChooseInput(int Index, const QString& Title) {
  std::string& Name = RunFileNames[static_cast<size_t>(Index)];
  QFileDialog& Dialog = OpenDialog();
  Dialog.setWindowTitle(Title);
  // The dialog opens on the current file's folder with its name preselected.
  Dialog.setDirectory(FileNameToQt(ExtractFilePath(Name)));
  const QStringList Filters = FilterTexts(OpenFileFilters(FormatTable()));
  Dialog.setNameFilters(Filters);
  Dialog.selectNameFilter(Filters.first());
  Dialog.selectFile(FileNameToQt(ExtractFileName(Name)));
  QString Chosen;
  int FilterIndex = 0;
  if (RunFileDialog(Dialog, Chosen, FilterIndex)) {
    Name = FileNameFromQt(Chosen);
    // After a choice the Files page is shown, so the new name can be seen.
    PageControl1->setCurrentWidget(TabSheet1);
  }
  // Called on cancel too, which refreshes the labels and the preview.
  ShowSettings();
}

void TForm1::InputHiResClick() {
  ChooseInput(0, "Open Hi-Res image file");
}

void TForm1::InputColClick() {
  ChooseInput(1, "Open color image file");
}

void TForm1::OutputClick() {
  QFileDialog& Dialog = SaveDialog();
  Dialog.setWindowTitle("Output file");
  Dialog.setDirectory(FileNameToQt(ExtractFilePath(RunFileNames[2])));
  const QStringList Filters = FilterTexts(OutputFileFilters(FormatTable()));
  Dialog.setNameFilters(Filters);
  if (!Filters.isEmpty()) Dialog.selectNameFilter(Filters.first());
  Dialog.selectFile(FileNameToQt(ExtractFileName(RunFileNames[2])));
  QString Chosen;
  int FilterIndex = 0;
  if (RunFileDialog(Dialog, Chosen, FilterIndex)) {
    std::string Name;
    // When the name cannot be completed with an extension, the previous output name is kept.
    if (OutputNameFromDialog(FileNameFromQt(Chosen), FilterIndex, Name)) RunFileNames[2] = Name;
  }
  ShowSettings();
}

void TForm1::StartBtnClick() {
  // While a job runs (or its completion is still on its way) the button is Stop.
  if (JobRunning || FJobActive) {
    CancelRequested = true;
    return;
  }
  // Options that fail to parse start nothing and give no message.
  if (!ReadOptions()) return;
  // The parsed options are shown back as the run will use them, e.g. the null value in its fixed
  // format.
  ShowSettings();
  const int Processing = PageControl1->indexOf(TabSheet3);
  PageControl1->setTabVisible(Processing, true);
  PageControl1->setCurrentIndex(Processing);
  Gauge1->setValue(0);
  Gauge1->show();
  // A run too short to report progress must not show the times of the previous run.
  Label5->setText("Elapsed time:");
  Label6->setText("Remaining time:");
  Label5->show();
  Label6->show();
  StartBtn->setText("Stop");
  StartBtn->setIcon(ImageList1[piStop]);
  EnableControls(false);
  // The flags are set before the job is made, so Stop, Exit and WaitForJob see the run from its
  // start.
  JobRunning = true;
  CancelRequested = false;
  StatusBar1->clearMessage();
  // The settings are saved before the run.
  WriteIni(FSettingsFile);
  // Any previous job object is destroyed before the new one is made.
  FCurrentJob.reset();
  FJobActive = true;
  // The progress and completion callbacks reach ShowProgress and ThreadDone on this window.
  FCurrentJob = std::make_unique<TMyThread>(
      RunFileNames[0], RunFileNames[1], RunFileNames[2], RunOptions,
      [this](const TJobProgress& Progress) { ShowProgress(Progress); },
      [this](TMyThread& Job) { ThreadDone(Job); });
}

void TForm1::ShowProgress(const TJobProgress& Progress) {
  Gauge1->setValue(Progress.Percent);
  Label5->setText(QString::fromStdString(Progress.ElapsedText));
  Label6->setText(QString::fromStdString(Progress.RemainingText));
  // The task-bar text on this platform is the window's title.
  setWindowTitle(Caption + "  " + QString::number(Progress.Percent) + " %");
}

void TForm1::ThreadDone(TMyThread& Job) {
  // FJobActive is cleared first. This ends WaitForJob's loop in closeEvent and the destructor.
  FJobActive = false;
  StatusBar1->showMessage(QString::fromStdString(Job.StatusText()));
  EnableControls(true);
  PageControl1->setCurrentWidget(TabSheet1);
  PageControl1->setTabVisible(PageControl1->indexOf(TabSheet3), false);
  Gauge1->setValue(0);
  Gauge1->hide();
  Label5->hide();
  Label6->hide();
  StartBtn->setText("Start");
  StartBtn->setIcon(ImageList1[piStart]);
  // Hiding the Processing tab and the gauge can change the sizes the rule adds up, so it is
  // applied again.
  ApplySizeRule();
  WriteIni(FSettingsFile);
  // The output's overview shows what the run wrote.
  if (Preview) Preview->OutputChanged();
  // With AutoStart the window closes after the run, except when the run ended because the window
  // was already closing.
  if (AutoStart && !FClosing) close();
}

void TForm1::CancelBtnClick() {
  // During a run, Exit only asks the job to stop, and the window stays open.
  if (JobRunning || FJobActive) {
    CancelRequested = true;
    return;
  }
  close();
}

void TForm1::Maintoolbar1Click() {
  // Triggering the checkable action flips its check mark and runs the handler that shows or hides
  // the toolbar.
  Maintoolbar1->trigger();
}

void TForm1::Content1Click() {
  // The help file goes to the desktop's opener; without it the manual is shown here, which needs
  // no opener at all.
  if (FileExists(FHelpFile) &&
      QDesktopServices::openUrl(QUrl::fromLocalFile(FileNameToQt(FHelpFile))))
    return;
  if (FileExists(FManualFile)) {
    ShowManual();
    return;
  }
  StatusBar1->showMessage("Help file not found");
}

void TForm1::ShowManual() {
  // The manual window is made once and then reused.
  if (!ManualWindow) {
    ManualWindow = new QDialog(this, Qt::Window);
    ManualWindow->setObjectName("ManualWindow");
    ManualWindow->setWindowTitle("Blendra Help");
    auto* Text = new QTextBrowser(ManualWindow);
    Text->setObjectName("ManualText");
    auto* Layout = new QVBoxLayout(ManualWindow);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->addWidget(Text);
    ManualWindow->resize(Scaled(640), Scaled(480));
  }
  // Read again each time: the manual beside the program may have been replaced.
  ManualWindow->findChild<QTextBrowser*>("ManualText")
      ->setSource(QUrl::fromLocalFile(FileNameToQt(FManualFile)));
  ManualWindow->show();
  ManualWindow->raise();
  ManualWindow->activateWindow();
}

void TForm1::About1Click() {
  // exec() shows the About box as a modal dialog and returns when it is closed.
  AboutBox->exec();
}

} // namespace blendra
