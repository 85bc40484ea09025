// The about box: the program's name, what it does and its version.
#pragma once

#include <QDialog>

namespace blendra {

class TAbout : public QDialog {
  Q_OBJECT
public:
  explicit TAbout(QWidget* Parent = nullptr);
};

} // namespace blendra
