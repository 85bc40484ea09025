#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "dataset/DataSet2.h"
#include "dataset/FormatTable.h"
#include "dataset/GeoVocabulary.h"
#include "dataset/TextUtils.h"
#include "formats/Formats.h"
#include "support/TestFiles.h"

// The format table of this build, seen through detection and the facade.
namespace blendra {
namespace {

using test::TempDir;
using test::WriteBytes;

const bool Registered = (RegisterFormats(), true);

std::vector<uint8_t> Head(std::initializer_list<uint8_t> first) {
  std::vector<uint8_t> bytes(first);
  bytes.resize(16, 0x20);
  return bytes;
}

std::vector<uint8_t> Head(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.resize(std::max<size_t>(bytes.size(), 16), 0x20);
  return bytes;
}

TEST(Detection, ByExtension) {
  struct Case {
    const char* name;
    int32_t kind;
  } cases[] = {
      {"out.tiff", fkTIF},
      {"out.jpeg", fkJPG},
      {"OUT.JPEG", fkJPG},
      {"out.jpe", fkUnknown},
      {"a.dat", fkUnknown},
      {"out.bmpw", fkBMP},
      {"x.hgt", fkHGT},
      {"x.raw", fkUnknown},
      {"scene.ERS", fkERS},
      {"scene.osd", fkOSD},
      {"t.001", fkNOG},
      {"noext", fkUnknown},
      {"dir.bmp/file", fkUnknown},
      {"/a.b/c.jpg", fkJPG},
      {"x.byt", fkBYT},
      {"x.bit", fkBIT},
      {"x.dcr", fkDCR},
      {"x.ecw", fkECW},
      {"x.rsw", fkRSW},
      {"x.veg", fkVEG},
      {"x.dtm", fkDTM},
      {"x.gif", fkGIF},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DetectByExtension(c.name), c.kind) << c.name;
}

TEST(Detection, ByContentFollowsTheSignatureOrder) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t kind;
  } cases[] = {
      {"a.tif", Head("ORTH"), fkOSD},
      {"b.bmp", Head("DatasetHeader Begin"), fkERS}, // the name does not matter
      {"c.x", Head("gif8"), fkGIF},
      {"d.tif", Head("IIII"), fkOSDRaw}, // four letters I are not TIFF
      {"e.x", Head("MMMM"), fkOSDRaw},
      {"f.x", Head({'I', 'I', '*', 0}), fkTIF},
      {"g.x", Head({'m', 'm', 0, '*'}), fkTIF},
      {"h.x", Head("BM"), fkBMP},
      {"i.x", Head({0x00, 0x00, 0x80, 0xBF}), fkDTM},
      {"j.x", Head({0x65, 0x02, 0x01, 0x02}), fkECW},
      {"k.x", Head("rsw"), fkRSW},
      {"l.x", Head({0xFF, 0xD8, 0xFF, 0xE0}), fkJPG},
      {"m.x", Head("BITR"), fkBIT},
      {"n.x", Head("BYTR"), fkBYT},
      {"o.x", Head("bitr"), fkUnknown}, // exact bytes, not letters
      {"tile.hgt", Head({1, 2, 3, 4}), fkHGT},
      {"tile.raw", Head({1, 2, 3, 4}), fkUnknown},
      {"v.veg", Head({1, 2, 3, 4}), fkVEG},
      {"n.001", Head({1, 2, 3, 4}), fkNOG},
      {"e.ecw", Head({1, 2, 3, 4}), fkECW},
      {"t.tif", Head({1, 2, 3, 4}), fkUnknown}, // other extensions need their signature
  };
  for (const Case& c : cases) {
    WriteBytes(dir.File(c.name), c.bytes);
    EXPECT_EQ(DetectByContent(dir.File(c.name)), c.kind) << c.name;
    EXPECT_EQ(DetectErrorText(), "") << c.name;
  }
}

// An SRTM tile is known by its name and size before any signature: its first height can read
// as another format's signature (-40 is FF D8, JPEG's). Anything else is detected as before.
TEST(Detection, TileNameAndSizeComeBeforeSignatures) {
  TempDir dir;
  constexpr int64_t Tile3 = 2 * 1201 * 1201, Tile1 = 2 * 3601 * 3601;
  struct Case {
    const char* name;
    int64_t size;
    std::vector<uint8_t> head;
    int32_t kind;
  } cases[] = {
      {"N45E006.hgt", Tile3, {0xFF, 0xD8, 0xFF, 0xD8}, fkHGT},
      {"s12w077.HGT", Tile1, {0xFF, 0xD8, 0xFF, 0xD8}, fkHGT},
      {"N45E006.hgt", Tile3, {'B', 'M', 0, 0}, fkHGT},
      {"N45E006.hgt", Tile3 + 2, {0xFF, 0xD8, 0xFF, 0xD8}, fkJPG}, // not a tile's size
      {"N45E006.hgt", Tile3 - 2, {0x00, 0x10, 0x00, 0x10}, fkHGT}, // no signature: the name
      {"tile.hgt", Tile3, {0xFF, 0xD8, 0xFF, 0xD8}, fkJPG},        // not a tile's name
      {"N45E06.hgt", Tile3, {0xFF, 0xD8, 0xFF, 0xD8}, fkJPG},
      {"N45E006x.hgt", Tile3, {0xFF, 0xD8, 0xFF, 0xD8}, fkJPG},
      {"X45E006.hgt", Tile3, {0xFF, 0xD8, 0xFF, 0xD8}, fkJPG},
      {"N45E006.jpg", Tile3, {0xFF, 0xD8, 0xFF, 0xD8}, fkJPG}, // not a tile's extension
      {"N45E006.raw", Tile3, {0x00, 0x10, 0x00, 0x10}, fkUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.size) + " bytes");
    const std::string name = dir.File(c.name);
    WriteBytes(name, c.head);
    std::filesystem::resize_file(name, static_cast<uintmax_t>(c.size)); // the rest reads as zeros
    EXPECT_EQ(DetectByContent(name), c.kind);
    std::filesystem::remove(name);
  }
}

TEST(Detection, MissingAndShortFiles) {
  TempDir dir;
  EXPECT_EQ(DetectByContent(dir.File("none.bmp")), fkNoFile);
  EXPECT_EQ(DetectByContent(dir.Path()), fkNoFile); // a folder is no file

  WriteBytes(dir.File("short.bmp"), {'B', 'M', 0, 0, 0, 0, 0});
  EXPECT_EQ(DetectByContent(dir.File("short.bmp")), fkUnknown);
  EXPECT_EQ(DetectErrorText(), "Read beyond end of file: " + dir.File("short.bmp"));

  // The next detection starts afresh.
  WriteBytes(dir.File("plain.txt"), Head("hello world"));
  EXPECT_EQ(DetectByContent(dir.File("plain.txt")), fkUnknown);
  EXPECT_EQ(DetectErrorText(), "");
}

TEST(Facade, OpenFailuresCarryTheirText) {
  TempDir dir;
  WriteBytes(dir.File("short.bmp"), {'B', 'M', 0});
  WriteBytes(dir.File("notes.txt"), Head("just some text"));

  struct Case {
    std::string name;
    TOpenMode mode;
    std::string text;
  } cases[] = {
      {"", omRead, "No file name"},
      {"", omCreate, "No file name"},
      {dir.File("missing.bmp"), omRead, "No file: " + dir.File("missing.bmp")},
      {dir.File("missing.bmp"), omReadWrite, "No file: " + dir.File("missing.bmp")},
      {dir.File("short.bmp"), omRead, "Read beyond end of file: " + dir.File("short.bmp")},
      {dir.File("notes.txt"), omRead, "Unknown file format: " + dir.File("notes.txt")},
      {dir.File("out.png"), omCreate, "Unknown file format: " + dir.File("out.png")},
  };
  for (const Case& c : cases) {
    TDataSet2 facade;
    EXPECT_FALSE(facade.Open(c.name, 3, 2, ctUnsigned8, 3, c.mode)) << c.name;
    EXPECT_EQ(facade.GetErrorText(), c.text) << c.name;
    EXPECT_EQ(facade.DataSet(), nullptr);
  }
  // Creating must not leave a file behind when no format takes the name.
  EXPECT_TRUE(test::ReadBytes(dir.File("out.png")).empty());
}

// Once a format's class has been created, its own failure text is the facade's.
TEST(Facade, DatasetFailureTextComesFromTheDataset) {
  TempDir dir;
  WriteBytes(dir.File("broken.bmp"), Head("BM not really a bitmap"));
  TDataSet2 reader;
  EXPECT_FALSE(reader.Open(dir.File("broken.bmp"), 0, 0, ctUnsigned8, 1, omRead));
  ASSERT_NE(reader.DataSet(), nullptr);
  EXPECT_EQ(reader.GetErrorText(), reader.DataSet()->FErrorText);
  EXPECT_NE(reader.GetErrorText(), "");

  TDataSet2 writer;
  EXPECT_FALSE(writer.Open(dir.File("out.bmp"), 3, 2, ctSigned16, 3, omCreate));
  EXPECT_EQ(writer.GetErrorText(),
            "Not supported cell type(must be byte type): SIGNED16BITINTEGER");

  TDataSet2 created;
  ASSERT_TRUE(created.Open(dir.File("new.bmp"), 3, 2, ctUnsigned8, 3, omCreate))
      << created.GetErrorText();
  EXPECT_EQ(created.GetCols(), 3u);
  EXPECT_EQ(created.GetRows(), 2u);
}

// The extensions offered for outputs (the window's save dialog) are those that create a colour
// output of their own row's format; the formats not offered cannot hold one.
TEST(FormatTable, OutputExtensionsCreateColourOutputs) {
  TempDir dir;
  std::set<std::string> offered;
  for (const TFormatRow* row : ColourOutputRows(FormatTable())) {
    for (const std::string& extension : row->ExtensionList()) {
      SCOPED_TRACE(std::string(row->Name) + " " + extension);
      EXPECT_EQ(extension.front(), '.');
      // Each its own name: the header formats keep their cells in "out<n>" without extension.
      const std::string name = dir.File("out" + std::to_string(offered.size()) + extension);
      EXPECT_EQ(DetectByExtension(name), row->Kind);
      {
        TDataSet2 out;
        ASSERT_TRUE(out.Open(name, 4, 3, ctUnsigned8, 3, omCreate)) << out.GetErrorText();
        EXPECT_TRUE(out.SetCell(3, 2, 2, 200.0f));
        EXPECT_TRUE(out.DataSet()->CompleteFile()) << out.GetErrorText();
      }
      TDataSet2 back;
      ASSERT_TRUE(back.Open(name, 0, 0, ctUnsigned8, 1, omRead)) << back.GetErrorText();
      EXPECT_EQ(back.GetKind(), row->Kind);
      EXPECT_EQ(back.GetCols(), 4u);
      EXPECT_EQ(back.GetRows(), 3u);
      offered.insert(extension);
    }
  }
  for (const char* extension :
       {".osd", ".ers", ".tif", ".tiff", ".bmp", ".jpg", ".jpeg", ".ecw", ".rsw"})
    EXPECT_EQ(offered.count(extension), 1u) << extension;
  // One band is all these hold.
  for (const char* name : {"out.dtm", "out.001", "out.veg", "N45E006.hgt"}) {
    TDataSet2 out;
    EXPECT_FALSE(out.Open(dir.File(name), 1201, 1201, ctSigned16, 3, omCreate)) << name;
  }
  // The save dialog's filters: one per row, in row order, each adding its first extension.
  const std::vector<TFileFilter> filters = OutputFileFilters(FormatTable());
  ASSERT_EQ(filters.size(), 7u);
  EXPECT_EQ(filters[2].Text, "TIFF files (*.tif *.tiff)");
  EXPECT_EQ(filters[2].Extension, ".tif");
  EXPECT_EQ(filters[4].Text, "JPEG files (*.jpg *.jpeg)");
}

// Every extension a row lists is detected as that row's, by the codes the row gives detection;
// every code is the letters of one of the extensions.
TEST(FormatTable, ExtensionsAndDetectionAgree) {
  std::set<std::string> seen;
  for (const TFormatRow& row : FormatTable()) {
    SCOPED_TRACE(row.Name);
    std::set<std::string> letters;
    for (const std::string& extension : row.ExtensionList()) {
      EXPECT_EQ(extension.front(), '.');
      EXPECT_EQ(extension.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
      EXPECT_TRUE(seen.insert(extension).second) << extension << " in two rows";
      EXPECT_EQ(DetectByExtension("x" + extension), row.Kind) << extension;
      EXPECT_EQ(DetectByExtension("X" + UpperCase(extension)), row.Kind) << extension;
      letters.insert(UpperCase(extension.substr(1)));
    }
    for (const char* code : {row.ExtensionCode, row.OtherExtensionCode})
      if (code) {
        EXPECT_EQ(letters.count(code), 1u) << code;
      }
    EXPECT_EQ(row.ExtensionList().empty(), row.ExtensionCode == nullptr);
  }
}

// A new image of every cell type and band count a row says it can create is created, and reads
// back as such; any other request is refused or gives cells of a type the row names (a DTM
// stores every height as a float). The rows that create nothing are the raw kinds, read through
// an ".osd" header; a new image named as one of them is an OSD image.
TEST(FormatTable, NewImagesAreWhatTheRowSays) {
  for (const TFormatRow& row : FormatTable()) {
    SCOPED_TRACE(row.Name);
    // GDAL, the reader of last resort, only reads; the other rows that create nothing are raw
    // kinds read through the OSD class.
    if (row.Kind == FormatTable().LastResortKind) continue;
    if (!row.Creates.Possible()) {
      EXPECT_EQ(FormatTable().Serving(fkOSD)->Create, row.Create);
      continue;
    }
    TempDir dir;
    // An SRTM tile has a tile's name and size.
    const bool tile = row.Kind == fkHGT;
    const std::string name = dir.File(tile ? "N45E006.hgt" : "new" + row.ExtensionList().front());
    const uint32_t side = tile ? 1201 : 5;
    // The cell types images are read with, and so the ones a run asks an output for.
    for (uint8_t type = ctOneBit; type <= ctFloat32; ++type) {
      for (uint32_t bands = 1; bands <= 4; ++bands) {
        SCOPED_TRACE(std::string(CellTypeName(type)) + " x " + std::to_string(bands));
        const bool allowed = row.Creates.Allows(type, bands);
        {
          TDataSet2 out;
          const bool created = out.Open(name, side, side, type, bands, omCreate);
          EXPECT_TRUE(created || !allowed) << out.GetErrorText();
          if (!created) continue;
          EXPECT_TRUE(row.Creates.Allows(out.GetCellType(), out.GetBands()));
          if (allowed) {
            EXPECT_EQ(out.GetCellType(), type);
          }
          EXPECT_EQ(out.GetBands(), bands);
          // Every cell alike, so that a JPEG keeps it exactly.
          for (uint32_t band = 0; band < bands; ++band)
            for (uint32_t r = 0; r < side; ++r)
              for (uint32_t c = 0; c < side; ++c)
                ASSERT_TRUE(out.SetCell(c, r, band, 7.0f));
          EXPECT_TRUE(out.DataSet()->CompleteFile()) << out.GetErrorText();
        }
        if (!allowed) continue;
        TDataSet2 back;
        ASSERT_TRUE(back.Open(name, 0, 0, ctUnsigned8, 1, omRead)) << back.GetErrorText();
        EXPECT_EQ(back.GetKind(), row.Kind);
        EXPECT_EQ(back.GetCellType(), type);
        EXPECT_EQ(back.GetBands(), bands);
        float value = 0.0f;
        EXPECT_TRUE(back.GetCell(1, 2, bands - 1, value));
        EXPECT_EQ(value, 7.0f);
      }
    }
  }
}

// The files of an image, and of one this program creates: only those it writes, so that an
// output beside an input of the same name is refused only where it would replace one of its
// files.
TEST(FormatTable, FilesReadAndFilesWritten) {
  struct Case {
    const char* Name;
    int32_t Kind;
    std::vector<std::string> Read, Written;
  };
  const Case cases[] = {
      {"x.bmp", fkBMP, {"x.bmpw", "x.wld", "x.gcp"}, {"x.bmpw"}},
      {"x.jpg", fkJPG, {"x.jpgw", "x.jgw", "x.wld"}, {"x.jgw"}},
      {"x.jpeg", fkJPG, {"x.jpgw", "x.jgw", "x.jpegw", "x.wld"}, {"x.jgw"}},
      {"x.tiff", fkTIF, {"x.tifw", "x.tfw", "x.gcp", "x.wld"}, {"x.tifw", "x.tfw"}},
      {"x.wld", fkJPG, {"x.jpgw", "x.jgw", "x.wldw"}, {"x.jgw"}},
      {"x.ers", fkERS, {"x"}, {"x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> read{c.Name}, written{c.Name};
    read.insert(read.end(), c.Read.begin(), c.Read.end());
    written.insert(written.end(), c.Written.begin(), c.Written.end());
    EXPECT_EQ(DataSetFiles(c.Name, c.Kind), read);
    EXPECT_EQ(DataSetFiles(c.Name, c.Kind, true), written);
  }
}

TEST(FormatTable, OneRowPerKind) {
  std::set<int32_t> kinds;
  for (const TFormatRow& row : FormatTable()) {
    EXPECT_TRUE(kinds.insert(row.Kind).second) << row.Name;
    EXPECT_GE(row.Kind, 1) << row.Name;
  }
  for (int32_t kind = fkERS; kind <= fkBYT; ++kind)
    EXPECT_EQ(kinds.count(kind), 1u) << kind;
}

// The README's table of formats, as this table gives it: one line a row, in row order.
std::string Quoted(const std::string& Text) {
  return "`" + Text + "`";
}

std::string Joined(const std::vector<std::string>& Parts, const std::string& Between) {
  std::string Text;
  for (const std::string& Part : Parts)
    Text += (Text.empty() ? "" : Between) + Part;
  return Text.empty() ? "none" : Text;
}

std::string SignatureText(const TSignature& Signature) {
  if (Signature.Letters) return Quoted(std::string(Signature.Bytes));
  const bool Text = std::all_of(Signature.Bytes.begin(), Signature.Bytes.end(),
                                [](char Byte) { return Byte >= 'A' && Byte <= 'Z'; });
  if (Text) return Quoted(std::string(Signature.Bytes)) + " in this case";
  std::vector<std::string> Bytes;
  for (const char Byte : Signature.Bytes) {
    const char* const Digits = "0123456789ABCDEF";
    const auto Value = static_cast<uint8_t>(Byte);
    Bytes.push_back({Digits[Value >> 4], Digits[Value & 15]});
  }
  return Quoted(Joined(Bytes, " "));
}

std::string KnownBy(const TFormatRow& Row) {
  std::vector<std::string> Signatures, Ways;
  for (const TSignature& Signature : Row.Signatures)
    if (!Signature.Bytes.empty()) Signatures.push_back(SignatureText(Signature));
  if (Row.FitsByName) Ways.push_back("name and size");
  if (!Signatures.empty()) Ways.push_back("first bytes " + Joined(Signatures, " or "));
  if (Row.KnownByExtension) Ways.push_back("extension");
  if (Row.Kind == FormatTable().LastResortKind)
    Ways.push_back("GDAL, for a file no other row knows or a TIFF the TIFF row leaves to it");
  return Ways.empty() ? "not when opening" : Joined(Ways, ", else ");
}

// Cell types by GDAL's names.
std::string TypeName(uint8_t Type) {
  switch (Type) {
  case ctUnsigned8:
    return "Byte";
  case ctSigned8:
    return "Int8";
  case ctSigned16:
    return "Int16";
  case ctUnsigned16:
    return "UInt16";
  case ctSigned32:
    return "Int32";
  case ctFloat32:
    return "Float32";
  default:
    return CellTypeName(Type);
  }
}

std::string NewImage(const TCreation& Creates) {
  if (!Creates.Possible()) return "none";
  std::vector<std::string> Types, Counts;
  for (uint8_t Type = 0; Type < CellTypeCount; ++Type)
    if (Creates.CellTypes & CellTypeBit(Type)) Types.push_back(TypeName(Type));
  for (uint32_t Bands = 1; Bands < 31; ++Bands)
    if (Creates.BandCounts & BandCountBit(Bands)) Counts.push_back(std::to_string(Bands));
  const std::string Bands = Creates.BandCounts == AnyBandCount ? "any number of bands"
                            : Counts == std::vector<std::string>{"1"}
                                ? "1 band"
                                : Joined(Counts, " or ") + " bands";
  return Joined(Types, ", ") + "; " + Bands;
}

std::string SideFileText(TSideFileList List, const std::string& Image) {
  std::vector<std::string> Files, Shown;
  if (List) List(Image, Files);
  for (const std::string& File : Files)
    if (File != Image) Shown.push_back(Quoted(File));
  return Joined(Shown, ", ");
}

std::string ReadmeTable(const TFormatTable& Table) {
  std::string Text = "| format | extensions | known by | a new image | side files of `x.ext` "
                     "| side files a new `x.ext` writes |\n|---|---|---|---|---|---|\n";
  for (const TFormatRow& Row : Table) {
    std::vector<std::string> Extensions;
    for (const std::string& Extension : Row.ExtensionList())
      Extensions.push_back(Quoted(Extension));
    const std::string Image = "x" + (Extensions.empty() ? "" : Row.ExtensionList().front());
    const std::string Written =
        Row.Creates.Possible()
            ? SideFileText(Row.WrittenSideFiles ? Row.WrittenSideFiles : Row.SideFiles, Image)
            : "none";
    Text += "| " + std::string(Row.LongName) + " | " + Joined(Extensions, " ") + " | " +
            KnownBy(Row) + " | " + NewImage(Row.Creates) + " | " +
            SideFileText(Row.SideFiles, Image) + " | " + Written + " |\n";
  }
  return Text;
}

std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> List;
  for (size_t Start = 0; Start < Text.size();) {
    const size_t End = std::min(Text.find('\n', Start), Text.size());
    List.push_back(Text.substr(Start, End - Start));
    Start = End + 1;
  }
  return List;
}

// The README's table of formats is the one the format table gives, line for line, between its
// markers. When a row changes, the failure shows the lines that differ and the whole table to put
// there.
TEST(FormatTable, ReadmeListsEveryFormatAsTheTableDoes) {
  const std::string Readme = test::ReadText(std::string(BLENDRA_SOURCE_DIR) + "/README.md");
  const std::string Begin = "<!-- table of formats -->\n", End = "<!-- end of the table -->";
  const size_t From = Readme.find(Begin);
  ASSERT_NE(From, std::string::npos) << "README.md has no line " << Begin;
  const size_t To = Readme.find(End, From);
  ASSERT_NE(To, std::string::npos) << "README.md has no line " << End;
  const std::string Found = Readme.substr(From + Begin.size(), To - From - Begin.size());
  const std::string Expected = ReadmeTable(FormatTable());
  if (Found == Expected) return;

  const std::vector<std::string> Old = Lines(Found), New = Lines(Expected);
  std::string Diff;
  for (size_t I = 0; I < std::max(Old.size(), New.size()); ++I) {
    const std::string A = I < Old.size() ? Old[I] : "", B = I < New.size() ? New[I] : "";
    if (A == B) continue;
    Diff += "line " + std::to_string(I + 1) + "\n- " + A + "\n+ " + B + "\n";
  }
  ADD_FAILURE() << "README.md's table of formats is not the format table's (- README, + table):\n"
                << Diff << "\nThe table, to put between the markers:\n"
                << Expected;
}

} // namespace
} // namespace blendra
