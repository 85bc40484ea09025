/*
 * Builds the modal About dialog: the program icon at 48 pixels on the left, and a column of name,
 * build version and description on the right, above a single OK button. The texts sit in a
 * vertical layout that sits beside the icon in a horizontal one. The gaps are half a font line
 * under the version and one line between the icon and the texts, so they follow the font.
 */
#include "app/About.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/Icons.h"

namespace blendra {

TAbout::TAbout(QWidget* Parent) : QDialog(Parent) {
  setObjectName("About");
  setWindowTitle("About Blendra");
  setModal(true);

  auto* Picture = new QLabel(this);
  Picture->setObjectName("ProgramIcon");
  Picture->setPixmap(BlendraIcon().pixmap(48, 48));
  Picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

  auto* Title = new QLabel("<b>Blendra</b>", this);
  Title->setObjectName("ProductName");
  // The version of the build, set once in the project's CMake file.
  auto* Version = new QLabel(QStringLiteral("Version " BLENDRA_VERSION), this);
  Version->setObjectName("Version");
  auto* Comments = new QLabel("Pan-sharpening of georeferenced raster images:\n"
                              "hue and saturation come from a medium-resolution colour image,\n"
                              "spatial detail from a high-resolution single-band image.",
                              this);
  Comments->setObjectName("Comments");

  auto* Texts = new QVBoxLayout;
  Texts->addWidget(Title);
  Texts->addWidget(Version);
  // Half a text line between the version and the description, e.g. 8 pixels for a 16-pixel font.
  Texts->addSpacing(fontMetrics().height() / 2);
  Texts->addWidget(Comments);
  // The stretch keeps the texts at the top when the icon column is taller than they are.
  Texts->addStretch(1);

  auto* Top = new QHBoxLayout;
  Top->addWidget(Picture);
  Top->addSpacing(fontMetrics().height());
  Top->addLayout(Texts, 1);

  auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  Buttons->setObjectName("OKButton");
  // Pressing OK accepts the dialog, which ends the modal exec() in About1Click.
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* Layout = new QVBoxLayout(this);
  Layout->addLayout(Top);
  Layout->addWidget(Buttons);
  // SetFixedSize sizes the dialog to its layout's size hint and keeps it from being resized.
  Layout->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace blendra
