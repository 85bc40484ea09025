// The main window: shows the run settings, lets the user pick the files, the null value and the
// resampling method, starts and stops a pan-sharpening job and shows its progress. With the
// unattended flag it starts the run when shown and closes when the run has ended.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataset/ErrorReport.h"
#include "engine/RunOptions.h"

class QAction;
class QButtonGroup;
class QFileDialog;
class QGroupBox;
class QHBoxLayout;
class QLineEdit;
class QMenu;
class QProgressBar;
class QStatusBar;
class QTabWidget;
class QToolBar;
class QToolButton;
class QVBoxLayout;

namespace blendra {

class TAbout;
class TMyThread;
class TPreviewForm;
struct TJobProgress;

// The output file name that an answer of the output dialog gives. A name with an extension is
// taken as typed; a name without one gets the first extension of the selected filter
// (FilterIndex counts from 1, the filters in the order of the format table: ".osd", ".ers",
// ".tif", ".bmp", ".jpg", ".ecw", ".rsw"); with any other filter index such a name is not taken
// and the result is false.
bool OutputNameFromDialog(const std::string& Chosen, int FilterIndex, std::string& Result);

// The settings file the window uses: $BLENDRA_SETTINGS when set and not empty (lets tests and
// scripted runs keep their settings apart), else SettingsFileName().
std::string WindowSettingsFileName();

// A label that reacts to a click like a button.
class TClickLabel : public QLabel {
  Q_OBJECT
public:
  explicit TClickLabel(const QString& Text, QWidget* Parent = nullptr);
signals:
  void clicked();

protected:
  void mouseReleaseEvent(QMouseEvent* Event) override;
};

class TForm1 : public QMainWindow {
  Q_OBJECT
public:
  static const QString Caption;

  // Shows Dialog (already set up) and reports the user's choice: the chosen file name and the
  // selected filter, counted from 1. False when the user cancels.
  using TFileDialogRunner =
      std::function<bool(QFileDialog& Dialog, QString& FileName, int& FilterIndex)>;

  // Args: the command line without the program name. SettingsFile: where the settings are read
  // from and saved to.
  explicit TForm1(const std::vector<std::string>& Args,
                  const std::string& SettingsFile = WindowSettingsFileName(),
                  QWidget* Parent = nullptr);
  ~TForm1() override;

  // Event handlers of the toolbar, the labels and the menus.
  void InputHiResClick();
  void InputColClick();
  void OutputClick();
  void StartBtnClick();
  void CancelBtnClick();
  void Maintoolbar1Click();
  void Content1Click();
  void About1Click();
  // Shows the Preview window (made when first asked for) with the current files and options.
  void PreviewClick();
  // The Preview window, or null before it was first asked for.
  TPreviewForm* PreviewWindow() const { return Preview; }

  // The last job started; kept after it has ended until the next start.
  TMyThread* CurrentJob() const { return FCurrentJob.get(); }
  // A job has been started and its completion has not been handled yet.
  bool JobActive() const { return FJobActive; }

  // Replaces the file dialogs' interaction (tests answer without showing a dialog).
  void SetFileDialogRunner(TFileDialogRunner Runner);
  const std::string& SettingsFile() const { return FSettingsFile; }
  // The help file (program name with ".hlp") and the HTML manual shipped beside the program.
  const std::string& HelpFile() const { return FHelpFile; }
  void SetHelpFiles(const std::string& HelpFile, const std::string& ManualFile);

protected:
  bool event(QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  QMenu* createPopupMenu() override;

private:
  void BuildMenus();
  void BuildToolBar();
  void BuildPages();
  QWidget* BuildFilesPage();
  void AddFileRow(QVBoxLayout& Files, TClickLabel*& CaptionLabel, const char* CaptionName,
                  const char* Text, TClickLabel*& NameLabel, const char* NameName,
                  void (TForm1::*Handler)());
  QWidget* BuildOptionsPage();
  QHBoxLayout* LabelledEdit(QLabel& Label, QLineEdit& Edit);
  QGroupBox* BuildMethodGroup();
  QWidget* BuildProcessingPage();
  void FormCreate(const std::vector<std::string>& Args);

  bool ReadOptions();
  // The options the controls hold, without storing them; false when the null value is no number.
  bool ParseOptions(TRunOptions& Options) const;
  // Hands the current files and options to the Preview window, when there is one.
  void UpdatePreview();
  void ShowSettings();
  void ShowManual();
  void EnableControls(bool Enabled);
  void ThreadDone(TMyThread& Job);
  void ShowProgress(const TJobProgress& Progress);
  void ApplySizeRule();
  QSize RuleSize() const;
  void ChooseInput(int Index, const QString& Title);
  bool RunFileDialog(QFileDialog& Dialog, QString& FileName, int& FilterIndex);
  QFileDialog& OpenDialog();
  QFileDialog& SaveDialog();
  // Keeps the event loop running until the running job's completion has been handled.
  void WaitForJob();
  int Scaled(int Pixels) const;

  std::string FSettingsFile;
  std::string FHelpFile;
  std::string FManualFile;
  int FPageWidth = 0;
  bool FCreated = false;
  bool FShown = false;
  bool FJobActive = false;
  bool FClosing = false;
  double FScale = 1.0;
  std::unique_ptr<TMyThread> FCurrentJob;
  TFileDialogRunner FDialogRunner;
  TErrorReportHook FPreviousErrorHook;

  std::array<QIcon, 5> ImageList1;
  QToolBar* ToolBar1 = nullptr;
  QToolButton* InputBtn = nullptr;
  QToolButton* Inp2Btn = nullptr;
  QToolButton* OutputBtn = nullptr;
  QToolButton* StartBtn = nullptr;
  QToolButton* PreviewBtn = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheet1 = nullptr;
  QWidget* TabSheet2 = nullptr;
  QWidget* TabSheet3 = nullptr;
  TClickLabel* Label1 = nullptr;
  TClickLabel* Label2 = nullptr;
  TClickLabel* Label3 = nullptr;
  TClickLabel* Label4 = nullptr;
  TClickLabel* Label7 = nullptr;
  TClickLabel* Label8 = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* Label6 = nullptr;
  QLabel* Label12 = nullptr;
  QLineEdit* Edit3 = nullptr;
  QLabel* BandsLabel = nullptr;
  QLineEdit* BandsEdit = nullptr;
  QGroupBox* RadioGroup1 = nullptr;
  QButtonGroup* RadioItems = nullptr;
  QProgressBar* Gauge1 = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QFileDialog* OpenDialog1 = nullptr;
  QFileDialog* SaveDialog1 = nullptr;
  QMenu* File1 = nullptr;
  QMenu* Process1 = nullptr;
  QMenu* View1 = nullptr;
  QMenu* Help1 = nullptr;
  QAction* Maintoolbar1 = nullptr;
  QAction* Preview1 = nullptr;
  TPreviewForm* Preview = nullptr;
  TAbout* AboutBox = nullptr;
  QDialog* ManualWindow = nullptr; // the manual shown inside the program, made when first asked
};

} // namespace blendra
