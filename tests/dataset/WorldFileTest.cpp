/*
 * Tests world files: the six lines written for a TWorldFile and the name made from an image's
 * name, then reading world texts back from a temporary directory, checking the result and all four
 * fields, including after a failed read.
 */
#include "dataset/WorldFile.h"

#include <gtest/gtest.h>

#include <string>

#include "support/TestFiles.h"

namespace blendra {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteText;

TEST(WorldFile, TextAndName) {
  const TWorldFile world{0.3, 1.0 / 3600, 500000.15, -4200000.05};
  // Six CR LF lines with 14 decimals: the rotation terms are zero, the Y cell size is written
  // negated, and the origins show the doubles' exact values, e.g. 500000.15 as
  // 500000.15000000002328.
  EXPECT_EQ(WorldFileText(world), "  0.30000000000000\r\n"
                                  "  0.00000000000000\r\n"
                                  "  0.00000000000000\r\n"
                                  " -0.00027777777778\r\n"
                                  "500000.15000000002328\r\n"
                                  "-4200000.04999999981374\r\n");
  // The extension is appended to the whole name, so the dot in the directory name is kept.
  EXPECT_EQ(WorldFileName("/a.b/scene", ".jgw"), "/a.b/scene.jgw");
}

TEST(WorldFile, ReadAsAFormattedTextRead) {
  struct Case {
    const char* Text;
    bool Ok;
    TWorldFile World;
  } cases[] = {
      {"0.3\n0\n0\n-0.3\n500000.15\n4200000.05\n", true, {0.3, -0.3, 500000.15, 4200000.05}},
      {"  +2.5 rest\r\n1\r\n1\r\n-2.5e0\r\n\r\n10 20\r\n30\r\n", true, {2.5, -2.5, 10, 30}},
      {"2,5\n0\n0\n-2\n1\n2\n", false, {1.0, -2, 1, 2}}, // "," is no decimal separator here
      {"2\n0\n0\n-2\n1\n", false, {2, -2, 1, 0}},        // a line short
      {"2\n0\n0\n-2\n1\ninf\n", false, {2, -2, 1, 0}},   // not a finite number
      {"2\n0\n0\n++2\n1\n2\n", false, {2, 1.0, 1, 2}},   // one sign only
      {"", false, {1, 1, 0, 0}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // Read through the image's name "a.bmp" with ".bmpw": the world file replaces the image's own
    // extension.
    WriteText(dir.File("a.bmpw"), c.Text);
    TWorldFile world;
    EXPECT_EQ(ReadWorldFile(dir.File("a.bmp"), ".bmpw", world), c.Ok) << c.Text;
    EXPECT_EQ(world.CellSizeX, c.World.CellSizeX) << c.Text;
    EXPECT_EQ(world.CellSizeY, c.World.CellSizeY) << c.Text;
    EXPECT_EQ(world.OriginX, c.World.OriginX) << c.Text;
    EXPECT_EQ(world.OriginY, c.World.OriginY) << c.Text;
  }
  // With no world file the read fails and CellSizeX stays 1.0.
  TWorldFile missing;
  EXPECT_FALSE(ReadWorldFile(dir.File("none.bmp"), ".bmpw", missing));
  EXPECT_EQ(missing.CellSizeX, 1.0);
}

} // namespace
} // namespace blendra
