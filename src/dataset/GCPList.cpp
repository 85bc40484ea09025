/*
 * Parses, edits and writes lists of ground control points held as text lines split on blanks and
 * tabs. A thread-local tokenizer does the splitting: SetTokenText loads a line, then each
 * NextToken call returns the next field. TGCPoint builds a point from a seven- or eight-field
 * line, and TGCPList owns the points, reads three file layouts and writes one. Each Add and
 * AddLine call, and each SetPoint call that changes a value, marks the list modified and calls
 * OnChange. LoadFromFile, LoadNumberedPoints and a successful SaveToFile end by marking it
 * unmodified, which raises no notification.
 */
#include "dataset/GCPList.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "dataset/ErrorReport.h"
#include "dataset/MapUnit.h"
#include "dataset/TextUtils.h"
#include "platform/FileIo.h"

namespace blendra {

namespace {

// Each thread parses its own lines, so the tokenizer keeps its state per thread.
thread_local std::string GTokenText;
// Index where the next scan starts. SetTokenText resets it to 1, and once the text is used up it
// stays at the text's size plus 2, so every later token is empty.
thread_local size_t GTokenPos = 1; // 1-based

// Case does not matter: "yes", "Yes" and "YES" all count, and any other token counts as No.
bool IsYes(const std::string& Token) {
  return UpperCase(Token) == "YES";
}

// A field missing at the end of a line comes back as an empty token, which is passed to
// ParseFloatDef with 0.0 as its default.
double TokenNumber() {
  return ParseFloatDef(NextToken(" \t"), 0.0);
}

// Empty lines and lines starting with ';' (comments and the ;S=, ;D= and ;P= keys) carry no point.
bool IsPointLine(const std::string& Line) {
  return !Line.empty() && Line[0] != ';';
}

bool IsEmptyRegularFile(const std::string& FileName) {
  struct stat Info;
  return stat(FileName.c_str(), &Info) == 0 && S_ISREG(Info.st_mode) && Info.st_size == 0;
}

// Reads every line of a text file up to its end-of-file line. An existing empty file has no
// lines (it cannot be mapped, but it is a valid file without points). False when the file
// cannot be read.
bool ReadAllLines(const std::string& FileName, std::vector<std::string>& Lines) {
  Lines.clear();
  // Checked first, so an existing file of zero bytes gives no lines and true without a reader
  // being opened on it.
  if (IsEmptyRegularFile(FileName)) return true;
  try {
    TReadLine Reader(FileName);
    std::string Line;
    // Lines pushed before a read error stay in Lines even though the function then returns false.
    while (!TReadLine::IsEndOfFile(Reader.ReadLn(Line)))
      Lines.push_back(Line);
  } catch (const EReadLineError&) {
    return false;
  }
  return true;
}

} // namespace

void SetTokenText(const std::string& Text) {
  GTokenText = Text;
  GTokenPos = 1;
}

std::string NextToken(const std::string& Delimiters) {
  const std::string& Text = GTokenText;
  auto IsDelimiter = [&Delimiters](char C) { return Delimiters.find(C) != std::string::npos; };
  // Worked example for "A  B": the first call returns "A" and sets the position to 3. The second
  // call skips the blank at index 2 and returns "B". After that, Start is at the end of the text
  // and the token is empty.
  size_t Index = GTokenPos - 1; // 0-based
  while (Index < Text.size() && IsDelimiter(Text[Index]))
    ++Index;
  const size_t Start = Index;
  while (Index < Text.size() && !IsDelimiter(Text[Index]))
    ++Index;
  std::string Token = Start < Text.size() ? Text.substr(Start, Index - Start) : std::string();
  // Past the delimiter that ended the token; never further than one past the end of the text.
  GTokenPos = std::min(Index, Text.size()) + 2;
  return Token;
}

const std::string& TokenText() {
  return GTokenText;
}

int32_t TokenPos() {
  // Clamped so that a position beyond the int32_t range still fits the return type.
  const size_t Limit = static_cast<size_t>(std::numeric_limits<int32_t>::max());
  return static_cast<int32_t>(GTokenPos < Limit ? GTokenPos : Limit);
}

// ---------------------------------------------------------------------------------------------

TGCPoint::TGCPoint(const TGCPoint* Source) {
  // Copies the fields directly rather than through the virtual setters. FFlag2 is always false in
  // a copy.
  if (Source != nullptr) {
    Source->GetName(FName);
    FActive = Source->GetActive();
    FFlag2 = false;
    FCellX = Source->GetCellX();
    FCellY = Source->GetCellY();
    FWorldX = Source->GetWorldX();
    FWorldY = Source->GetWorldY();
    FHeight = Source->GetHeight();
  } else {
    // A zero point: empty name, inactive, and all coordinates 0.
    SetName(std::string());
    SetActive(false);
    SetFlag2(false);
    SetCellX(0.0);
    SetCellY(0.0);
    SetWorldX(0.0);
    SetWorldY(0.0);
    SetHeight(0.0);
  }
}

// Fields in order: name, active, Flag2, then CellX, CellY, WorldX, WorldY and Height.
std::unique_ptr<TGCPoint> TGCPoint::CreateFromLine8(const std::string& Line) {
  auto Point = std::make_unique<TGCPoint>();
  SetTokenText(Line);
  Point->SetName(NextToken(" \t"));
  Point->SetActive(IsYes(NextToken(" \t")));
  Point->SetFlag2(IsYes(NextToken(" \t")));
  Point->SetCellX(TokenNumber());
  Point->SetCellY(TokenNumber());
  Point->SetWorldX(TokenNumber());
  Point->SetWorldY(TokenNumber());
  Point->SetHeight(TokenNumber());
  return Point;
}

// The same as the eight-field layout without Flag2, which stays false from the default point. This
// is the layout that SaveToFile writes.
std::unique_ptr<TGCPoint> TGCPoint::CreateFromLine7(const std::string& Line) {
  auto Point = std::make_unique<TGCPoint>();
  SetTokenText(Line);
  Point->SetName(NextToken(" \t"));
  Point->SetActive(IsYes(NextToken(" \t")));
  Point->SetCellX(TokenNumber());
  Point->SetCellY(TokenNumber());
  Point->SetWorldX(TokenNumber());
  Point->SetWorldY(TokenNumber());
  Point->SetHeight(TokenNumber());
  return Point;
}

// Columns 0 to 6 are the grid columns: name, Yes/No, then the five coordinates. Any other column
// gives an empty string.
void TGCPoint::GetText(uint32_t Column, std::string& S) const {
  switch (Column) {
  case 0:
    GetName(S);
    break;
  case 1:
    S = GetActive() ? "Yes" : "No";
    break;
  case 2:
    S = FormatGeneral(GetCellX());
    break;
  case 3:
    S = FormatGeneral(GetCellY());
    break;
  case 4:
    S = FormatGeneral(GetWorldX());
    break;
  case 5:
    S = FormatGeneral(GetWorldY());
    break;
  case 6:
    S = FormatGeneral(GetHeight());
    break;
  default:
    S.clear();
  }
}

// Uses the same column numbering as GetText. A column outside 0 to 6 is ignored.
void TGCPoint::SetText(int32_t Column, const std::string& S) {
  switch (Column) {
  case 0:
    SetName(S);
    break;
  case 1:
    SetActive(IsYes(S));
    break;
  case 2:
    SetCellX(ParseFloatDef(S, 0.0));
    break;
  case 3:
    SetCellY(ParseFloatDef(S, 0.0));
    break;
  case 4:
    SetWorldX(ParseFloatDef(S, 0.0));
    break;
  case 5:
    SetWorldY(ParseFloatDef(S, 0.0));
    break;
  case 6:
    SetHeight(ParseFloatDef(S, 0.0));
    break;
  default:
    break;
  }
}

// ---------------------------------------------------------------------------------------------

TGCPoint* TGCPList::GetPoint(int32_t Index) const {
  // Returns null for any index outside 0 to Count()-1, so the list setters below can do nothing
  // for a bad index.
  if (Index < 0 || Index >= Count()) return nullptr;
  return FItems[static_cast<size_t>(Index)].get();
}

void TGCPList::Add(const TGCPoint* Point) {
  // Stores a copy made by the TGCPoint constructor, so a null Point adds a zero point.
  FItems.push_back(std::make_unique<TGCPoint>(Point));
  SetModified(true);
}

void TGCPList::AddLine8(const std::string& Line) {
  FItems.push_back(TGCPoint::CreateFromLine8(Line));
  SetModified(true);
}

void TGCPList::AddLine7(const std::string& Line) {
  FItems.push_back(TGCPoint::CreateFromLine7(Line));
  SetModified(true);
}

void TGCPList::Clear() {
  // Changes neither FModified nor OnChange.
  FItems.clear();
}

void TGCPList::SetModified(bool Value) {
  FModified = Value;
  // Only setting the flag to true notifies listeners. Clearing it is silent.
  if (Value && OnChange) OnChange(*this);
}

void TGCPList::SetPointName(int32_t Index, const std::string& Value) {
  TGCPoint* Point = GetPoint(Index);
  if (Point == nullptr) return;
  std::string Current;
  Point->GetName(Current);
  // Setting the same name again neither marks the list nor notifies.
  if (Current != Value) {
    Point->SetName(Value);
    SetModified(true);
  }
}

void TGCPList::SetPointActive(int32_t Index, bool Value) {
  TGCPoint* Point = GetPoint(Index);
  if (Point != nullptr && Point->GetActive() != Value) {
    Point->SetActive(Value);
    SetModified(true);
  }
}

// The five coordinates share one pattern: store and report only a real change.
#define BLENDRA_GCP_COORDINATE_SETTER(Name)                                                        \
  void TGCPList::SetPoint##Name(int32_t Index, double Value) {                                     \
    TGCPoint* Point = GetPoint(Index);                                                             \
    if (Point != nullptr && Point->Get##Name() != Value) {                                         \
      Point->Set##Name(Value);                                                                     \
      SetModified(true);                                                                           \
    }                                                                                              \
  }
// Comparison is exact, so setting a coordinate to the value it already has does nothing.
BLENDRA_GCP_COORDINATE_SETTER(CellX)
BLENDRA_GCP_COORDINATE_SETTER(CellY)
BLENDRA_GCP_COORDINATE_SETTER(WorldX)
BLENDRA_GCP_COORDINATE_SETTER(WorldY)
BLENDRA_GCP_COORDINATE_SETTER(Height)
#undef BLENDRA_GCP_COORDINATE_SETTER

bool TGCPList::LoadFromFile(const std::string& FileName) {
  if (FileName.empty()) return false;
  // The list is emptied before the read, so a file that cannot be read leaves no points.
  // FSpheroid, FDatum and FProjection keep their earlier values unless the file sets them.
  Clear();
  std::vector<std::string> Lines;
  if (!ReadAllLines(FileName, Lines)) return false;
  for (const std::string& Line : Lines) {
    // Every line that is not empty and does not start with ';' is read in the seven-field layout.
    // Any other ';' line is skipped.
    if (IsPointLine(Line))
      AddLine7(Line);
    else if (Line.compare(0, 3, ";S=") == 0)
      FSpheroid = Line.substr(3);
    else if (Line.compare(0, 3, ";D=") == 0)
      FDatum = Line.substr(3);
    else if (Line.compare(0, 3, ";P=") == 0)
      FProjection = Line.substr(3);
  }
  // The AddLine7 calls have each notified OnChange. This final call marks the list unmodified
  // without a further notification.
  SetModified(false);
  return true;
}

bool TGCPList::LoadNamedPoints(const std::string& FileName) {
  if (FileName.empty()) return false;
  Clear();
  std::vector<std::string> Lines;
  // A read error does not stop the load: the lines read before it still become points, and the
  // error is reported through the return value.
  const bool Complete = ReadAllLines(FileName, Lines);
  for (const std::string& Line : Lines) {
    if (!IsPointLine(Line)) continue;
    SetTokenText(Line);
    const std::string Name = NextToken(" \t");
    // Starting from a zero point means the inactive flag and CellY = 0 below change nothing and
    // raise no notification.
    Add(nullptr);
    const int32_t Last = Count() - 1;
    SetPointName(Last, Name);
    SetPointActive(Last, false);
    SetPointCellY(Last, 0.0);
    // The file's fields after the name are, in order, WorldX, WorldY, Height and CellX. CellY has
    // no field.
    SetPointWorldX(Last, TokenNumber());
    SetPointWorldY(Last, TokenNumber());
    SetPointHeight(Last, TokenNumber());
    SetPointCellX(Last, TokenNumber());
  }
  // The list never ends empty, so SaveToFile, which refuses an empty list, can still write it. The
  // list is left marked modified.
  if (Count() == 0) Add(nullptr);
  return Complete;
}

bool TGCPList::LoadNumberedPoints(const std::string& FileName) {
  if (FileName.empty()) return false;
  Clear();
  std::vector<std::string> Lines;
  if (!ReadAllLines(FileName, Lines)) return false;
  int32_t Number = 0;
  // Starts at index 1: the file's first line is never read as a point. Numbers count point lines
  // only, so names run 0, 1, 2 and so on with no gaps.
  for (size_t I = 1; I < Lines.size(); ++I) {
    if (!IsPointLine(Lines[I])) continue;
    SetTokenText(Lines[I]);
    Add(nullptr);
    const int32_t Last = Count() - 1;
    SetPointName(Last, std::to_string(Number++));
    SetPointActive(Last, true);
    // Fields in order: WorldY, WorldX, Height, CellX and CellY, the northing before the easting.
    SetPointWorldY(Last, TokenNumber());
    SetPointWorldX(Last, TokenNumber());
    SetPointHeight(Last, TokenNumber());
    SetPointCellX(Last, TokenNumber());
    SetPointCellY(Last, TokenNumber());
  }
  SetModified(false);
  return true;
}

bool TGCPList::SaveToFile(const std::string& FileName) {
  if (Count() == 0 || FileName.empty()) return false;

  std::string Text;
  // The three key lines are written together or not at all. If any one of them is empty, none is
  // written.
  if (!FSpheroid.empty() && !FDatum.empty() && !FProjection.empty())
    Text += ";S=" + FSpheroid + "\n;D=" + FDatum + "\n;P=" + FProjection + "\n";
  for (int32_t I = 0; I < Count(); ++I) {
    const TGCPoint& Point = *GetPoint(I);
    std::string Name;
    Point.GetName(Name);
    // An empty name is written as the point's index. Without this the line would start with a tab,
    // the tokenizer would skip it, and on reload "Yes" or "No" would be read as the name.
    Text += Name.empty() ? std::to_string(I) : Name;
    Text += Point.GetActive() ? "\tYes" : "\tNo";
    // Columns are right-aligned: cell positions with 3 decimals in 10 characters, ground positions
    // with 8 decimals in 20. Flag2 is not written, so a reload reads this file in the seven-field
    // layout.
    Text += "\t" + PadLeft(FormatDecimals(Point.GetCellX(), 3), 10);
    Text += "\t" + PadLeft(FormatDecimals(Point.GetCellY(), 3), 10);
    Text += "\t" + PadLeft(FormatDecimals(Point.GetWorldX(), 8), 20);
    Text += "\t" + PadLeft(FormatDecimals(Point.GetWorldY(), 8), 20);
    Text += "\t" + PadLeft(FormatDecimals(Point.GetHeight(), 3), 10);
    Text += "\n";
  }

  std::string ErrorText;
  // If the write fails, the list stays marked modified.
  if (!WriteWholeFile(FileName, Text, ErrorText)) {
    ReportError("Error in output file:\r" + ErrorText);
    return false;
  }
  SetModified(false);
  return true;
}

} // namespace blendra
