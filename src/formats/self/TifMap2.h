// TIFF dataset: uncompressed strip images of 8 or 16 bits per sample (unsigned, or signed with 16
// bits), in either byte order, chunky or planar, grey or RGB, are read in place through the file
// window; strips never written (offset or byte count 0) read as zeros, and every other strip must
// lie whole in the file with the rows read from it, or the file is refused at open. New files are
// one-strip little-endian TIFFs (BigTIFFs past 4 GiB) with GeoTIFF tags (pixel scale, tie point, a
// key directory naming the coordinate system by its EPSG code where one is known, and none
// otherwise) and a ".tfw" world file beside them. Georeferencing is read from a world file (".tifw"
// before ".tfw") or, without one, from the GeoTIFF tie point and pixel scale, or without either
// from a ".wld"; the coordinate system from the keys (its code becomes the projection name
// "EPSG:n"); control points come from a ".gcp" file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dataset/DataSetRoot2.h"

namespace blendra {

struct TTifEntry;

class TTifMap2 : public TDataSetRoot2 {
public:
  TTifMap2();
  ~TTifMap2() override;

  uint32_t GetBands() override { return FSamplesPerPixel; }
  uint32_t GetRows() override { return FImageLength; }
  uint32_t GetCols() override { return FImageWidth; }
  uint8_t GetCellType() override;
  bool GetMSBFirst() override { return IsMSBFirst(); }

  bool SeekLine(uint32_t Row, uint32_t Band) override;
  bool GetCell(uint32_t Col, uint32_t Row, uint32_t Band, float& Value) override;
  bool SetCell(uint32_t Col, uint32_t Row, uint32_t Band, float Value) override;
  // One access per stored line: the same values as GetCell and SetCell cell by cell.
  bool ReadRow(uint32_t Row, uint32_t Band, float* Values) override;
  bool WriteRow(uint32_t Row, uint32_t Band, const float* Values) override;
  // Chunky 8-bit files being written: a row is its stored bytes, the bands of each pixel in turn.
  size_t PackedRowBytes() const override;
  void PackRowBands(const float* const* Bands, uint8_t* Out) const override;
  std::string WritePackedRows(uint32_t Row, uint32_t Count, const uint8_t* Packed) override;
  // Pixels are three bytes only in a chunky 8-bit RGB file; the window's versions assume a
  // plain grid, which a TIFF need not be.
  bool GetRGB(uint32_t Col, uint32_t Row, int32_t& RGB) override;
  bool SetRGB(uint32_t Col, uint32_t Row, int32_t RGB) override;

  void SetGeoInfo(const std::string& Spheroid, const std::string& Datum, double CellSizeX,
                  double CellSizeY, double RegCellX, double RegCellY, double Eastings,
                  double Northings, const std::string& Projection) override;
  // With the rotation terms of the world file.
  void CellToWorld(double Col, double Row, double& X, double& Y) override {
    CellToWorldRotated(Col, Row, X, Y);
  }
  void WorldToCell(double X, double Y, double& Col, double& Row) override {
    WorldToCellRotated(X, Y, Col, Row);
  }

  // The files beside a TIFF: its two world files, its control points and the ".wld".
  static void SideFiles(const std::string& ImageName, std::vector<std::string>& Files);
  // Those a new TIFF writes: its ".tfw", and its ".tifw" where one is already there.
  static void WrittenSideFiles(const std::string& ImageName, std::vector<std::string>& Files);

  // Bytes before the pixels of a created file, of unsigned cells and of signed ones.
  static constexpr uint32_t HeaderSize = 348;
  static constexpr uint32_t SignedHeaderSize = 368;
  // The same of a created BigTIFF, the form of a file past 4 GiB.
  static constexpr uint32_t BigHeaderSize = 472;
  static constexpr uint32_t SignedBigHeaderSize = 492;

  std::vector<uint8_t> FHeaderBlock; // the header of a created file
  // A created file is a BigTIFF (version 43, 64-bit offsets): its pixels pass 4 GiB.
  bool FBigTiff = false;
  uint32_t FIFDOffset = 0;
  uint16_t FEntryCount = 0;
  std::vector<uint32_t> FStripOffsets;
  // The byte count of every strip (tag 279), empty when the file has no table of one count a
  // strip inside it.
  std::vector<uint32_t> FStripByteCounts;
  int32_t FTiffError = 0;
  uint32_t FImageWidth = 0;
  uint32_t FImageLength = 0;
  uint16_t FBitsPerSample[3] = {1, 0, 0};
  uint16_t FCompression = 1;
  uint16_t FPhotometric = 0;
  uint16_t FPlanarConfig = 0;
  uint32_t FRowsPerStrip = 0;
  uint16_t FSamplesPerPixel = 1;
  // The count of the strip offsets, kept whole: a large image of one row per strip has more
  // than 65535 of them.
  uint32_t FStripCount = 0;
  uint16_t FStripOffsetsType = 0;
  uint32_t FStripOffsetsPos = 0;
  // Tag 279, the byte count of every strip: its field type, count and the file position of its
  // values (0 count: no such tag).
  uint16_t FByteCountsType = 0;
  uint32_t FByteCountsCount = 0;
  uint32_t FByteCountsPos = 0;
  uint16_t FSampleFormat = 1; // tag 339: 1 unsigned integers, 2 signed ones
  bool FTiled = false;        // tile tags instead of strips
  // The first GeoTIFF tie point (raster I, J, K, model X, Y, Z) and the raster type key.
  bool FHasTiePoint = false;
  double FTiePoint[6] = {};
  uint16_t FRasterType = 1; // 1 pixel-is-area, 2 pixel-is-point
  // The EPSG code of the coordinate system the GeoTIFF keys name (projected, or geographic in a
  // geographic model); 0 when they name none.
  uint16_t FEpsgCode = 0;

protected:
  void BeginOpen(const std::string& FileName, TOpenMode Mode) override;
  void ListSideFiles(const std::string& FileName, std::vector<std::string>& Files) const override {
    SideFiles(FileName, Files);
  }
  bool OpenExisting(const std::string& FileName, TOpenMode Mode) override;
  bool CreateNew(const std::string& FileName, uint32_t Cols, uint32_t Rows, uint8_t CellType,
                 uint32_t Bands) override;
  void EndFailedOpen() override;
  // Reads the description of an existing file and closes it again.
  bool Describe(const std::string& FileName) override;

private:
  void ResetDescription();
  // The directory (TifDirectoryRead.cpp).
  enum class TEntryOutcome { Taken, Unreadable, Stop };
  bool CheckByteOrder();
  bool ParseIFD();
  bool ReadDirectoryHeader();
  bool ReadEntry(uint32_t Index, TTifEntry& Entry);
  const uint8_t* ValuesAt(uint32_t Offset, uint64_t Count);
  // What an entry tells: Unreadable for a tag that makes the file unreadable (the directory is
  // read on), Stop where reading ends at once.
  TEntryOutcome TakeEntry(const TTifEntry& E);
  TEntryOutcome Unreadable(int32_t TiffError);
  bool TakeBitsPerSample(const TTifEntry& E);
  TEntryOutcome TakeStripOffsets(const TTifEntry& E);
  void TakePixelScale(const TTifEntry& E);
  void TakeTiePoint(const TTifEntry& E);
  bool ReadStripOffsets();
  template <class F> bool ReadTable(uint32_t Pos, uint16_t Type, uint32_t Count, F Take);
  // The header of a created file (TifDirectoryWrite.cpp).
  void BuildHeader();
  void BuildBigHeader();
  // The header of the created file, of its form (classic or BigTIFF) and cells.
  uint32_t CreatedHeaderSize() const;
  bool WriteHeader();
  void ApplyTiePoint();
  bool Damaged(const std::string& Reason);
  // Ends an open with Code and Text, which is given the file's name.
  bool Refuse(int32_t Code, const std::string& Text);
  // Every strip lies in the file and holds the rows read from it.
  bool CheckStrips();
  // The rows of the image that cells are read from in strip Index of the table: a whole strip's,
  // the last strip's remainder, or none.
  uint64_t RowsInStrip(uint32_t Index) const;
  uint16_t CoordinateSystemCode();

  // The stored line of Row in Band: its file offset and its length in bytes (one band's cells
  // in a planar file, all bands' in a chunky one), and whether its strip was never written (its
  // offset is then meaningless). False where the strip table has no strip for it.
  bool StoredLine(uint32_t Row, uint32_t Band, int64_t& Offset, uint32_t& Length,
                  bool& Unwritten) const;
  // A line of a strip never written: SeekLine points at zeros of its own, which are not the
  // file's and take no writes.
  std::vector<uint8_t> FZeroLine;
  bool FLineUnwritten = false;
  bool RefuseUnwritten();
  std::string UnwrittenText() const;
  uint32_t CellBytes() const;
  uint32_t SampleStride() const { return FPlanarConfig == 2 ? 1u : FSamplesPerPixel; }
  uint32_t ClampBand(uint32_t Band) const {
    return Band >= FSamplesPerPixel ? FSamplesPerPixel - 1u : Band;
  }
  float WhiteLevel() const;
  float Decode(const uint8_t* Cell) const;
  void Encode(uint8_t* Cell, float Value) const;

  // Lines written whole go through a buffer of one stored line and reach the file with one
  // write, not through the view, so that writing a large image neither faults the view page by
  // page nor keeps its pages resident. Every other access flushes the buffer first.
  bool FlushRow();
  std::vector<uint8_t> FRowBuffer;
  int64_t FBufferedOffset = -1;

  std::string FTiffErrorText; // the text reported after "Tiff error "
};

} // namespace blendra
