// The quality assessment of the fusion methods on one pair of images: each method run through the
// ordinary job, once at reduced resolution (Wald's protocol: both images degraded by the ratio of
// their cell sizes, fused, and the result compared with the colour image) and once at full
// resolution (QNR and the detail kept, without a reference). The images made on the way go to a
// private temporary folder, which is removed however the assessment ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/JobStatus.h"
#include "engine/PanSharpenJob.h"
#include "engine/RunOptions.h"

namespace blendra {

// The assessment looks at no more than this many hi-res cells along either axis: a larger
// hi-res image is assessed on a central window of this size.
constexpr int32_t kAssessWindow = 4096;

// One row of the table: a method, or an existing fused image named by its file.
struct TAssessmentRow {
  std::string Name;
  bool Reduced = false; // whether the reduced-resolution figures were worked out
  double Ergas = 0.0, Sam = 0.0, Q = 0.0, Q2n = 0.0; // NaN where there is none (Q2n: < 4 bands)
  double DLambda = 0.0, DSpatial = 0.0, Qnr = 0.0, Detail = 0.0;
};

struct TAssessment {
  TJobResult Result; // a success, a stop, or the failure's text
  std::string HiResName, ColorName;
  int32_t Ratio = 0;              // the degradation factor
  std::vector<std::string> Notes; // what the reader must know: a rounded ratio, a window
  std::vector<TAssessmentRow> Rows;
};

// What to assess: the pair, an existing fused image on the hi-res grid (ProductName; empty for
// none), the run's options, and the methods (empty: every method that fits the colour image).
struct TAssessmentRequest {
  std::string HiResName, ColorName, ProductName;
  TRunOptions Options;
  std::vector<uint8_t> Methods;
};

// Runs the assessment. OnStep hears of each step as it starts ("gsa: reduced resolution"),
// OnNotice what the jobs say of the inputs. A stop request ends it after the current line of a
// job, as a stopped run.
TAssessment RunAssessment(const TAssessmentRequest& Request, const std::atomic<bool>& Cancel,
                          const TJobNotice& OnStep = {}, const TJobNotice& OnNotice = {});

// Writes an ERS image of Cols x Rows cells, each the mean of a Factor x Factor block of the cells
// of SourceName (every band; cells of its type, rounded halves to even, or 32-bit floats where
// ERS holds no such cells), the first block's upper-left cell at (FirstCol, FirstRow); the image
// lies where the blocks do, in the source's coordinate system. A block with a null cell in a band
// is null there. Factor 1 copies a window. Returns the failure's text, empty on success.
std::string WriteBlockMeanImage(const std::string& SourceName, const std::string& Name,
                                uint32_t FirstCol, uint32_t FirstRow, uint32_t Cols, uint32_t Rows,
                                uint32_t Factor, double Null);

// The assessment as a plain table: the notes, one row per method, and a line naming the best
// ERGAS and the best QNR. Figures with four decimals, "-" where there is none.
std::string AssessmentTable(const TAssessment& Assessment);
// The same as one JSON object (the same figures as the table, null where it shows "-").
std::string AssessmentJson(const TAssessment& Assessment);

} // namespace blendra
