// Windows bitmap (".bmp") dataset: uncompressed 8-bit and 24-bit bitmaps are read in place through
// the file window; new files are 8-bit grey or 24-bit colour bitmaps. Georeferencing comes from a
// six-line world file ".bmpw" (or else ".wld") beside the image, control points from a ".gcp"
// file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataset/DataSetRoot2.h"
#include "dataset/GeoVocabulary.h"

namespace blendra {

// A logical palette as the system keeps it: version, entry count, then red, green, blue, flags.
// It always holds 256 entries so that any pixel byte indexes it safely; entries the file does not
// provide stay zero.
struct TBMPPalette {
  uint16_t Version = 0x300;
  uint16_t Count = 0;
  uint8_t Entries[256][4] = {};
};

class TBMPMap2 : public TDataSetRoot2 {
public:
  TBMPMap2();
  ~TBMPMap2() override;

  uint32_t GetBands() override { return FBands; }
  uint32_t GetRows() override { return FNrOfLines; }
  uint32_t GetCols() override { return FWidth; }
  uint8_t GetCellType() override { return ctUnsigned8; }
  bool GetMSBFirst() override { return false; }

  // Row 0 is the top row of the image, wherever the file stores it.
  bool SeekLine(uint32_t Row, uint32_t Band) override;
  bool GetCell(uint32_t Col, uint32_t Row, uint32_t Band, float& Value) override;
  bool SetCell(uint32_t Col, uint32_t Row, uint32_t Band, float Value) override;
  // The window's versions bound the column by FNrOfCellsPerLine, which holds the row stride
  // here; these bound it by the width so that a pixel never lies past its row.
  bool GetRGB(uint32_t Col, uint32_t Row, int32_t& RGB) override;
  // One access per line (a read window for files opened for reading, else the view): the same
  // values as GetCell and SetCell cell by cell.
  bool ReadRow(uint32_t Row, uint32_t Band, float* Values) override;
  bool WriteRow(uint32_t Row, uint32_t Band, const float* Values) override;
  bool WriteRowBands(uint32_t Row, const float* const* Bands) override;
  // Three-band files being created: a row is its stored bytes, blue, green and red, padding zeros.
  size_t PackedRowBytes() const override;
  void PackRowBands(const float* const* Bands, uint8_t* Out) const override;
  std::string WritePackedRows(uint32_t Row, uint32_t Count, const uint8_t* Packed) override;
  bool CompleteFile() override { return FlushRow(); } // the last rows, with any failure
  bool SetRGB(uint32_t Col, uint32_t Row, int32_t RGB) override;

  void SetGeoInfo(const std::string& Spheroid, const std::string& Datum, double CellSizeX,
                  double CellSizeY, double RegCellX, double RegCellY, double Eastings,
                  double Northings, const std::string& Projection) override;

  // The files beside a bitmap: its world files (".bmpw", ".wld") and its control points.
  static void SideFiles(const std::string& ImageName, std::vector<std::string>& Files);
  // Those a new bitmap writes: its ".bmpw".
  static void WrittenSideFiles(const std::string& ImageName, std::vector<std::string>& Files);

  // Widest bitmap this class reads or writes: the width is kept in 16 bits.
  static constexpr uint32_t MaxWidth = 0xFFFF;

  std::string FTypeText;                  // why the bitmap header was rejected
  std::unique_ptr<uint8_t[]> FFileHeader; // copy of the 14-byte file header
  std::unique_ptr<uint8_t[]> FInfoHeader; // copy of the bitmap header and its colour table
  uint32_t FInfoHeaderSize = 0;           // bytes held by FInfoHeader
  std::unique_ptr<TBMPPalette> FPalette;  // built from the colour table, or null
  bool FGreyPalette = false;              // the colour table is the 256-entry grey ramp
  uint8_t FHeaderKind = 0; // 1 = 40-byte uncompressed, 2 = RLE4, 3 = RLE8, 0 = other, 4 = 12-byte
  // From the bitmap header, or for a new bitmap.
  uint16_t FWidth = 0, FBitCount = 0, FColourCount = 0;
  uint32_t FImageSize = 0, FColourTableSize = 0;
  uint16_t FBands = 0;
  // Bytes per stored pixel: 1 for 8-bit, 3 for 24-bit. FNrOfBands holds the bands offered
  // (FBands), so that the window's resampling reads clamp bands as GetCell does: an 8-bit
  // bitmap with a colour table offers three bands from one stored byte.
  uint32_t FBytesPerPixel = 0;
  int64_t FDataOffset = 0; // file offset of the first stored row
  bool FTopDown = false;   // rows stored top row first (negative height)

protected:
  void BeginOpen(const std::string& FileName, TOpenMode Mode) override;
  void ListSideFiles(const std::string& FileName, std::vector<std::string>& Files) const override {
    SideFiles(FileName, Files);
  }
  // Bitmaps are read or created whole, never changed in place.
  bool OpenExisting(const std::string& FileName, TOpenMode Mode) override;
  bool CreateNew(const std::string& FileName, uint32_t Cols, uint32_t Rows, uint8_t CellType,
                 uint32_t Bands) override;
  void EndFailedOpen() override;

private:
  bool CheckSignature();
  bool ReadBitmapHeader();
  void BuildPalette();
  bool IsGreyPalette() const;
  bool WriteHeaders();
  void FreeHeaders();
  void ClearGeometry();
  // Lines written whole go through a buffer and reach the file with one write, not through the
  // view, so that writing a large bitmap neither faults the view page by page nor keeps its pages
  // resident: one stored row (without its padding) written band by band, or up to
  // kBufferedBytes of whole stored rows whose bands were written at once, in order. Every other
  // access flushes the buffer first.
  bool FlushRow();
  // The place of a whole stored row Row in the buffer, which takes it after the row before it or
  // is written out first; null when the row cannot be written.
  uint8_t* BufferedRow(uint32_t Row);
  // Files opened for reading: whole lines come from a window of up to kWindowBytes of consecutive
  // rows read with one call, so that lines read onwards neither fault the view page by page nor
  // keep its pages; null when the rows cannot be read (the caller then goes cell by cell). A
  // reader that goes on past a window's end gets a whole window next; one that skips rows (a
  // worker that takes every other block of lines) gets as many rows as it used of the last
  // window, so that the rows it skips are not read for nothing.
  const uint8_t* WindowRow(uint32_t Row);
  static constexpr size_t kWindowBytes = 256 << 10;
  std::vector<uint8_t> FWindow;
  uint32_t FWindowFirst = 0, FWindowRows = 0; // the rows it holds, from FWindowFirst on
  uint32_t FWindowUsed = 0;                   // its rows up to the last one read
  int64_t FWindowOffset = 0;                  // where its first byte lies in the file
  int64_t StoredRowOffset(uint32_t Row) const;
  static constexpr size_t kBufferedBytes = 1 << 20;
  std::vector<uint8_t> FRowBuffer;
  int64_t FBufferedRow = -1;   // the buffer's last row (-1: none)
  bool FBufferedWhole = false; // it holds FBufferedCount whole stored rows up to FBufferedRow
  size_t FBufferedCount = 0;
  // Created files: per row, whether it was written or reached through the view; a row that was
  // not still holds the zeros the file was created with and need not be read before a write.
  // Each element is one row's: threads writing rows of their own set theirs.
  std::vector<uint8_t> FRowsReached;

  // From the world file with Extension (".bmpw" or ".wld") beside the image.
  bool ReadGeoreferencing(const char* Extension);
  void WriteGeoreferencing(); // into the world file
  bool Reject(const std::string& Reason);
  // The stored byte of a pixel's band, with the row already positioned at FPointer.
  uint8_t* PixelByte(uint32_t Col, uint32_t Band) const {
    return FPointer + static_cast<size_t>(Col) * FBytesPerPixel +
           (FBytesPerPixel == 3 ? 2 - Band : 0);
  }
};

} // namespace blendra
