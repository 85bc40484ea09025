#include "engine/QualityFigures.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace blendra {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDegreesPerRadian = 57.295779513082320876798154814105;

bool Takes(const TCellMask& Mask, size_t Cell) {
  return Mask.empty() || Mask[Cell] != 0;
}

// The starts of the blocks along an axis of Count cells, and their length.
struct TBlocks {
  int32_t Length = 0, Count = 0;
};
TBlocks BlocksOf(int32_t Cells) {
  if (Cells <= 0) return {};
  if (Cells < kQualityBlock) return {Cells, 1};
  return {kQualityBlock, Cells / kQualityBlock};
}

// The quality index of two bands from their moments. Where the index is 0/0 it is defined as in
// Wang and Bovik's reference code (img_qi), which the pan-sharpening toolboxes take over: two
// constant blocks (no variance) take the mean term alone, 2 mean(a) mean(b) / (mean a^2 + mean
// b^2); any other block whose denominator is 0 (both means 0, or two blocks of zeros) is 1.
double QOfMoments(double MeanA, double MeanB, double VarA, double VarB, double Cov) {
  const double Var = VarA + VarB, Mean2 = MeanA * MeanA + MeanB * MeanB;
  if (Var == 0.0 && Mean2 != 0.0) return 2.0 * MeanA * MeanB / Mean2;
  if (Var == 0.0 || Mean2 == 0.0) return 1.0;
  return 4.0 * Cov * MeanA * MeanB / (Var * Mean2);
}

// Calls Block(FirstCol, FirstRow, Cols, Rows) for each block of the grid.
template <typename F> void ForEachBlock(int32_t Cols, int32_t Rows, F Block) {
  const TBlocks X = BlocksOf(Cols), Y = BlocksOf(Rows);
  for (int32_t By = 0; By < Y.Count; ++By)
    for (int32_t Bx = 0; Bx < X.Count; ++Bx)
      Block(Bx * X.Length, By * Y.Length, X.Length, Y.Length);
}

// The quality index of one block of two bands (cells taken by Mask), or false without a cell.
bool BlockQ(const std::vector<float>& A, const std::vector<float>& B, int32_t Cols,
            const TCellMask& Mask, int32_t X0, int32_t Y0, int32_t W, int32_t H, double& Q) {
  double Count = 0.0, SumA = 0.0, SumB = 0.0;
  for (int32_t y = Y0; y < Y0 + H; ++y) {
    const size_t Row = static_cast<size_t>(y) * static_cast<size_t>(Cols);
    for (int32_t x = X0; x < X0 + W; ++x) {
      const size_t Cell = Row + static_cast<size_t>(x);
      if (!Takes(Mask, Cell)) continue;
      Count += 1.0;
      SumA += A[Cell];
      SumB += B[Cell];
    }
  }
  if (Count == 0.0) return false;
  const double MeanA = SumA / Count, MeanB = SumB / Count;
  double VarA = 0.0, VarB = 0.0, Cov = 0.0;
  for (int32_t y = Y0; y < Y0 + H; ++y) {
    const size_t Row = static_cast<size_t>(y) * static_cast<size_t>(Cols);
    for (int32_t x = X0; x < X0 + W; ++x) {
      const size_t Cell = Row + static_cast<size_t>(x);
      if (!Takes(Mask, Cell)) continue;
      const double Da = A[Cell] - MeanA, Db = B[Cell] - MeanB;
      VarA += Da * Da;
      VarB += Db * Db;
      Cov += Da * Db;
    }
  }
  Q = QOfMoments(MeanA, MeanB, VarA / Count, VarB / Count, Cov / Count);
  return true;
}

// Hypercomplex numbers of Size (a power of two) components by the Cayley-Dickson construction:
// (a, b)(c, d) = (ac - conj(d) b, da + b conj(c)). For four components this is the quaternions'
// product, with components 1, i, j, k. Scratch holds 2 Size numbers.
void Conjugate(const double* X, double* Out, size_t Size) {
  Out[0] = X[0];
  for (size_t I = 1; I < Size; ++I)
    Out[I] = -X[I];
}

void HyperMultiply(const double* X, const double* Y, double* Out, size_t Size, double* Scratch) {
  if (Size == 1) {
    Out[0] = X[0] * Y[0];
    return;
  }
  const size_t Half = Size / 2;
  const double *A = X, *B = X + Half, *C = Y, *D = Y + Half;
  double* Conj = Scratch;
  double* Product = Scratch + Half;
  double* Deeper = Scratch + Size;
  HyperMultiply(A, C, Out, Half, Deeper);
  Conjugate(D, Conj, Half);
  HyperMultiply(Conj, B, Product, Half, Deeper);
  for (size_t I = 0; I < Half; ++I)
    Out[I] -= Product[I];
  HyperMultiply(D, A, Out + Half, Half, Deeper);
  Conjugate(C, Conj, Half);
  HyperMultiply(B, Conj, Product, Half, Deeper);
  for (size_t I = 0; I < Half; ++I)
    Out[Half + I] += Product[I];
}

double SquaredNorm(const std::vector<double>& X) {
  double Sum = 0.0;
  for (const double V : X)
    Sum += V * V;
  return Sum;
}

// Q2n of one block, or false without a cell. Size is the bands padded to a power of two.
bool BlockQ2n(const TBandStack& Z, const TBandStack& Y, const TCellMask& Mask, size_t Size,
              int32_t X0, int32_t Y0, int32_t W, int32_t H, double& Q) {
  const size_t Bands = Z.Bands.size();
  const size_t Cols = static_cast<size_t>(Z.Cols);
  std::vector<double> MeanZ(Size, 0.0), MeanY(Size, 0.0);
  double Count = 0.0;
  for (int32_t y = Y0; y < Y0 + H; ++y) {
    for (int32_t x = X0; x < X0 + W; ++x) {
      const size_t Cell = static_cast<size_t>(y) * Cols + static_cast<size_t>(x);
      if (!Takes(Mask, Cell)) continue;
      Count += 1.0;
      for (size_t K = 0; K < Bands; ++K) {
        MeanZ[K] += Z.Bands[K][Cell];
        MeanY[K] += Y.Bands[K][Cell];
      }
    }
  }
  if (Count == 0.0) return false;
  for (size_t K = 0; K < Size; ++K) {
    MeanZ[K] /= Count;
    MeanY[K] /= Count;
  }
  // The covariance is the mean of (z - mean z) conj(y - mean y).
  std::vector<double> Dz(Size, 0.0), DyConj(Size, 0.0), Dy(Size, 0.0), Product(Size, 0.0),
      Cov(Size, 0.0), Scratch(2 * Size, 0.0);
  double VarZ = 0.0, VarY = 0.0;
  for (int32_t y = Y0; y < Y0 + H; ++y) {
    for (int32_t x = X0; x < X0 + W; ++x) {
      const size_t Cell = static_cast<size_t>(y) * Cols + static_cast<size_t>(x);
      if (!Takes(Mask, Cell)) continue;
      for (size_t K = 0; K < Size; ++K) {
        const bool Band = K < Bands;
        Dz[K] = (Band ? Z.Bands[K][Cell] : 0.0) - MeanZ[K];
        Dy[K] = (Band ? Y.Bands[K][Cell] : 0.0) - MeanY[K];
      }
      VarZ += SquaredNorm(Dz);
      VarY += SquaredNorm(Dy);
      Conjugate(Dy.data(), DyConj.data(), Size);
      HyperMultiply(Dz.data(), DyConj.data(), Product.data(), Size, Scratch.data());
      for (size_t K = 0; K < Size; ++K)
        Cov[K] += Product[K];
    }
  }
  VarZ /= Count;
  VarY /= Count;
  const double CovNorm = std::sqrt(SquaredNorm(Cov)) / Count;
  const double NormZ2 = SquaredNorm(MeanZ), NormY2 = SquaredNorm(MeanY);
  // The same 0/0 cases as the quality index of one band (QOfMoments).
  const double Norms2 = NormZ2 + NormY2;
  if (Norms2 == 0.0) {
    Q = 1.0;
  } else {
    const double MeanTerm = 2.0 * std::sqrt(NormZ2) * std::sqrt(NormY2) / Norms2;
    Q = VarZ + VarY == 0.0 ? MeanTerm : 2.0 * CovNorm / (VarZ + VarY) * MeanTerm;
  }
  return true;
}

// Whether every band of Stack holds its grid's cells.
bool Whole(const TBandStack& Stack) {
  if (Stack.Cols < 0 || Stack.Rows < 0) return false;
  for (const std::vector<float>& Band : Stack.Bands)
    if (Band.size() != Stack.Cells()) return false;
  return true;
}

// Two images of one grid and as many bands, with a mask of that grid (or none).
bool SameGrid(const TBandStack& A, const TBandStack& B, const TCellMask& Mask) {
  return A.Cols == B.Cols && A.Rows == B.Rows && A.Bands.size() == B.Bands.size() && Whole(A) &&
         Whole(B) && (Mask.empty() || Mask.size() == A.Cells());
}

// The high-pass of Band at inner cell (x, y): the cell less the mean of its 3 x 3 neighbourhood;
// false when one of the nine cells takes no part.
bool HighPass(const std::vector<float>& Band, int32_t Cols, const TCellMask& Mask, int32_t x,
              int32_t y, double& Value) {
  double Sum = 0.0;
  for (int32_t Dy = -1; Dy <= 1; ++Dy) {
    for (int32_t Dx = -1; Dx <= 1; ++Dx) {
      const size_t Cell =
          static_cast<size_t>(y + Dy) * static_cast<size_t>(Cols) + static_cast<size_t>(x + Dx);
      if (!Takes(Mask, Cell)) return false;
      Sum += Band[Cell];
    }
  }
  Value =
      Band[static_cast<size_t>(y) * static_cast<size_t>(Cols) + static_cast<size_t>(x)] - Sum / 9.0;
  return true;
}

} // namespace

double Ergas(const TBandStack& Result, const TBandStack& Reference, const TCellMask& Mask,
             double HiOverLow) {
  if (!SameGrid(Result, Reference, Mask) || Result.Bands.empty()) return kNaN;
  double Sum = 0.0;
  for (size_t K = 0; K < Result.Bands.size(); ++K) {
    double Count = 0.0, Squares = 0.0, RefSum = 0.0;
    for (size_t Cell = 0; Cell < Result.Cells(); ++Cell) {
      if (!Takes(Mask, Cell)) continue;
      const double Difference =
          static_cast<double>(Result.Bands[K][Cell]) - Reference.Bands[K][Cell];
      Count += 1.0;
      Squares += Difference * Difference;
      RefSum += Reference.Bands[K][Cell];
    }
    if (Count == 0.0 || RefSum == 0.0) return kNaN;
    const double Mean = RefSum / Count;
    Sum += Squares / Count / (Mean * Mean);
  }
  return 100.0 * HiOverLow * std::sqrt(Sum / static_cast<double>(Result.Bands.size()));
}

double SamDegrees(const TBandStack& Result, const TBandStack& Reference, const TCellMask& Mask) {
  if (!SameGrid(Result, Reference, Mask) || Result.Bands.empty()) return kNaN;
  // The angle as 2 atan2(|f/|f| - r/|r||, |f/|f| + r/|r||), which keeps small angles exact where
  // acos of the cosine would round them away (and gives 0 for identical vectors).
  double Count = 0.0, Sum = 0.0;
  for (size_t Cell = 0; Cell < Result.Cells(); ++Cell) {
    if (!Takes(Mask, Cell)) continue;
    double NormR = 0.0, NormF = 0.0;
    for (size_t K = 0; K < Result.Bands.size(); ++K) {
      const double F = Result.Bands[K][Cell], R = Reference.Bands[K][Cell];
      NormF += F * F;
      NormR += R * R;
    }
    if (NormF == 0.0 || NormR == 0.0) continue;
    NormF = std::sqrt(NormF);
    NormR = std::sqrt(NormR);
    double Apart = 0.0, Together = 0.0;
    for (size_t K = 0; K < Result.Bands.size(); ++K) {
      const double F = Result.Bands[K][Cell] / NormF, R = Reference.Bands[K][Cell] / NormR;
      Apart += (F - R) * (F - R);
      Together += (F + R) * (F + R);
    }
    Sum += 2.0 * std::atan2(std::sqrt(Apart), std::sqrt(Together));
    Count += 1.0;
  }
  return Count == 0.0 ? kNaN : Sum / Count * kDegreesPerRadian;
}

double QIndex(const std::vector<float>& A, const std::vector<float>& B, int32_t Cols, int32_t Rows,
              const TCellMask& Mask) {
  const size_t Cells =
      static_cast<size_t>(std::max(Cols, 0)) * static_cast<size_t>(std::max(Rows, 0));
  if (A.size() != Cells || B.size() != Cells || (!Mask.empty() && Mask.size() != Cells))
    return kNaN;
  double Sum = 0.0, Count = 0.0;
  ForEachBlock(Cols, Rows, [&](int32_t X0, int32_t Y0, int32_t W, int32_t H) {
    double Q = 0.0;
    if (!BlockQ(A, B, Cols, Mask, X0, Y0, W, H, Q)) return;
    Sum += Q;
    Count += 1.0;
  });
  return Count == 0.0 ? kNaN : Sum / Count;
}

double QMean(const TBandStack& Result, const TBandStack& Reference, const TCellMask& Mask) {
  if (!SameGrid(Result, Reference, Mask) || Result.Bands.empty()) return kNaN;
  double Sum = 0.0;
  for (size_t K = 0; K < Result.Bands.size(); ++K)
    Sum += QIndex(Result.Bands[K], Reference.Bands[K], Result.Cols, Result.Rows, Mask);
  return Sum / static_cast<double>(Result.Bands.size());
}

double Q2n(const TBandStack& Result, const TBandStack& Reference, const TCellMask& Mask) {
  if (!SameGrid(Result, Reference, Mask) || Result.Bands.size() < 4) return kNaN;
  size_t Size = 1;
  while (Size < Result.Bands.size())
    Size *= 2;
  double Sum = 0.0, Count = 0.0;
  ForEachBlock(Result.Cols, Result.Rows, [&](int32_t X0, int32_t Y0, int32_t W, int32_t H) {
    double Q = 0.0;
    if (!BlockQ2n(Result, Reference, Mask, Size, X0, Y0, W, H, Q)) return;
    Sum += Q;
    Count += 1.0;
  });
  return Count == 0.0 ? kNaN : Sum / Count;
}

double DLambda(const TBandStack& Result, const TCellMask& ResultMask, const TBandStack& Colour,
               const TCellMask& ColourMask) {
  const size_t Bands = Result.Bands.size();
  if (Bands < 2 || Colour.Bands.size() != Bands) return kNaN;
  double Sum = 0.0;
  for (size_t L = 0; L < Bands; ++L) {
    for (size_t R = L + 1; R < Bands; ++R) {
      const double Fused =
          QIndex(Result.Bands[L], Result.Bands[R], Result.Cols, Result.Rows, ResultMask);
      const double Original =
          QIndex(Colour.Bands[L], Colour.Bands[R], Colour.Cols, Colour.Rows, ColourMask);
      Sum += std::fabs(Fused - Original);
    }
  }
  return Sum / static_cast<double>(Bands * (Bands - 1) / 2);
}

double DSpatial(const TBandStack& Result, const std::vector<float>& HiRes,
                const TCellMask& ResultMask, const TBandStack& Colour,
                const std::vector<float>& HiResLow, const TCellMask& ColourMask) {
  const size_t Bands = Result.Bands.size();
  if (Bands == 0 || Colour.Bands.size() != Bands) return kNaN;
  double Sum = 0.0;
  for (size_t L = 0; L < Bands; ++L) {
    const double Fused = QIndex(Result.Bands[L], HiRes, Result.Cols, Result.Rows, ResultMask);
    const double Original = QIndex(Colour.Bands[L], HiResLow, Colour.Cols, Colour.Rows, ColourMask);
    Sum += std::fabs(Fused - Original);
  }
  return Sum / static_cast<double>(Bands);
}

double DetailCorrelation(const TBandStack& Result, const std::vector<float>& HiRes,
                         const TCellMask& Mask) {
  const size_t Cells = Result.Cells();
  if (Result.Bands.empty() || !Whole(Result) || HiRes.size() != Cells ||
      (!Mask.empty() && Mask.size() != Cells))
    return kNaN;
  double Total = 0.0;
  for (const std::vector<float>& Band : Result.Bands) {
    double Count = 0.0, SumF = 0.0, SumP = 0.0;
    const auto Each = [&](auto Use) {
      for (int32_t y = 1; y + 1 < Result.Rows; ++y) {
        for (int32_t x = 1; x + 1 < Result.Cols; ++x) {
          double F = 0.0, P = 0.0;
          if (HighPass(Band, Result.Cols, Mask, x, y, F) &&
              HighPass(HiRes, Result.Cols, Mask, x, y, P))
            Use(F, P);
        }
      }
    };
    Each([&](double F, double P) {
      Count += 1.0;
      SumF += F;
      SumP += P;
    });
    if (Count == 0.0) return kNaN;
    const double MeanF = SumF / Count, MeanP = SumP / Count;
    double VarF = 0.0, VarP = 0.0, Cov = 0.0;
    Each([&](double F, double P) {
      VarF += (F - MeanF) * (F - MeanF);
      VarP += (P - MeanP) * (P - MeanP);
      Cov += (F - MeanF) * (P - MeanP);
    });
    if (VarF > 0.0 && VarP > 0.0) Total += Cov / std::sqrt(VarF * VarP);
  }
  return Total / static_cast<double>(Result.Bands.size());
}

} // namespace blendra
