#include "engine/GsaFusion.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace blendra {

namespace {

// Solves A x = B (Size equations, A row after row) by elimination with partial pivoting; false
// when A is singular as far as its precision can tell.
bool SolveLinear(std::vector<long double> A, std::vector<long double> B, size_t Size,
                 std::vector<long double>& X) {
  long double Largest = 0;
  for (const long double Value : A)
    Largest = std::max(Largest, std::fabs(Value));
  if (!(Largest > 0)) return false;
  for (size_t Col = 0; Col < Size; ++Col) {
    size_t Pivot = Col;
    for (size_t Row = Col + 1; Row < Size; ++Row)
      if (std::fabs(A[Row * Size + Col]) > std::fabs(A[Pivot * Size + Col])) Pivot = Row;
    if (!(std::fabs(A[Pivot * Size + Col]) > Largest * 1e-15L)) return false;
    if (Pivot != Col) {
      for (size_t k = 0; k < Size; ++k)
        std::swap(A[Col * Size + k], A[Pivot * Size + k]);
      std::swap(B[Col], B[Pivot]);
    }
    for (size_t Row = Col + 1; Row < Size; ++Row) {
      const long double Factor = A[Row * Size + Col] / A[Col * Size + Col];
      for (size_t k = Col; k < Size; ++k)
        A[Row * Size + k] -= Factor * A[Col * Size + k];
      B[Row] -= Factor * B[Col];
    }
  }
  X.assign(Size, 0);
  for (size_t Row = Size; Row-- > 0;) {
    long double Sum = B[Row];
    for (size_t k = Row + 1; k < Size; ++k)
      Sum -= A[Row * Size + k] * X[k];
    X[Row] = Sum / A[Row * Size + Row];
  }
  return true;
}

} // namespace

void TGsaFusion::StartMoments(uint32_t Count) {
  FBandCount = Count;
  const size_t Size = size_t{Count} + 2;
  FCross.assign(Size * Size, 0);
  FLine.assign(Size * Size, 0);
  FCellCount = 0;
}

void TGsaFusion::Observe(const TFusionCells& Cells) {
  if (FCross.empty() || Cells.BandCount != FBandCount) StartMoments(Cells.BandCount);
  const size_t Size = size_t{FBandCount} + 2;
  std::fill(FLine.begin(), FLine.end(), 0.0);
  std::vector<double> X(Size);
  X[0] = 1.0;
  // Summed per line in doubles, then in line order in extended precision: the same sums
  // whatever the thread count.
  for (size_t x = 0; x < Cells.Count; ++x) {
    const float Hi = Cells.Hi[x];
    bool Usable = !IsNullValue(Hi, FNull) && std::isfinite(Hi);
    for (uint32_t Band = 0; Band < FBandCount && Usable; ++Band) {
      const float Value = Cells.Bands[Band][x];
      Usable = !IsNullValue(Value, FNull) && std::isfinite(Value);
      X[Band + 1] = Value;
    }
    if (!Usable) continue;
    X[Size - 1] = Hi;
    for (size_t i = 0; i < Size; ++i)
      for (size_t j = i; j < Size; ++j)
        FLine[i * Size + j] += X[i] * X[j];
  }
  for (size_t i = 0; i < Size; ++i)
    for (size_t j = i; j < Size; ++j)
      FCross[i * Size + j] += FLine[i * Size + j];
  FCellCount += FLine[0];
}

void TGsaFusion::EndOverlapPass() {
  const uint32_t Count = FBandCount;
  const size_t Size = size_t{Count} + 2;
  FWeights.assign(Count, Count ? 1.0 / Count : 0.0);
  FInjection.assign(Count, 1.0);
  FConstant = 0.0;
  FGain = 1.0;
  FOffset = 0.0;
  const long double N = FCellCount;
  if (Count == 0 || N < Size) return;
  const auto S = [&](size_t i, size_t j) {
    return i <= j ? FCross[i * Size + j] : FCross[j * Size + i];
  };
  // Least squares: the normal equations of hi ~ c + sum w_k ms_k.
  const size_t Unknowns = size_t{Count} + 1;
  std::vector<long double> A(Unknowns * Unknowns), B(Unknowns), Beta;
  for (size_t i = 0; i < Unknowns; ++i) {
    for (size_t j = 0; j < Unknowns; ++j)
      A[i * Unknowns + j] = S(i, j);
    B[i] = S(i, Size - 1);
  }
  std::vector<long double> W(Count, 1.0L / Count);
  long double C = 0;
  if (SolveLinear(A, B, Unknowns, Beta)) {
    C = Beta[0];
    for (uint32_t k = 0; k < Count; ++k)
      W[k] = Beta[k + 1];
  }
  // Means and covariances of the bands, I's mean and variance, and each band's covariance with I.
  std::vector<long double> Mean(Count);
  for (uint32_t k = 0; k < Count; ++k)
    Mean[k] = S(0, k + 1) / N;
  const auto Cov = [&](uint32_t j, uint32_t k) { return S(j + 1, k + 1) / N - Mean[j] * Mean[k]; };
  long double MeanI = C, VarI = 0;
  std::vector<long double> CovI(Count, 0);
  for (uint32_t j = 0; j < Count; ++j) {
    MeanI += W[j] * Mean[j];
    for (uint32_t k = 0; k < Count; ++k)
      CovI[j] += Cov(j, k) * W[k];
  }
  for (uint32_t j = 0; j < Count; ++j)
    VarI += W[j] * CovI[j];
  const long double MeanP = S(0, Size - 1) / N;
  const long double VarP = S(Size - 1, Size - 1) / N - MeanP * MeanP;
  const long double Gain = VarI > 0 && VarP > 0 ? std::sqrt(VarI / VarP) : 1.0L;
  FConstant = static_cast<double>(C);
  for (uint32_t k = 0; k < Count; ++k) {
    FWeights[k] = static_cast<double>(W[k]);
    FInjection[k] = VarI > 0 ? static_cast<double>(CovI[k] / VarI) : 1.0;
  }
  FGain = static_cast<double>(Gain);
  FOffset = static_cast<double>(MeanI - Gain * MeanP);
}

void TGsaFusion::FuseCells(const TFusionCells& Cells) {
  const uint32_t Count = Cells.BandCount;
  double Detail[kFusionChunk];
  uint8_t Null[kFusionChunk]; // 1: the cell is null
  for (size_t Start = 0; Start < Cells.Count; Start += kFusionChunk) {
    const size_t N = std::min(kFusionChunk, Cells.Count - Start);
    const float* Hi = Cells.Hi + Start;
    MarkNullCells(Cells, Start, N, FNull, Null);
    // The intensity first.
    const uint32_t Weighted = std::min<uint32_t>(Count, static_cast<uint32_t>(FWeights.size()));
    WeightedSums(
        Cells, Start, N, FConstant, Weighted, [this](uint32_t Band) { return FWeights[Band]; },
        Detail);
    for (size_t x = 0; x < N; ++x)
      Detail[x] = FGain * Hi[x] + FOffset - Detail[x];
    // The members in locals: stores to the bands cannot change them.
    const TCellRange Range = FRange;
    const float NullValue = FNull;
    for (uint32_t Band = 0; Band < Count; ++Band) {
      const double Injection = Band < FInjection.size() ? FInjection[Band] : 1.0;
      float* Out = Cells.Bands[Band] + Start;
      for (size_t x = 0; x < N; ++x) {
        const float Clamped = Range.Clamp(Out[x] + Injection * Detail[x]);
        Out[x] = Null[x] ? NullValue : Clamped;
      }
    }
  }
}

void TGsaFusion::FuseCell(float Hi, float* Bands, uint32_t BandCount) {
  bool Null = IsNullValue(Hi, FNull);
  double Intensity = FConstant;
  for (uint32_t Band = 0; Band < BandCount; ++Band) {
    Null = Null || IsNullValue(Bands[Band], FNull);
    if (Band < FWeights.size()) Intensity += FWeights[Band] * Bands[Band];
  }
  if (Null) {
    for (uint32_t Band = 0; Band < BandCount; ++Band)
      Bands[Band] = FNull;
    return;
  }
  const double Detail = FGain * Hi + FOffset - Intensity;
  for (uint32_t Band = 0; Band < BandCount; ++Band) {
    const double Injection = Band < FInjection.size() ? FInjection[Band] : 1.0;
    Bands[Band] = FRange.Clamp(Bands[Band] + Injection * Detail);
  }
}

} // namespace blendra
