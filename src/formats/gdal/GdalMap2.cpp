#include "formats/gdal/GdalMap2.h"

#include "formats/gdal/GdalLibrary.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <system_error>
#include <tuple>

#include <charconv>

#include "dataset/GeoVocabulary.h"
#include "dataset/TextUtils.h"
#include "platform/FileIo.h"

namespace blendra {

namespace {

// GDAL's messages on this thread while it lives: the last failure's text is kept (in one line),
// nothing is printed. GDAL keeps a stack of handlers per thread.
class TGdalMessages {
public:
  explicit TGdalMessages(const TGdalLibrary& Gdal) : FGdal(Gdal) {
    FGdal.CPLPushErrorHandlerEx(&TGdalMessages::Take, this);
  }
  ~TGdalMessages() { FGdal.CPLPopErrorHandler(); }
  TGdalMessages(const TGdalMessages&) = delete;
  TGdalMessages& operator=(const TGdalMessages&) = delete;

  // The last failure, or Otherwise when GDAL gave none.
  std::string Text(const std::string& Otherwise) const { return FText.empty() ? Otherwise : FText; }

private:
  static void CPL_STDCALL Take(CPLErr Class, CPLErrorNum, const char* Message);

  const TGdalLibrary& FGdal;
  std::string FText;
};

void CPL_STDCALL TGdalMessages::Take(CPLErr Class, CPLErrorNum, const char* Message) {
  std::string Failure;
  const TGdalLibrary* Library = Gdal(Failure);
  auto* Self =
      Library ? static_cast<TGdalMessages*>(Library->CPLGetErrorHandlerUserData()) : nullptr;
  if (!Self || Class < CE_Failure) return;
  std::string Text = Message ? Message : "";
  for (char& C : Text)
    if (C == '\n' || C == '\r') C = ' ';
  Self->FText = Text;
}

// The cell types of GDAL's data types; ctUnknown for those without one. Unsigned 32-bit cells
// have no integer type of their own here and are held as doubles, which keep every value.
uint8_t CellTypeOf(GDALDataType Type, bool SignedBytes) {
  switch (Type) {
  case GDT_Byte:
    return SignedBytes ? ctSigned8 : ctUnsigned8;
  case GDT_UInt16:
    return ctUnsigned16;
  case GDT_Int16:
    return ctSigned16;
  case GDT_UInt32:
    return ctFloat64;
  case GDT_Int32:
    return ctSigned32;
  case GDT_Float32:
    return ctFloat32;
  case GDT_Float64:
    return ctFloat64;
  default:
    return ctUnknown;
  }
}

// "EPSG:n" for a coordinate system GDAL identifies by an EPSG code, else "Unknown".
std::string ProjectionName(const TGdalLibrary& G, OGRSpatialReferenceH System) {
  if (!System) return "Unknown";
  const std::unique_ptr<void, decltype(G.OSRDestroySpatialReference)> Copy(
      G.OSRClone(System), G.OSRDestroySpatialReference);
  if (!Copy) return "Unknown";
  const auto Code = [&G, &Copy]() -> uint16_t {
    const char* Authority = G.OSRGetAuthorityName(Copy.get(), nullptr);
    const char* Text = G.OSRGetAuthorityCode(Copy.get(), nullptr);
    if (!Authority || !Text || !EQUAL(Authority, "EPSG")) return NoEpsgCode;
    const std::string_view Digits(Text);
    unsigned Value = 0;
    const auto [End, Error] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), Value);
    if (Error != std::errc() || End != Digits.data() + Digits.size() || Value == 0 || Value > 32766)
      return NoEpsgCode;
    return static_cast<uint16_t>(Value);
  };
  uint16_t Found = Code();
  if (Found == NoEpsgCode && G.OSRAutoIdentifyEPSG(Copy.get()) == OGRERR_NONE) Found = Code();
  return Found == NoEpsgCode ? std::string("Unknown") : EpsgProjectionName(Found);
}

// Rows of blocks decoded once for every dataset of the process that reads the same file: the
// workers of a run each read through a GDAL dataset of their own, and each would otherwise decode
// every tile of a tiled, compressed image again. A row of blocks is read by the first dataset
// that needs it, through its own GDAL dataset, while the others wait for it; a few rows are kept,
// the least recently used given up first. The file is known by its name, size and modification
// time, so that a file replaced meanwhile is read afresh.
struct TBlockRowKey {
  std::string File;
  int64_t Size = 0;
  int64_t Modified = 0;
  int Band = 0;
  uint32_t BlockRow = 0;
  bool operator==(const TBlockRowKey& Other) const {
    return std::tie(File, Size, Modified, Band, BlockRow) ==
           std::tie(Other.File, Other.Size, Other.Modified, Other.Band, Other.BlockRow);
  }
};

// A row of blocks is read in pieces of whole blocks side by side, each by the first dataset that
// claims it: a dataset reading a line ahead of the row claims one piece of the next row and
// decodes it, so the decoding is spread over the workers and over the lines, and no worker holds
// the others up for a whole row. A dataset that needs the row reads the pieces nobody has claimed
// and waits for the rest.
struct TBlockRow {
  std::mutex Lock;
  std::condition_variable Changed;
  bool Started = false; // Cells and the counts are set
  size_t Pieces = 0;
  size_t NextPiece = 0;       // the pieces before it are claimed
  size_t Unread = 0;          // pieces not read yet
  std::string Failure;        // GDAL's message when a piece could not be read
  std::vector<uint8_t> Cells; // as stored: GDAL's type of the band; pieces write apart

  // A piece nobody has claimed yet, now claimed by the caller, or -1.
  int64_t Claim(size_t Count, size_t Bytes) {
    std::lock_guard<std::mutex> Guard(Lock);
    if (!Started) {
      Cells.resize(Bytes);
      Pieces = Count;
      Unread = Count;
      Started = true;
    }
    if (NextPiece >= Pieces) return -1;
    return static_cast<int64_t>(NextPiece++);
  }
  void Finish(std::string PieceFailure) {
    std::lock_guard<std::mutex> Guard(Lock);
    --Unread;
    if (Failure.empty()) Failure = std::move(PieceFailure);
    if (Unread == 0) Changed.notify_all();
  }
  // Waits until every piece is read (all of them claimed before); GDAL's text if one failed.
  std::string WaitRead() {
    std::unique_lock<std::mutex> Guard(Lock);
    Changed.wait(Guard, [this] { return Unread == 0; });
    return Failure;
  }
};

class TBlockRowCache {
public:
  std::shared_ptr<TBlockRow> Get(const TBlockRowKey& Key) {
    std::lock_guard<std::mutex> Guard(FLock);
    for (auto It = FRows.begin(); It != FRows.end(); ++It) {
      if (It->first == Key) {
        FRows.splice(FRows.begin(), FRows, It);
        return It->second;
      }
    }
    auto Row = std::make_shared<TBlockRow>();
    // The memory of a row given up is used again: fresh pages cost more than decoding.
    if (!FSpare.empty()) {
      Row->Cells = std::move(FSpare.back());
      FSpare.pop_back();
    }
    FRows.emplace_front(Key, Row);
    if (FRows.size() > MaxRows) {
      if (FRows.back().second.use_count() == 1 && FSpare.size() < MaxRows)
        FSpare.push_back(std::move(FRows.back().second->Cells));
      FRows.pop_back();
    }
    return Row;
  }

private:
  static constexpr size_t MaxRows = 12;
  std::vector<std::vector<uint8_t>> FSpare;
  std::mutex FLock;
  std::list<std::pair<TBlockRowKey, std::shared_ptr<TBlockRow>>> FRows;
};

TBlockRowCache& SharedBlockRows() {
  static TBlockRowCache Cache;
  return Cache;
}

// The most bytes a row of blocks may take to be shared; wider rows are read by line.
constexpr uint64_t MaxBlockRowBytes = uint64_t{64} << 20;
// The fewest columns in a piece of a row of blocks read at once (whole blocks are read).
constexpr uint32_t PieceMinCols = 1024;

} // namespace

// The GDAL side of a dataset: the GDAL dataset, and for each band of ours the GDAL band it is
// read from, with the values of the colour table's entries where the band reads through one.
struct TGdalMap2::TGdal {
  const TGdalLibrary* Api = nullptr; // set while a GDAL dataset is open
  GDALDatasetH DataSet = nullptr;
  struct TBand {
    GDALRasterBandH Source = nullptr;
    std::vector<float> Entries; // empty: the cells themselves
    uint32_t LastRow = ~0u;     // the line of this band read last, for reading ahead
  };
  std::vector<TBand> Bands;
  bool SignedBytes = false;
  // Every band's cells in each block (pixel interleaving): a block GDAL cannot read fails for all
  // of them.
  bool Interleaved = false;
  int BlockRows = 1;
  // The rows of blocks (or single lines) that GDAL could not read, by band (0 for all bands of an
  // interleaved image) and first line, with GDAL's text: they are not read again, as GDAL would
  // decode the whole block again each time to fail the same way.
  std::map<std::pair<int, uint32_t>, std::string> Failed;
  // The file as the rows of blocks shared between datasets know it.
  int64_t Size = 0, Modified = 0;
};

TGdalMap2::TGdalMap2() : FGdal(std::make_unique<TGdal>()) {
  SetProjection("Unknown");
}

TGdalMap2::~TGdalMap2() {
  CloseGdal();
}

void TGdalMap2::CloseGdal() {
  if (FGdal->DataSet) {
    TGdalMessages Quiet(*FGdal->Api);
    FGdal->Api->GDALClose(FGdal->DataSet);
    FGdal->DataSet = nullptr;
  }
  FGdal->Bands.clear();
  FGdal->Failed.clear();
  FLines.clear();
  FNextLine = 0;
}

bool TGdalMap2::Refuse(const std::string& Text) {
  CloseGdal();
  FNrOfCellsPerLine = FNrOfLines = FNrOfBands = 0;
  FErrorCode = ecOwnError;
  FErrorText = WithFileName(Text, FFileName);
  return false;
}

void TGdalMap2::BeginOpen(const std::string& FileName, TOpenMode Mode) {
  CloseGdal();
  TDataSetRoot2::BeginOpen(FileName, Mode);
  FMode = Mode;
  FNrOfCellsPerLine = FNrOfLines = FNrOfBands = 0;
  FNrOfCells = 0;
  FCellType = ctUnknown;
  FDriverName.clear();
  FReadFailure.clear();
  FRegCellX = FRegCellY = 0.0;
  FEastings = FNorthings = 0.0;
  FCellSizeX = FCellSizeY = 1.0;
  SetProjection("Unknown");
  SetDatum("RAW");
  SetSpheroid("RAW");
}

void TGdalMap2::EndFailedOpen() {
  CloseGdal();
  FNrOfCellsPerLine = FNrOfLines = FNrOfBands = 0;
  TDataSetRoot2::EndFailedOpen();
}

bool TGdalMap2::CreateNew(const std::string&, uint32_t, uint32_t, uint8_t, uint32_t) {
  return Refuse("Files read through GDAL cannot be written");
}

bool TGdalMap2::OpenExisting(const std::string&, TOpenMode Mode) {
  if (Mode != omRead) return Refuse("Files read through GDAL cannot be written");
  // A folder, FIFO or device is no image: GDAL could wait on it forever.
  if (!IsRegularFile(FFileName)) {
    FErrorCode = ENODEV;
    FErrorText = "Not a regular file: " + FFileName;
    return false;
  }
  struct stat Info {};
  if (stat(FFileName.c_str(), &Info) == 0) {
    FGdal->Size = static_cast<int64_t>(Info.st_size);
    FGdal->Modified = static_cast<int64_t>(Info.st_mtim.tv_sec) * 1000000000 + Info.st_mtim.tv_nsec;
  }
  std::string Unloaded;
  FGdal->Api = Gdal(Unloaded);
  if (!FGdal->Api) return Refuse(Unloaded);
  const TGdalLibrary& G = *FGdal->Api;
  TGdalMessages Messages(G);
  FGdal->DataSet =
      G.GDALOpenEx(FFileName.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR,
                   nullptr, nullptr, nullptr);
  if (!FGdal->DataSet) return Refuse(Messages.Text("GDAL cannot read the file"));
  const GDALDatasetH Data = FGdal->DataSet;
  if (GDALDriverH Driver = G.GDALGetDatasetDriver(Data))
    if (const char* Name = G.GDALGetDescription(Driver)) FDriverName = Name;

  const int Cols = G.GDALGetRasterXSize(Data), Rows = G.GDALGetRasterYSize(Data),
            Count = G.GDALGetRasterCount(Data);
  if (Count <= 0) return Refuse("The file holds no raster bands GDAL reads");
  if (Count > MaxBands)
    return Refuse("The image has " + std::to_string(Count) + " bands, more than the " +
                  std::to_string(MaxBands) + " read here");
  if (Cols <= 0 || Rows <= 0)
    return Refuse("The image has " + std::to_string(Cols) + " columns and " + std::to_string(Rows) +
                  " rows");
  if (static_cast<uint32_t>(Cols) > MaxCols)
    return Refuse("The image has " + std::to_string(Cols) + " columns, more than the " +
                  std::to_string(MaxCols) + " read here");

  const GDALRasterBandH First = G.GDALGetRasterBand(Data, 1);
  if (!First) return Refuse(Messages.Text("GDAL cannot read the first band"));
  const char* PixelType = G.GDALGetMetadataItem(First, "PIXELTYPE", "IMAGE_STRUCTURE");
  FGdal->SignedBytes = PixelType && EQUAL(PixelType, "SIGNEDBYTE");
  const GDALDataType FirstType = G.GDALGetRasterDataType(First);
  FCellType = CellTypeOf(FirstType, FGdal->SignedBytes);
  if (FCellType == ctUnknown) {
    const char* TypeName = G.GDALGetDataTypeName(FirstType);
    return Refuse(std::string("Cells of GDAL's type ") + (TypeName ? TypeName : "Unknown") +
                  " are not supported");
  }

  // One band through a colour table of grey or RGB entries reads as its entries' values: one
  // band of their grey levels when every entry is grey, else red, green and blue.
  const GDALColorTableH Table =
      Count == 1 && G.GDALGetRasterColorInterpretation(First) == GCI_PaletteIndex
          ? G.GDALGetRasterColorTable(First)
          : nullptr;
  const GDALPaletteInterp Kind = Table ? G.GDALGetPaletteInterpretation(Table) : GPI_RGB;
  if (Table && (Kind == GPI_RGB || Kind == GPI_Gray)) {
    std::vector<float> Red, Green, Blue;
    bool Grey = true;
    for (int I = 0; I < G.GDALGetColorEntryCount(Table); ++I) {
      const GDALColorEntry* Entry = G.GDALGetColorEntry(Table, I);
      const short R = Entry ? Entry->c1 : 0;
      const short G = Kind == GPI_Gray ? R : Entry ? Entry->c2 : 0;
      const short B = Kind == GPI_Gray ? R : Entry ? Entry->c3 : 0;
      Grey = Grey && R == G && G == B;
      Red.push_back(R);
      Green.push_back(G);
      Blue.push_back(B);
    }
    FCellType = ctUnsigned8;
    FGdal->SignedBytes = false;
    FGdal->Bands.push_back({First, Red});
    if (!Grey) {
      FGdal->Bands.push_back({First, Green});
      FGdal->Bands.push_back({First, Blue});
    }
  } else {
    for (int B = 1; B <= Count; ++B) {
      const GDALRasterBandH Band = G.GDALGetRasterBand(Data, B);
      if (!Band) return Refuse(Messages.Text("GDAL cannot read band " + std::to_string(B)));
      FGdal->Bands.push_back({Band, {}});
    }
  }

  // GDAL decodes a block whole (with every band of a pixel-interleaved image) to give any cell of
  // it: a block larger than can reasonably be held is refused rather than decoded for each read.
  int BlockCols = 0, BlockRows = 0;
  G.GDALGetBlockSize(First, &BlockCols, &BlockRows);
  const char* Interleave = G.GDALGetMetadataItem(Data, "INTERLEAVE", "IMAGE_STRUCTURE");
  FGdal->Interleaved = Count > 1 && Interleave && EQUAL(Interleave, "PIXEL");
  FGdal->BlockRows = BlockRows > 0 ? BlockRows : 1;
  const uint64_t BlockBytes = uint64_t(BlockCols > 0 ? BlockCols : 1) * uint64_t(FGdal->BlockRows) *
                              uint64_t(G.GDALGetDataTypeSizeBytes(FirstType)) *
                              uint64_t(FGdal->Interleaved ? Count : 1);
  if (BlockBytes > MaxBlockBytes)
    return Refuse("A block of the image is " + std::to_string(BlockBytes) +
                  " bytes when decoded (" + std::to_string(BlockCols) + " x " +
                  std::to_string(BlockRows) + " cells" +
                  (FGdal->Interleaved ? " of " + std::to_string(Count) + " bands" : std::string()) +
                  "), more than the " + std::to_string(MaxBlockBytes >> 20) + " MiB read here");

  FNrOfCellsPerLine = static_cast<uint32_t>(Cols);
  FNrOfLines = static_cast<uint32_t>(Rows);
  FNrOfBands = static_cast<uint32_t>(FGdal->Bands.size());
  FNrOfCells = int64_t{Cols} * Rows;
  if (!ReadGeoreferencing()) return false;
  FLines.resize(4);
  FErrorCode = ecNone;
  FErrorText.clear();
  return true;
}

// Cell (0, 0)'s centre is the geotransform's origin, the corner of that cell, plus half a cell.
// Only grids whose columns run east and lines south are placed; a file without a geotransform
// keeps the defaults (cell (0, 0) at 0, 0, cells of 1).
bool TGdalMap2::ReadGeoreferencing() {
  const TGdalLibrary& G = *FGdal->Api;
  double T[6] = {0, 1, 0, 0, 0, 1};
  TGdalMessages Quiet(G);
  if (G.GDALGetGeoTransform(FGdal->DataSet, T) == CE_None) {
    for (const double Term : T)
      if (!std::isfinite(Term)) return Refuse("The geotransform holds a number that is not finite");
    if (T[2] != 0.0 || T[4] != 0.0)
      return Refuse("The geotransform is rotated or sheared (row and column terms " +
                    FormatGeneral(T[2]) + " and " + FormatGeneral(T[4]) +
                    "), which cannot be placed on a north-up grid");
    if (!(T[1] > 0.0) || !(T[5] < 0.0))
      return Refuse("The geotransform's cells are " + FormatGeneral(T[1]) + " by " +
                    FormatGeneral(T[5]) +
                    ": only columns running east and lines running south are placed");
    FCellSizeX = T[1];
    FCellSizeY = -T[5];
    FEastings = T[0] + T[1] / 2;
    FNorthings = T[3] + T[5] / 2;
    // Finite terms may still put the first or the last cell's centre past the largest number.
    if (!CentresAreFinite(FEastings, FNorthings, FCellSizeX, FCellSizeY, FNrOfCellsPerLine,
                          FNrOfLines))
      return Refuse("The geotransform places cells beyond the range of numbers");
  }
  SetProjection(ProjectionName(G, G.GDALGetSpatialRef(FGdal->DataSet)));
  return true;
}

bool TGdalMap2::SeekLine(uint32_t, uint32_t) {
  return false;
}

bool TGdalMap2::ReadRow(uint32_t Row, uint32_t Band, float* Values) {
  if (!FGdal->DataSet || Row >= FNrOfLines || FNrOfBands == 0) return false;
  if (Band >= FNrOfBands) Band = FNrOfBands - 1;
  const TGdalLibrary& G = *FGdal->Api;
  const TGdal::TBand& Source = FGdal->Bands[Band];
  const int Cols = static_cast<int>(FNrOfCellsPerLine);
  std::string Failure;
  int BlockCols = 0, BlockRows = 0;
  G.GDALGetBlockSize(Source.Source, &BlockCols, &BlockRows);
  const GDALDataType Stored = G.GDALGetRasterDataType(Source.Source);
  const int CellBytes = G.GDALGetDataTypeSizeBytes(Stored);
  const int SourceBand = G.GDALGetBandNumber(Source.Source);
  const std::pair<int, uint32_t> FailedKey(FGdal->Interleaved ? 0 : SourceBand,
                                           Row / static_cast<uint32_t>(FGdal->BlockRows));
  const auto Known = FGdal->Failed.find(FailedKey);
  if (Known != FGdal->Failed.end()) {
    Failure = Known->second;
  } else if (BlockRows > 1 && CellBytes > 0 &&
             uint64_t(Cols) * uint64_t(BlockRows) * uint64_t(CellBytes) <= MaxBlockRowBytes) {
    // A row of blocks decoded once for every dataset of this file, in pieces of whole blocks
    // of at least PieceCols columns; while a band is read onwards, each line read decodes a
    // share of the next row's pieces, so that the next row is ready when it is reached.
    const uint32_t Height = static_cast<uint32_t>(BlockRows);
    const uint32_t BlockRow = Row / Height;
    const uint32_t BlockRowCount = (FNrOfLines - 1) / Height + 1;
    const uint32_t Width = BlockCols > 0 && BlockCols < Cols ? static_cast<uint32_t>(BlockCols)
                                                             : static_cast<uint32_t>(Cols);
    const uint32_t PieceCols = ((PieceMinCols - 1) / Width + 1) * Width;
    const size_t Pieces = (static_cast<uint32_t>(Cols) - 1) / PieceCols + 1;
    const auto Lines = [&](uint32_t Index) {
      const uint32_t First = Index * Height;
      return FNrOfLines - First < Height ? FNrOfLines - First : Height;
    };
    // Claims and reads up to Most pieces of row Index; false when none was left to claim.
    const auto ReadPieces = [&](TBlockRow& Shared, uint32_t Index, size_t Most) {
      const uint32_t First = Index * Height, Rows = Lines(Index);
      for (size_t Done = 0; Done < Most; ++Done) {
        const int64_t Piece = Shared.Claim(Pieces, size_t(Cols) * Rows * size_t(CellBytes));
        if (Piece < 0) return false;
        const uint32_t Left = static_cast<uint32_t>(Piece) * PieceCols;
        const uint32_t Count = std::min<uint32_t>(PieceCols, static_cast<uint32_t>(Cols) - Left);
        TGdalMessages Messages(G);
        std::string PieceFailure;
        if (G.GDALRasterIOEx(Source.Source, GF_Read, static_cast<int>(Left),
                             static_cast<int>(First), static_cast<int>(Count),
                             static_cast<int>(Rows),
                             Shared.Cells.data() + size_t(Left) * size_t(CellBytes),
                             static_cast<int>(Count), static_cast<int>(Rows), Stored, CellBytes,
                             GSpacing(Cols) * CellBytes, nullptr) != CE_None)
          PieceFailure = Messages.Text("GDAL cannot read lines " + std::to_string(First) + " to " +
                                       std::to_string(First + Rows - 1));
        Shared.Finish(std::move(PieceFailure));
      }
      return true;
    };
    const auto Key = [&](uint32_t Index) {
      return TBlockRowKey{FFileName, FGdal->Size, FGdal->Modified, SourceBand, Index};
    };
    const std::shared_ptr<TBlockRow> Shared = SharedBlockRows().Get(Key(BlockRow));
    ReadPieces(*Shared, BlockRow, Pieces);
    Failure = Shared->WaitRead();
    // Converted as RasterIO converts into floats.
    if (Failure.empty())
      G.GDALCopyWords(Shared->Cells.data() +
                          size_t(Row - BlockRow * Height) * size_t(Cols) * size_t(CellBytes),
                      Stored, CellBytes, Values, GDT_Float32, sizeof(float), Cols);
    // Only a band read onwards line by line (a run's workers) reads ahead; cells sampled here and
    // there do not.
    uint32_t& Last = FGdal->Bands[Band].LastRow;
    const bool Onwards = Last != ~0u && Row > Last && Row - Last <= Height;
    Last = Row;
    if (Failure.empty() && Onwards && BlockRow + 1 < BlockRowCount)
      ReadPieces(*SharedBlockRows().Get(Key(BlockRow + 1)), BlockRow + 1,
                 (Pieces - 1) / Height + 1);
  } else {
    TGdalMessages Messages(G);
    if (G.GDALRasterIOEx(Source.Source, GF_Read, 0, static_cast<int>(Row), Cols, 1, Values, Cols, 1,
                         GDT_Float32, 0, 0, nullptr) != CE_None)
      Failure = Messages.Text("GDAL cannot read line " + std::to_string(Row));
  }
  if (!Failure.empty()) {
    if (Known == FGdal->Failed.end()) {
      if (FGdal->Failed.size() >= 4096) FGdal->Failed.clear();
      FGdal->Failed.emplace(FailedKey, Failure);
    }
    FErrorCode = ecOwnError;
    FErrorText = WithFileName(Failure, FFileName);
    if (FReadFailure.empty()) FReadFailure = FErrorText;
    return false;
  }
  if (!Source.Entries.empty()) {
    const size_t Count = Source.Entries.size();
    for (int C = 0; C < Cols; ++C) {
      const float Index = Values[C];
      Values[C] = Index >= 0.0f && Index < static_cast<float>(Count)
                      ? Source.Entries[static_cast<size_t>(Index)]
                      : 0.0f;
    }
  } else if (FGdal->SignedBytes) {
    for (int C = 0; C < Cols; ++C)
      if (Values[C] >= 128.0f) Values[C] -= 256.0f;
  }
  return true;
}

const float* TGdalMap2::CachedLine(uint32_t Row, uint32_t Band) {
  for (const TCachedLine& Line : FLines)
    if (Line.Valid && Line.Row == Row && Line.Band == Band) return Line.Values.data();
  if (FLines.empty()) return nullptr;
  TCachedLine& Line = FLines[FNextLine];
  FNextLine = (FNextLine + 1) % FLines.size();
  Line.Values.resize(FNrOfCellsPerLine);
  Line.Valid = ReadRow(Row, Band, Line.Values.data());
  Line.Row = Row;
  Line.Band = Band;
  return Line.Valid ? Line.Values.data() : nullptr;
}

bool TGdalMap2::GetCell(uint32_t Col, uint32_t Row, uint32_t Band, float& Value) {
  if (Col >= FNrOfCellsPerLine || Row >= FNrOfLines || FNrOfBands == 0) return false;
  if (Band >= FNrOfBands) Band = FNrOfBands - 1;
  const float* Line = CachedLine(Row, Band);
  if (!Line) return false;
  Value = Line[Col];
  return true;
}

bool TGdalMap2::GetRGB(uint32_t Col, uint32_t Row, int32_t& RGB) {
  if (FCellType != ctUnsigned8 || FNrOfBands < 3) return false;
  float Red = 0, Green = 0, Blue = 0;
  if (!GetCell(Col, Row, 0, Red) || !GetCell(Col, Row, 1, Green) || !GetCell(Col, Row, 2, Blue))
    return false;
  RGB = static_cast<int32_t>(uint32_t(Red) | uint32_t(Green) << 8 | uint32_t(Blue) << 16);
  return true;
}

bool TGdalMap2::SetCell(uint32_t, uint32_t, uint32_t, float) {
  return false;
}

bool TGdalMap2::WriteRow(uint32_t, uint32_t, const float*) {
  return false;
}

bool TGdalMap2::SetRGB(uint32_t, uint32_t, int32_t) {
  return false;
}

void TGdalMap2::SetGeoInfo(const std::string&, const std::string&, double, double, double, double,
                           double, double, const std::string&) {
  FErrorCode = ecOwnError;
  FErrorText = "The georeferencing of a file read through GDAL cannot be changed: " + FFileName;
}

std::string TGdalMap2::GetReaderName() {
  return FDriverName.empty() ? std::string() : "GDAL's " + FDriverName + " driver";
}

void TGdalMap2::SideFiles(const std::string& ImageName, std::vector<std::string>& Files) {
  if (!IsRegularFile(ImageName)) return;
  std::string Unloaded;
  const TGdalLibrary* G = Gdal(Unloaded);
  if (!G) return;
  TGdalMessages Quiet(*G);
  const GDALDatasetH Data = G->GDALOpenEx(ImageName.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY,
                                          nullptr, nullptr, nullptr);
  if (!Data) return;
  char** List = G->GDALGetFileList(Data);
  for (char** Name = List; Name && *Name; ++Name)
    if (ImageName != *Name) Files.push_back(*Name);
  G->CSLDestroy(List);
  G->GDALClose(Data);
}

} // namespace blendra
