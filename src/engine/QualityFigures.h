// Quality figures of a pan-sharpened image: how close it is to a reference image of the same
// grid (ERGAS, SAM, Q, Q2n, as at reduced resolution by Wald's protocol), and how well it keeps
// the colour image's spectra and the hi-res image's detail without one (QNR with its distortions,
// the correlation of the detail). Plain functions over bands of floats of one size each; a mask,
// when given, says which cells take part (a cell null in any input or in the result does not).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace blendra {

// The bands of one image on one grid: Bands[k][Row * Cols + Col].
struct TBandStack {
  int32_t Cols = 0, Rows = 0;
  std::vector<std::vector<float>> Bands;
  size_t Cells() const { return static_cast<size_t>(Cols) * static_cast<size_t>(Rows); }
};

// Cols x Rows flags, non-zero for a cell that takes part; empty: every cell does.
using TCellMask = std::vector<uint8_t>;

// The blocks the quality indexes are worked out on: 32 x 32 cells, one every 32 cells (blocks
// that would reach past the image are left out); an image narrower or lower than a block is one
// block of its whole extent along that axis.
constexpr int32_t kQualityBlock = 32;

// ERGAS = 100 (h / l) sqrt(mean over bands of (RMSE_k / mean of the reference's band k)^2),
// HiOverLow the ratio of the hi-res cell size to the colour cell size (1/4 for a ratio of 4).
// Lower is better, 0 for identical images. NaN without a cell or with a band whose reference
// mean is 0.
double Ergas(const TBandStack& Result, const TBandStack& Reference, const TCellMask& Mask,
             double HiOverLow);

// The spectral angle mapper: the mean over cells of the angle, in degrees, between the result's
// and the reference's vectors of bands. Cells where either vector is zero are left out. 0 for
// identical images; NaN without a cell.
double SamDegrees(const TBandStack& Result, const TBandStack& Reference, const TCellMask& Mask);

// Wang and Bovik's universal image quality index of two bands of Cols x Rows cells, the mean over
// the blocks (kQualityBlock) of Q = 4 cov(a, b) mean(a) mean(b) / ((var a + var b)(mean a^2 +
// mean b^2)). 1 for identical bands, up to 1 is better. NaN without a block with cells.
double QIndex(const std::vector<float>& A, const std::vector<float>& B, int32_t Cols, int32_t Rows,
              const TCellMask& Mask);
// QIndex of each band of Result with the same band of Reference, averaged over the bands.
double QMean(const TBandStack& Result, const TBandStack& Reference, const TCellMask& Mask);

// Garzelli and Nencini's Q2n: the quality index with each cell's bands taken as one hypercomplex
// number (a quaternion for four bands; 2^n-ons for more, the bands padded with zero bands to the
// next power of two), on the same blocks, averaged over them. 1 for identical images. NaN for
// fewer than four bands.
double Q2n(const TBandStack& Result, const TBandStack& Reference, const TCellMask& Mask);

// The spectral distortion: the mean over every pair of bands l != r of |Q(F_l, F_r) - Q(M_l,
// M_r)|, F the result on its grid, M the colour image on its own. 0 is best. NaN for one band.
double DLambda(const TBandStack& Result, const TCellMask& ResultMask, const TBandStack& Colour,
               const TCellMask& ColourMask);
// The spatial distortion: the mean over bands of |Q(F_l, P) - Q(M_l, P_low)|, P the hi-res band
// on the result's grid, P_low the hi-res band degraded to the colour grid. 0 is best.
double DSpatial(const TBandStack& Result, const std::vector<float>& HiRes,
                const TCellMask& ResultMask, const TBandStack& Colour,
                const std::vector<float>& HiResLow, const TCellMask& ColourMask);
// Quality with no reference: (1 - D_lambda)(1 - D_s). 1 is best.
inline double Qnr(double DLambdaValue, double DsValue) {
  return (1.0 - DLambdaValue) * (1.0 - DsValue);
}

// The detail kept: the correlation coefficient of the high-pass of each result band with that of
// the hi-res band (a cell minus the mean of its 3 x 3 neighbourhood, on inner cells whose nine
// cells all take part), averaged over the bands. 1 is best. A band without any detail (no
// variance) counts as 0; NaN without inner cells.
double DetailCorrelation(const TBandStack& Result, const std::vector<float>& HiRes,
                         const TCellMask& Mask);

} // namespace blendra
