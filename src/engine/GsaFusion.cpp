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
  FCellCount = 0;
}

namespace {

// The sums of x_i x_j (i <= j, row after row of a Size x Size matrix) over the usable cells of a
// line, x = (1, ms_1..ms_n, hi), each summed in column order. Size as a constant (0: Size) lets
// the compiler keep the sums of the usual three bands in registers.
template <size_t Fixed>
void SumCrossProducts(const TFusionCells& Cells, float Null, size_t Size, double* Sums) {
  if (Fixed) Size = Fixed;
  constexpr size_t Held = Fixed ? Fixed : 1;
  double HeldSums[Held * Held] = {};
  double* Acc = Fixed ? HeldSums : Sums;
  std::vector<double> Wide(Fixed ? 0 : Size);
  double HeldX[Held];
  double* X = Fixed ? HeldX : Wide.data();
  X[0] = 1.0;
  const uint32_t Bands = static_cast<uint32_t>(Size - 2);
  for (size_t x = 0; x < Cells.Count; ++x) {
    const float Hi = Cells.Hi[x];
    bool Usable = !IsNullValue(Hi, Null) && std::isfinite(Hi);
    for (uint32_t Band = 0; Band < Bands && Usable; ++Band) {
      const float Value = Cells.Bands[Band][x];
      Usable = !IsNullValue(Value, Null) && std::isfinite(Value);
      X[Band + 1] = Value;
    }
    if (!Usable) continue;
    X[Size - 1] = Hi;
    for (size_t i = 0; i < Size; ++i)
      for (size_t j = i; j < Size; ++j)
        Acc[i * Size + j] += X[i] * X[j];
  }
  if (Fixed) std::copy(HeldSums, HeldSums + Size * Size, Sums);
}

} // namespace

// Summed per line in doubles, then in line order in extended precision: the same sums whatever
// the thread count.
void TGsaFusion::LineFigures(const TFusionCells& Cells, std::vector<double>& Figures) const {
  const size_t Size = size_t{Cells.BandCount} + 2;
  Figures.assign(1 + Size * Size, 0.0);
  Figures[0] = Cells.BandCount;
  if (Cells.BandCount == 3)
    SumCrossProducts<5>(Cells, FNull, Size, Figures.data() + 1);
  else
    SumCrossProducts<0>(Cells, FNull, Size, Figures.data() + 1);
}

void TGsaFusion::AddLineFigures(const std::vector<double>& Figures) {
  if (Figures.empty()) return;
  const uint32_t Count = static_cast<uint32_t>(Figures[0]);
  const size_t Size = size_t{Count} + 2;
  if (Figures.size() != 1 + Size * Size) return;
  if (FCross.empty() || Count != FBandCount) StartMoments(Count);
  const double* Line = Figures.data() + 1;
  for (size_t i = 0; i < Size; ++i)
    for (size_t j = i; j < Size; ++j)
      FCross[i * Size + j] += Line[i * Size + j];
  FCellCount += Line[0];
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
