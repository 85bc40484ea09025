// The window's pictures, drawn in code so that the program carries no image files: the five
// 16 x 16 toolbar pictures and the window icon.
#pragma once

#include <QIcon>
#include <QImage>

namespace blendra {

// Indexes of the toolbar pictures.
constexpr int piHiRes = 0;
constexpr int piColor = 1;
constexpr int piOutput = 2;
constexpr int piStart = 3;
constexpr int piStop = 4;
constexpr int ToolPictureCount = 5;

// One 16 x 16 toolbar picture with a transparent background; an empty image for any other index.
QImage ToolPicture(int Index);
QIcon ToolIcon(int Index);
// The program's icon, in several sizes.
QIcon BlendraIcon();

} // namespace blendra
