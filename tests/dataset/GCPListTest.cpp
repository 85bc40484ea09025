/*
 * Checks the control point list and its points: the saved text file with its header lines and
 * fixed-width columns, and loading it back. It also covers looser hand-written files, the named
 * and numbered point layouts, per-column text access, change reporting and the per-thread
 * tokenizer. Points are built through the list's setters and compared value by value, and a scoped
 * catcher swaps in a report hook and restores the old one.
 */
#include "dataset/GCPList.h"

#include <gtest/gtest.h>

#include <thread>

#include "dataset/ErrorReport.h"
#include "dataset/TextUtils.h"
#include "support/TestFiles.h"

namespace blendra {
namespace {

// A point's seven values, in the column order of a saved line.
struct PointValues {
  std::string Name;
  bool Active;
  double CellX, CellY, WorldX, WorldY, Height;
};

// Add(nullptr) appends a point that the per-index setters then fill; each setter marks the list
// modified when it changes a value.
void AddPoint(TGCPList& List, const PointValues& P) {
  List.Add(nullptr);
  const int32_t I = List.Count() - 1;
  List.SetPointName(I, P.Name);
  List.SetPointActive(I, P.Active);
  List.SetPointCellX(I, P.CellX);
  List.SetPointCellY(I, P.CellY);
  List.SetPointWorldX(I, P.WorldX);
  List.SetPointWorldY(I, P.WorldY);
  List.SetPointHeight(I, P.Height);
}

// The name goes into each failure message so a failing case shows which point it was.
void ExpectPoint(const TGCPoint* Point, const PointValues& P) {
  ASSERT_NE(Point, nullptr);
  std::string Name;
  Point->GetName(Name);
  EXPECT_EQ(Name, P.Name);
  EXPECT_EQ(Point->GetActive(), P.Active) << P.Name;
  EXPECT_EQ(Point->GetCellX(), P.CellX) << P.Name;
  EXPECT_EQ(Point->GetCellY(), P.CellY) << P.Name;
  EXPECT_EQ(Point->GetWorldX(), P.WorldX) << P.Name;
  EXPECT_EQ(Point->GetWorldY(), P.WorldY) << P.Name;
  EXPECT_EQ(Point->GetHeight(), P.Height) << P.Name;
}

// Collects what the dataset library reports and restores the previous hook afterwards.
class ReportCatcher {
public:
  // Keeps the hook it replaces so the destructor can put it back on any exit from the test.
  ReportCatcher() {
    FPrevious =
        SetErrorReportHook([this](const std::string& Message) { Messages.push_back(Message); });
  }
  ~ReportCatcher() { SetErrorReportHook(FPrevious); }
  std::vector<std::string> Messages;

private:
  TErrorReportHook FPrevious;
};

// Cell values and height get three decimals in 10 characters, world values eight decimals in 20.
// Wider numbers spill past the width, a nameless point is saved under its index, and -1e-9 rounds
// to an unsigned zero.
TEST(GCPFile, SavedLinesAreTabSeparatedFixedWidthColumns) {
  test::TempDir Dir;
  TGCPList List;
  List.FSpheroid = "WGS84";
  List.FDatum = "WGS84";
  List.FProjection = "GEODETIC";
  AddPoint(List, {"P1", true, 10.5, 20.25, 123456.789, 6543210.12345678, 100.5});
  AddPoint(List, {"", false, -1.0, 0.0, -0.5, 45.123456789, -12.3456});
  AddPoint(List, {"far", true, 123456789.0, 0.0004, 1e12, -1e-9, 0.0});
  ASSERT_TRUE(List.FModified);
  ASSERT_TRUE(List.SaveToFile(Dir.File("points.gcp")));
  EXPECT_FALSE(List.FModified);

  EXPECT_EQ(
      test::ReadText(Dir.File("points.gcp")),
      ";S=WGS84\n"
      ";D=WGS84\n"
      ";P=GEODETIC\n"
      "P1\tYes\t    10.500\t    20.250\t     123456.78900000\t    6543210.12345678\t   100.500\n"
      "1\tNo\t    -1.000\t     0.000\t         -0.50000000\t         45.12345679\t   -12.346\n"
      "far\tYes\t123456789.000\t     0.000\t1000000000000.00000000\t          0.00000000\t"
      "     0.000\n");
}

// With no projection, not even the known spheroid and datum are written as header lines.
TEST(GCPFile, HeaderLinesOnlyWhenAllThreeNamesAreKnown) {
  test::TempDir Dir;
  TGCPList List;
  List.FSpheroid = "WGS84";
  List.FDatum = "WGS84";
  AddPoint(List, {"A", true, 1, 2, 3, 4, 5});
  ASSERT_TRUE(List.SaveToFile(Dir.File("a.gcp")));
  EXPECT_EQ(
      test::ReadText(Dir.File("a.gcp")),
      "A\tYes\t     1.000\t     2.000\t          3.00000000\t          4.00000000\t     5.000\n");
}

// Each value fits the saved decimals (three for cells and height, eight for world values), so it
// loads back exactly.
TEST(GCPFile, SavedFileLoadsBackToTheSamePoints) {
  test::TempDir Dir;
  const PointValues Points[] = {
      {"P1", true, 10.5, 20.25, 123456.789, 6543210.12345678, 100.5},
      {"", false, -1.0, 0.0, -0.5, 45.125, -12.375},
      {"x", true, 0.125, 4095.875, -180.0, -89.99999999, 8848.0},
  };
  TGCPList List;
  List.FSpheroid = "GRS80";
  List.FDatum = "ETRS89";
  List.FProjection = "UTM32N";
  for (const auto& P : Points)
    AddPoint(List, P);
  ASSERT_TRUE(List.SaveToFile(Dir.File("p.gcp")));

  TGCPList Loaded;
  // Set beforehand to show that a load clears it.
  Loaded.SetModified(true);
  ASSERT_TRUE(Loaded.LoadFromFile(Dir.File("p.gcp")));
  EXPECT_FALSE(Loaded.FModified);
  EXPECT_EQ(Loaded.FSpheroid, "GRS80");
  EXPECT_EQ(Loaded.FDatum, "ETRS89");
  EXPECT_EQ(Loaded.FProjection, "UTM32N");
  ASSERT_EQ(Loaded.Count(), 3);
  ExpectPoint(Loaded.GetPoint(0), Points[0]);
  PointValues Unnamed = Points[1];
  Unnamed.Name = "1"; // saved with its index as name
  ExpectPoint(Loaded.GetPoint(1), Unnamed);
  ExpectPoint(Loaded.GetPoint(2), Points[2]);
  for (int32_t I = 0; I < 3; ++I)
    EXPECT_FALSE(Loaded.GetPoint(I)->GetFlag2());
}

// The loader accepts CRLF or LF line ends, a missing final one, runs of spaces or tabs, decimal
// commas, exponents, and yes/no in any case. Missing or non-numeric columns give zero, and a
// lower-case header prefix is not read.
TEST(GCPFile, LoaderReadsWhatPeopleWrite) {
  test::TempDir Dir;
  test::WriteText(Dir.File("hand.gcp"),
                  "; made by hand\r\n"
                  ";D=WGS84\r\n"
                  ";s=ignored lower-case prefix\r\n"
                  "\r\n"
                  "A yes\r\n"
                  "B\tNo\t12,5\t3.25  1e3 -2,5\t7\r\n"
                  "  C YES 1 2 junk\n"
                  "D No 1 2 3 4 5"); // no line end after the last line
  TGCPList List;
  ASSERT_TRUE(List.LoadFromFile(Dir.File("hand.gcp")));
  EXPECT_EQ(List.FDatum, "WGS84");
  EXPECT_EQ(List.FSpheroid, "");
  EXPECT_EQ(List.FProjection, "");
  ASSERT_EQ(List.Count(), 4);
  ExpectPoint(List.GetPoint(0), {"A", true, 0, 0, 0, 0, 0});
  ExpectPoint(List.GetPoint(1), {"B", false, 12.5, 3.25, 1000, -2.5, 7});
  ExpectPoint(List.GetPoint(2), {"C", true, 1, 2, 0, 0, 0});
  ExpectPoint(List.GetPoint(3), {"D", false, 1, 2, 3, 4, 5});
}

TEST(GCPFile, EmptyMissingAndUnnamedFiles) {
  test::TempDir Dir;
  test::WriteText(Dir.File("empty.gcp"), "");
  TGCPList List;
  AddPoint(List, {"old", true, 1, 2, 3, 4, 5});
  // An existing empty file is a file without points.
  EXPECT_TRUE(List.LoadFromFile(Dir.File("empty.gcp")));
  EXPECT_EQ(List.Count(), 0);
  EXPECT_FALSE(List.FModified);

  AddPoint(List, {"old", true, 1, 2, 3, 4, 5});
  EXPECT_FALSE(List.LoadFromFile(Dir.File("missing.gcp")));
  EXPECT_EQ(List.Count(), 0); // cleared before the attempt

  AddPoint(List, {"old", true, 1, 2, 3, 4, 5});
  EXPECT_FALSE(List.LoadFromFile(""));
  EXPECT_EQ(List.Count(), 1); // no name: untouched

  EXPECT_FALSE(List.LoadFromFile(Dir.Path())); // a folder is no control point file
}

// An empty list fails before any file is made; an empty name fails even with points.
TEST(GCPFile, SavingNothingCreatesNoFile) {
  test::TempDir Dir;
  TGCPList List;
  EXPECT_FALSE(List.SaveToFile(Dir.File("none.gcp")));
  EXPECT_FALSE(PathExists(Dir.File("none.gcp")));
  AddPoint(List, {"A", true, 1, 2, 3, 4, 5});
  EXPECT_FALSE(List.SaveToFile(""));
}

// The failure reaches the hook as one message with a carriage return between its parts, which the
// default hook would print as two lines. The list stays modified.
TEST(GCPFile, OutputErrorGoesThroughTheReportHook) {
  test::TempDir Dir;
  TGCPList List;
  AddPoint(List, {"A", true, 1, 2, 3, 4, 5});
  ReportCatcher Catcher;
  EXPECT_FALSE(List.SaveToFile(Dir.File("no such folder/a.gcp")));
  ASSERT_EQ(Catcher.Messages.size(), 1u);
  EXPECT_EQ(Catcher.Messages[0], "Error in output file:\rNo such file or directory");
  EXPECT_TRUE(List.FModified);
}

// A named line holds name, world X, world Y, height and cell X. Cell Y stays zero, points stay
// inactive, and header lines are not read.
TEST(GCPFile, NamedPointsFile) {
  test::TempDir Dir;
  test::WriteText(Dir.File("named.txt"), ";S=ignored\nA 1 2 3 4\nB 5,5\n");
  TGCPList List;
  ASSERT_TRUE(List.LoadNamedPoints(Dir.File("named.txt")));
  EXPECT_EQ(List.FSpheroid, "");
  ASSERT_EQ(List.Count(), 2);
  ExpectPoint(List.GetPoint(0), {"A", false, 4, 0, 1, 2, 3});
  ExpectPoint(List.GetPoint(1), {"B", false, 0, 0, 5.5, 0, 0});

  // Without points the list still gets one zero point, also when the file cannot be read.
  test::WriteText(Dir.File("comments.txt"), "; nothing here\n");
  ASSERT_TRUE(List.LoadNamedPoints(Dir.File("comments.txt")));
  ASSERT_EQ(List.Count(), 1);
  ExpectPoint(List.GetPoint(0), {"", false, 0, 0, 0, 0, 0});
  EXPECT_FALSE(List.LoadNamedPoints(Dir.File("missing.txt")));
  EXPECT_EQ(List.Count(), 1);
}

// After the skipped first line, each line holds world Y, world X, height, cell X and cell Y.
// Points are active and named by their index from 0, and comment and empty lines are passed over.
TEST(GCPFile, NumberedPointsFileSkipsItsFirstLine) {
  test::TempDir Dir;
  test::WriteText(Dir.File("numbered.txt"),
                  "1 1 1 1 1\n10 20 30 40 50\n; note\n\n-1 -2 -3 -4 -5\n");
  TGCPList List;
  ASSERT_TRUE(List.LoadNumberedPoints(Dir.File("numbered.txt")));
  EXPECT_FALSE(List.FModified);
  ASSERT_EQ(List.Count(), 2);
  ExpectPoint(List.GetPoint(0), {"0", true, 40, 50, 20, 10, 30});
  ExpectPoint(List.GetPoint(1), {"1", true, -4, -5, -2, -1, -3});
  // A missing file fails and leaves the list empty.
  EXPECT_FALSE(List.LoadNumberedPoints(Dir.File("missing.txt")));
  EXPECT_EQ(List.Count(), 0);
}

// The eight-column form reads the second flag from its third column, before the numbers. The
// seven-column form leaves that flag off and reads a short line as far as it goes.
TEST(GCPoint, LinesOfSevenAndEightColumns) {
  auto P8 = TGCPoint::CreateFromLine8("N8 No Yes 1 2 3 4 5");
  ExpectPoint(P8.get(), {"N8", false, 1, 2, 3, 4, 5});
  EXPECT_TRUE(P8->GetFlag2());
  auto P7 = TGCPoint::CreateFromLine7("N7\tyEs\t1,5\tx");
  ExpectPoint(P7.get(), {"N7", true, 1.5, 0, 0, 0, 0});
  EXPECT_FALSE(P7->GetFlag2());

  // A copy takes everything but the second flag.
  const TGCPoint Copy(P8.get());
  ExpectPoint(&Copy, {"N8", false, 1, 2, 3, 4, 5});
  EXPECT_FALSE(Copy.GetFlag2());
}

// Columns 0 to 6 are name, flag, cell X and Y, world X and Y, and height; other columns are
// ignored on writing and read back as empty. Text reads back as Yes/No or as the number, so 1e6
// gives 1000000, -2,5 gives -2.5 and abc gives 0.
TEST(GCPoint, TextColumns) {
  TGCPoint P;
  const char* Texts[] = {"Name 1", "yes", "0.1", "-2,5", "1e6", "abc", "6378137"};
  for (int32_t Column = 0; Column < 7; ++Column)
    P.SetText(Column, Texts[Column]);
  P.SetText(7, "ignored");
  P.SetText(-1, "ignored");
  ExpectPoint(&P, {"Name 1", true, 0.1, -2.5, 1e6, 0, 6378137});
  const char* Expected[] = {"Name 1", "Yes", "0.1", "-2.5", "1000000", "0", "6378137", ""};
  for (uint32_t Column = 0; Column < 8; ++Column) {
    std::string S = "stale";
    P.GetText(Column, S);
    EXPECT_EQ(S, Expected[Column]) << Column;
  }
  P.SetText(1, "no");
  std::string S;
  P.GetText(1, S);
  EXPECT_EQ(S, "No");
}

// Setting a value a point already holds, or an index outside the list, neither calls OnChange nor
// sets FModified; a real change does both.
TEST(GCPList, ReportsRealChangesOnly) {
  TGCPList List;
  int Changes = 0;
  List.OnChange = [&Changes](TGCPList&) { ++Changes; };
  List.Add(nullptr);
  EXPECT_EQ(Changes, 1);
  List.SetModified(false);
  List.SetPointCellX(0, 0.0); // same value
  List.SetPointName(0, "");
  List.SetPointActive(0, false);
  List.SetPointHeight(1, 5.0); // no such point
  List.SetPointHeight(-1, 5.0);
  EXPECT_EQ(Changes, 1);
  EXPECT_FALSE(List.FModified);
  List.SetPointWorldY(0, 2.0);
  EXPECT_EQ(Changes, 2);
  EXPECT_TRUE(List.FModified);
  List.Clear();
  EXPECT_EQ(List.Count(), 0);
  EXPECT_TRUE(List.FModified); // clearing reports nothing
  EXPECT_EQ(Changes, 2);
  EXPECT_EQ(List.GetPoint(0), nullptr);
  EXPECT_EQ(List.GetPoint(-1), nullptr);
}

// Right after SetTokenText the position reads 1. Once the text is used up, every further token is
// empty.
TEST(Tokenizer, SkipsDelimitersAndGivesEmptyTokensAtTheEnd) {
  SetTokenText("  a\tbb  ");
  EXPECT_EQ(NextToken(" \t"), "a");
  EXPECT_EQ(NextToken(" \t"), "bb");
  EXPECT_EQ(NextToken(" \t"), "");
  EXPECT_EQ(NextToken(" \t"), "");
  SetTokenText("x,y");
  EXPECT_EQ(TokenPos(), 1);
  EXPECT_EQ(NextToken(","), "x");
  EXPECT_EQ(NextToken(","), "y");
}

// The worker sets and reads its own text, while the main thread's text and its place after the
// first token stay as they were.
TEST(Tokenizer, StateBelongsToTheCallingThread) {
  SetTokenText("first second");
  EXPECT_EQ(NextToken(" "), "first");
  std::string Other;
  std::thread Worker([&Other] {
    SetTokenText("p q");
    NextToken(" ");
    Other = NextToken(" ");
  });
  Worker.join();
  EXPECT_EQ(Other, "q");
  EXPECT_EQ(TokenText(), "first second");
  EXPECT_EQ(NextToken(" "), "second");
}

} // namespace
} // namespace blendra
