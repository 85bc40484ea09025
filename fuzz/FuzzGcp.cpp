// The control point loaders: the input is a control point file, read as a ".gcp" file, as a list
// of named points and as a list of numbered points; each list is then saved and the saved file
// read back.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "dataset/ErrorReport.h"
#include "dataset/GCPList.h"

namespace {

using namespace blendra;
using namespace blendra::fuzz;

constexpr int32_t MaxPoints = 64; // points whose texts are read

void ReadTexts(const TGCPList& List) {
  std::string Text;
  for (int32_t I = 0; I < List.Count() && I < MaxPoints; ++I)
    for (uint32_t Column = 0; Column < 8; ++Column)
      List.GetPoint(I)->GetText(Column, Text);
  FUZZ_CHECK(List.GetPoint(-1) == nullptr && List.GetPoint(List.Count()) == nullptr,
             "a point outside the list");
}

// Saves List and reads the saved file back: a list we wrote is always readable.
void SaveAndReload(TGCPList& List, const std::string& SavedName) {
  if (!List.SaveToFile(SavedName)) {
    FUZZ_CHECK(List.Count() == 0, "a list of points could not be saved");
    return;
  }
  TGCPList Saved;
  FUZZ_CHECK(Saved.LoadFromFile(SavedName), "a saved list could not be read back");
  ReadTexts(Saved);

  // Every point comes back with its name and active flag, unless a name starts with the comment
  // mark (only a line starting with a blank gives such a name; it is saved as a comment).
  for (int32_t I = 0; I < List.Count(); ++I) {
    std::string Name;
    List.GetPoint(I)->GetName(Name);
    if (!Name.empty() && Name[0] == ';') return;
  }
  FUZZ_CHECK(Saved.Count() == List.Count(), "saved " + std::to_string(List.Count()) +
                                                " points, read back " +
                                                std::to_string(Saved.Count()));
  for (int32_t I = 0; I < List.Count(); ++I) {
    std::string Name, Reread;
    List.GetPoint(I)->GetName(Name);
    Saved.GetPoint(I)->GetName(Reread);
    FUZZ_CHECK(Name.empty() || Name == Reread, "point " + Name + " read back as " + Reread);
    FUZZ_CHECK(List.GetPoint(I)->GetActive() == Saved.GetPoint(I)->GetActive(),
               "the active flag of point " + Name + " changed");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const std::string FileName = ScratchPath("points.gcp");
  static const std::string SavedName = ScratchPath("saved.gcp");
  // Save failures are seen in the results; the default report would only add noise.
  static const bool Quiet = [] {
    SetErrorReportHook([](const std::string&) {});
    return true;
  }();
  (void)Quiet;

  PutFile(FileName, std::string_view(reinterpret_cast<const char*>(Data), Size));

  TGCPList Points;
  int32_t Changes = 0;
  Points.OnChange = [&Changes](TGCPList&) { ++Changes; };
  if (Points.LoadFromFile(FileName)) {
    FUZZ_CHECK(!Points.FModified, "a list just read is marked as changed");
    ReadTexts(Points);
    SaveAndReload(Points, SavedName);
  }

  TGCPList Named;
  Named.LoadNamedPoints(FileName);
  FUZZ_CHECK(Named.Count() > 0, "a named point list without its empty point");
  ReadTexts(Named);
  SaveAndReload(Named, SavedName);

  TGCPList Numbered;
  if (Numbered.LoadNumberedPoints(FileName)) {
    ReadTexts(Numbered);
    SaveAndReload(Numbered, SavedName);
  }
  return 0;
}
