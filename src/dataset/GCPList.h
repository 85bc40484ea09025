// Ground control points: a point ties an image position (fractional column and line) to a
// ground position and height. TGCPList owns its points and reads and writes ".gcp" files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace blendra {

// Tokenizer for point lines. Its state belongs to the calling thread: control point files are
// parsed on the thread that opens the datasets.
void SetTokenText(const std::string& Text);
std::string NextToken(const std::string& Delimiters = " \t");
const std::string& TokenText();
int32_t TokenPos();

class TGCPoint {
public:
  // A copy of Source's name, active flag and coordinates (Flag2 False), or a zero point.
  explicit TGCPoint(const TGCPoint* Source = nullptr);
  virtual ~TGCPoint() = default;
  static std::unique_ptr<TGCPoint> CreateFromLine8(const std::string& Line);
  static std::unique_ptr<TGCPoint> CreateFromLine7(const std::string& Line);

  virtual void GetName(std::string& S) const { S = FName; }
  virtual bool GetActive() const { return FActive; }
  virtual bool GetFlag2() const { return FFlag2; }
  virtual double GetCellX() const { return FCellX; }
  virtual double GetCellY() const { return FCellY; }
  virtual double GetWorldX() const { return FWorldX; }
  virtual double GetWorldY() const { return FWorldY; }
  virtual double GetHeight() const { return FHeight; }
  virtual void SetName(const std::string& S) { FName = S; }
  virtual void SetActive(bool B) { FActive = B; }
  virtual void SetFlag2(bool B) { FFlag2 = B; }
  virtual void SetCellX(double V) { FCellX = V; }
  virtual void SetCellY(double V) { FCellY = V; }
  virtual void SetWorldX(double V) { FWorldX = V; }
  virtual void SetWorldY(double V) { FWorldY = V; }
  virtual void SetHeight(double V) { FHeight = V; }
  virtual void GetText(uint32_t Column, std::string& S) const;
  virtual void SetText(int32_t Column, const std::string& S);

  std::string FName;
  bool FActive = false;
  bool FFlag2 = false;
  double FCellX = 0.0;
  double FCellY = 0.0;
  double FWorldX = 0.0;
  double FWorldY = 0.0;
  double FHeight = 0.0;
};

class TGCPList {
public:
  using TNotifyEvent = std::function<void(TGCPList& Sender)>;

  TGCPList() = default;
  virtual ~TGCPList() = default;
  TGCPList(const TGCPList&) = delete;
  TGCPList& operator=(const TGCPList&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TGCPoint* GetPoint(int32_t Index) const;

  virtual void Add(const TGCPoint* Point);
  virtual bool LoadFromFile(const std::string& FileName);
  virtual bool LoadNamedPoints(const std::string& FileName);
  virtual bool LoadNumberedPoints(const std::string& FileName);
  virtual bool SaveToFile(const std::string& FileName);
  virtual void Clear();

  void AddLine8(const std::string& Line);
  void AddLine7(const std::string& Line);
  void SetPointName(int32_t Index, const std::string& Value);
  void SetPointActive(int32_t Index, bool Value);
  void SetPointCellX(int32_t Index, double Value);
  void SetPointCellY(int32_t Index, double Value);
  void SetPointWorldX(int32_t Index, double Value);
  void SetPointWorldY(int32_t Index, double Value);
  void SetPointHeight(int32_t Index, double Value);
  void SetModified(bool Value);

  std::string FSpheroid;
  std::string FDatum;
  std::string FProjection;
  bool FModified = false;
  TNotifyEvent OnChange;

private:
  std::vector<std::unique_ptr<TGCPoint>> FItems;
};

} // namespace blendra
