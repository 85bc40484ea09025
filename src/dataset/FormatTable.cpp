/*
 * Turns the rows of the format table into the lists that the file dialogs and the command line
 * offer. Each row's blank-separated extensions are split into a list. The open dialog's filters
 * cover every detectable row, and the save filters cover the rows that can create a three-band
 * byte image.
 */
#include "dataset/FormatTable.h"

#include "dataset/GeoVocabulary.h"

namespace blendra {

std::vector<std::string> TFormatRow::ExtensionList() const {
  std::vector<std::string> List;
  // A null Extensions reads as empty. Doubled blanks give empty pieces, which are skipped, so
  // ".tif  .tiff" still gives two entries.
  const std::string_view Text = Extensions ? Extensions : "";
  for (size_t Start = 0; Start < Text.size();) {
    size_t End = Text.find(' ', Start);
    if (End == std::string_view::npos) End = Text.size();
    if (End > Start) List.emplace_back(Text.substr(Start, End - Start));
    Start = End + 1;
  }
  return List;
}

namespace {

std::string Patterns(const std::vector<std::string>& Extensions) {
  std::string Text;
  for (const std::string& Extension : Extensions)
    Text += (Text.empty() ? "*" : " *") + Extension;
  return Text;
}

} // namespace

bool TFormatRow::Detected() const {
  // A row needs a class and a way to be recognised: its extension or at least a first signature.
  return Create && (KnownByExtension || !Signatures[0].Bytes.empty());
}

std::vector<TFileFilter> OpenFileFilters(const TFormatTable& Table) {
  std::vector<std::string> All;
  for (const TFormatRow& Row : Table)
    if (Row.Detected())
      for (const std::string& Extension : Row.ExtensionList())
        All.push_back(Extension);
  return {{"Image files(" + Patterns(All) + ")", All.empty() ? std::string() : All.front()},
          // "*" rather than "*.*": on this system many files have no extension at all.
          {"All files(*)", ""}};
}

std::vector<const TFormatRow*> ColourOutputRows(const TFormatTable& Table) {
  std::vector<const TFormatRow*> Rows;
  for (const TFormatRow& Row : Table)
    if (Row.Creates.Allows(ctUnsigned8, 3) && !Row.ExtensionList().empty()) Rows.push_back(&Row);
  return Rows;
}

std::vector<TFileFilter> OutputFileFilters(const TFormatTable& Table) {
  std::vector<TFileFilter> Filters;
  for (const TFormatRow* Row : ColourOutputRows(Table)) {
    const std::vector<std::string> Extensions = Row->ExtensionList();
    Filters.push_back(
        {std::string(Row->Name) + " files (" + Patterns(Extensions) + ")", Extensions.front()});
  }
  return Filters;
}

} // namespace blendra
