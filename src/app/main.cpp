// The window program: creates the main window and runs the GUI until the window closes.
#include <QApplication>

#include <string>
#include <vector>

#include "app/MainForm.h"
#include "formats/Formats.h"

int main(int argc, char** argv) {
  // The window, the preview and the job open files through the formats registered here.
  blendra::RegisterFormats();
  // The arguments belong to the program, not to Qt: Qt would take some of them ("-name",
  // "-title", ...) for itself. Qt's own settings still come through the environment.
  const std::vector<std::string> Args(argv + 1, argv + argc);
  int QtArgc = 1;
  QApplication App(QtArgc, argv);
  blendra::TForm1 Form1(Args);
  Form1.show();
  return App.exec();
}
