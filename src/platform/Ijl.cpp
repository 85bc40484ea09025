#include "platform/Ijl.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE and size_t declared before it
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "platform/FileIo.h"

namespace blendra {

namespace {

// A progressive file is decoded scan by scan over the whole image; real encoders write a dozen
// scans, and a file with hundreds of them is damaged or made to keep a reader busy.
constexpr int MaxScans = 500;

// libjpeg reports an error by calling error_exit, whose default ends the process. Ours keeps the
// message and jumps back into the one frame that called libjpeg (the Guarded... functions below,
// which hold no object with a destructor, so that the jump skips nothing to clean up).
struct TErrorManager {
  jpeg_error_mgr Pub;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

[[noreturn]] void StopWith(j_common_ptr Info, const char* Text) {
  auto* Err = reinterpret_cast<TErrorManager*>(Info->err);
  std::snprintf(Err->Message, sizeof Err->Message, "%s", Text);
  std::longjmp(Err->Jump, 1);
}

[[noreturn]] void ErrorExit(j_common_ptr Info) {
  auto* Err = reinterpret_cast<TErrorManager*>(Info->err);
  (*Info->err->format_message)(Info, Err->Message);
  std::longjmp(Err->Jump, 1);
}

// Warnings (level -1) are libjpeg's word for damaged data that it would paper over: a file cut
// short, a marker where data belongs, a bad Huffman code, a lost restart marker. Such a file is
// not decoded as if it were whole. Let pass are the two warnings about unknown header versions
// and the one about stray bytes before a marker ("N extraneous bytes before marker"), which
// many cameras and editors leave between segments and after the image data: libjpeg skips them
// and decodes every pixel, as djpeg and GDAL do. Trace messages (levels 0 and up) are dropped.
void EmitMessage(j_common_ptr Info, int Level) {
  if (Level >= 0) return;
  const int Code = Info->err->msg_code;
  if (Code == JWRN_JFIF_MAJOR || Code == JWRN_ADOBE_XFORM || Code == JWRN_EXTRANEOUS_DATA) {
    ++Info->err->num_warnings;
    return;
  }
  ErrorExit(Info);
}

void OutputMessage(j_common_ptr) {} // nothing is ever printed

void Progress(j_common_ptr Info) {
  if (!Info->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(Info)->input_scan_number > MaxScans)
    StopWith(Info, "More than 500 scans in one image: the file is damaged");
}

void InitErrorManager(TErrorManager& Err) {
  jpeg_std_error(&Err.Pub);
  Err.Pub.error_exit = ErrorExit;
  Err.Pub.emit_message = EmitMessage;
  Err.Pub.output_message = OutputMessage;
  Err.Message[0] = '\0';
}

bool ValidProps(const JPEG_CORE_PROPERTIES* Props) {
  return Props != nullptr;
}

IJLERR Fail(JPEG_CORE_PROPERTIES& P, IJLERR Code, const std::string& Text) {
  P.ErrorText = Text;
  return Code;
}

IJL_COLOR FileColour(J_COLOR_SPACE Space) {
  switch (Space) {
  case JCS_GRAYSCALE:
    return IJL_G;
  case JCS_YCbCr:
    return IJL_YCBCR;
  case JCS_RGB:
    return IJL_RGB;
  default:
    return IJL_OTHER;
  }
}

// Why a decoded image cannot go into the buffer described, or empty.
const char* BufferMismatch(const jpeg_decompress_struct& Info, const JPEG_CORE_PROPERTIES& P) {
  if (P.DIBWidth <= 0 || P.DIBHeight <= 0 ||
      static_cast<JDIMENSION>(P.DIBWidth) != Info.image_width ||
      static_cast<JDIMENSION>(P.DIBHeight) != Info.image_height)
    return "the pixel buffer is not the size of the image";
  if (Info.num_components != 1 && Info.num_components != 3)
    return "only grey and three-colour images can be decoded";
  return nullptr;
}

IJLERR GuardedRead(jpeg_decompress_struct& Info, TErrorManager& Err, jpeg_progress_mgr& Monitor,
                   const uint8_t* Data, size_t Size, JPEG_CORE_PROPERTIES& P, IJLIOTYPE IoType,
                   const char*& Problem) {
  if (setjmp(Err.Jump)) return IJL_EXCEPTION_DETECTED;
  jpeg_create_decompress(&Info);
  Info.progress = &Monitor;
  jpeg_mem_src(&Info, Data, static_cast<unsigned long>(Size));
  jpeg_read_header(&Info, TRUE);
  if (IoType == IJL_JFILE_READPARAMS) {
    P.JPGWidth = static_cast<int32_t>(Info.image_width);
    P.JPGHeight = static_cast<int32_t>(Info.image_height);
    P.JPGChannels = Info.num_components;
    P.JPGColor = FileColour(Info.jpeg_color_space);
    return IJL_OK;
  }
  Problem = BufferMismatch(Info, P);
  if (Problem) return IJL_INVALID_JPEG_PROPERTIES;
  // Only the colour space of the result is chosen; everything else is libjpeg's default.
  Info.out_color_space =
      P.DIBChannels == 1 ? JCS_GRAYSCALE : (P.DIBColor == IJL_BGR ? JCS_EXT_BGR : JCS_RGB);
  jpeg_start_decompress(&Info);
  if (Info.output_width != Info.image_width || Info.output_height != Info.image_height ||
      Info.output_components != P.DIBChannels) {
    Problem = "the decoder's output does not fit the pixel buffer";
    return IJL_INVALID_JPEG_PROPERTIES;
  }
  const size_t Stride = static_cast<size_t>(P.DIBWidth) * static_cast<size_t>(P.DIBChannels) +
                        static_cast<size_t>(P.DIBPadBytes);
  while (Info.output_scanline < Info.output_height) {
    JSAMPROW Row = P.DIBBytes + static_cast<size_t>(Info.output_scanline) * Stride;
    if (jpeg_read_scanlines(&Info, &Row, 1) != 1)
      StopWith(reinterpret_cast<j_common_ptr>(&Info), "The decoder delivered no row");
  }
  jpeg_finish_decompress(&Info);
  return IJL_OK;
}

IJLERR GuardedWrite(jpeg_compress_struct& Info, TErrorManager& Err, unsigned char*& Out,
                    unsigned long& OutSize, const JPEG_CORE_PROPERTIES& P) {
  if (setjmp(Err.Jump)) return IJL_EXCEPTION_DETECTED;
  jpeg_create_compress(&Info);
  jpeg_mem_dest(&Info, &Out, &OutSize);
  Info.image_width = static_cast<JDIMENSION>(P.JPGWidth);
  Info.image_height = static_cast<JDIMENSION>(P.JPGHeight);
  Info.input_components = P.DIBChannels;
  Info.in_color_space =
      P.DIBChannels == 1 ? JCS_GRAYSCALE : (P.DIBColor == IJL_BGR ? JCS_EXT_BGR : JCS_RGB);
  jpeg_set_defaults(&Info);
  jpeg_set_colorspace(&Info, P.JPGColor == IJL_G ? JCS_GRAYSCALE : JCS_YCbCr);
  jpeg_set_quality(&Info, P.jquality, TRUE);
  if (Info.jpeg_color_space == JCS_YCbCr && P.JPGSubSampling == IJL_NONE)
    for (int C = 0; C < Info.num_components; ++C)
      Info.comp_info[C].h_samp_factor = Info.comp_info[C].v_samp_factor = 1;
  jpeg_start_compress(&Info, TRUE);
  const size_t Stride = static_cast<size_t>(P.DIBWidth) * static_cast<size_t>(P.DIBChannels) +
                        static_cast<size_t>(P.DIBPadBytes);
  while (Info.next_scanline < Info.image_height) {
    JSAMPROW Row = P.DIBBytes + static_cast<size_t>(Info.next_scanline) * Stride;
    jpeg_write_scanlines(&Info, &Row, 1);
  }
  jpeg_finish_compress(&Info);
  return IJL_OK;
}

// The whole file, read once under a shared lock; a folder, FIFO or device is refused.
IJLERR ReadWholeFile(JPEG_CORE_PROPERTIES& P, std::vector<uint8_t>& Bytes) {
  TFileDescriptor Own;
  int64_t Size = 0;
  int Fd = P.JPGFd;
  if (Fd >= 0) {
    struct stat Info;
    if (fstat(Fd, &Info) != 0)
      return Fail(P, IJL_FILE_ERROR, "Cannot open: " + SystemErrorText(errno));
    Size = static_cast<int64_t>(Info.st_size);
  } else {
    bool NotRegular = false;
    if (const int Error = OpenRegularFile(P.JPGFile, O_RDONLY, 0, Own, Size, NotRegular))
      return Fail(P, IJL_FILE_ERROR,
                  NotRegular ? "Not a regular file" : "Cannot open: " + SystemErrorText(Error));
    Fd = Own.Get();
  }
  if (const int Error = LockFile(Fd, false))
    return Fail(P, IJL_FILE_ERROR, "Cannot lock: " + SystemErrorText(Error));
  if (Size <= 0) return Fail(P, IJL_FILE_ERROR, "The file is empty");
  if (static_cast<uint64_t>(Size) > SIZE_MAX / 2)
    return Fail(P, IJL_MEMORY_ERROR, "The file is too large to be read");
  try {
    Bytes.resize(static_cast<size_t>(Size));
  } catch (const std::bad_alloc&) {
    return Fail(P, IJL_MEMORY_ERROR, "Out of memory");
  }
  if (const int Error = ReadAt(Fd, Bytes.data(), Bytes.size(), 0))
    return Fail(P, IJL_FILE_ERROR, "Cannot read: " + SystemErrorText(Error));
  return IJL_OK;
}

} // namespace

IJLERR ijlInit(JPEG_CORE_PROPERTIES* Props) {
  if (!ValidProps(Props)) return IJL_INVALID_JPEG_PROPERTIES;
  JPEG_CORE_PROPERTIES& P = *Props;
  P.DIBChannels = 3;
  P.DIBColor = IJL_RGB;
  P.DIBPadBytes = 0;
  P.JPGChannels = 3;
  P.JPGColor = IJL_YCBCR;
  P.jquality = 75;
  P.JPGSubSampling = IJL_NONE;
  P.ErrorText.clear();
  P.Initialized = true;
  return IJL_OK;
}

IJLERR ijlFree(JPEG_CORE_PROPERTIES* Props) {
  if (!ValidProps(Props)) return IJL_INVALID_JPEG_PROPERTIES;
  Props->Initialized = false;
  return IJL_OK;
}

IJLERR ijlRead(JPEG_CORE_PROPERTIES* Props, IJLIOTYPE IoType) {
  if (!ValidProps(Props)) return IJL_INVALID_JPEG_PROPERTIES;
  JPEG_CORE_PROPERTIES& P = *Props;
  P.ErrorText.clear();
  if (!P.Initialized) return Fail(P, IJL_NOT_INITIALIZED, "The codec was not initialised");
  if (IoType != IJL_JFILE_READPARAMS && IoType != IJL_JFILE_READWHOLEIMAGE)
    return Fail(P, IJL_INVALID_JPEG_PROPERTIES, "Unknown read type " + std::to_string(IoType));
  if (P.JPGFile.empty()) return Fail(P, IJL_INVALID_FILENAME, "No file name");
  if (IoType == IJL_JFILE_READWHOLEIMAGE) {
    if (!P.DIBBytes) return Fail(P, IJL_INVALID_JPEG_PROPERTIES, "No pixel buffer");
    if (P.DIBChannels != 1 && P.DIBChannels != 3)
      return Fail(P, IJL_UNSUPPORTED_BYTES_PER_PIXEL,
                  "Pixels of " + std::to_string(P.DIBChannels) + " channels");
    const bool ColourFits =
        P.DIBChannels == 1 ? P.DIBColor == IJL_G : (P.DIBColor == IJL_RGB || P.DIBColor == IJL_BGR);
    if (!ColourFits || P.DIBPadBytes < 0)
      return Fail(P, IJL_INVALID_JPEG_PROPERTIES, "The pixel buffer is described inconsistently");
  }

  std::vector<uint8_t> Bytes;
  if (const IJLERR Result = ReadWholeFile(P, Bytes)) return Result;

  jpeg_decompress_struct Info;
  std::memset(&Info, 0, sizeof Info);
  TErrorManager Err;
  InitErrorManager(Err);
  Info.err = &Err.Pub;
  jpeg_progress_mgr Monitor;
  std::memset(&Monitor, 0, sizeof Monitor);
  Monitor.progress_monitor = Progress;
  const char* Problem = nullptr;
  const IJLERR Result =
      GuardedRead(Info, Err, Monitor, Bytes.data(), Bytes.size(), P, IoType, Problem);
  jpeg_destroy_decompress(&Info);
  if (Result == IJL_EXCEPTION_DETECTED) return Fail(P, Result, Err.Message);
  if (Result != IJL_OK) return Fail(P, Result, Problem ? Problem : "Cannot decode the image");
  return IJL_OK;
}

IJLERR ijlWrite(JPEG_CORE_PROPERTIES* Props, IJLIOTYPE IoType) {
  if (!ValidProps(Props)) return IJL_INVALID_JPEG_PROPERTIES;
  JPEG_CORE_PROPERTIES& P = *Props;
  P.ErrorText.clear();
  if (!P.Initialized) return Fail(P, IJL_NOT_INITIALIZED, "The codec was not initialised");
  if (IoType != IJL_JFILE_WRITEWHOLEIMAGE)
    return Fail(P, IJL_INVALID_JPEG_PROPERTIES, "Unknown write type " + std::to_string(IoType));
  if (P.JPGFile.empty()) return Fail(P, IJL_INVALID_FILENAME, "No file name");
  if (!P.DIBBytes) return Fail(P, IJL_INVALID_JPEG_PROPERTIES, "No pixel buffer");
  if (P.DIBChannels != 1 && P.DIBChannels != 3)
    return Fail(P, IJL_UNSUPPORTED_BYTES_PER_PIXEL,
                "Pixels of " + std::to_string(P.DIBChannels) + " channels");
  const bool ColourFits = P.DIBChannels == 1
                              ? P.DIBColor == IJL_G && P.JPGColor == IJL_G && P.JPGChannels == 1
                              : (P.DIBColor == IJL_RGB || P.DIBColor == IJL_BGR) &&
                                    ((P.JPGColor == IJL_YCBCR && P.JPGChannels == 3) ||
                                     (P.JPGColor == IJL_G && P.JPGChannels == 1));
  if (!ColourFits || P.DIBPadBytes < 0)
    return Fail(P, IJL_INVALID_JPEG_PROPERTIES, "The pixel buffer is described inconsistently");
  if (P.DIBWidth <= 0 || P.DIBHeight <= 0 || P.DIBWidth != P.JPGWidth || P.DIBHeight != P.JPGHeight)
    return Fail(P, IJL_INVALID_JPEG_PROPERTIES, "The pixel buffer is not the size of the image");
  if (P.JPGWidth > IjlMaxDimension || P.JPGHeight > IjlMaxDimension)
    return Fail(P, IJL_INVALID_JPEG_PROPERTIES,
                "A JPEG file holds at most 65500 x 65500 pixels, not " +
                    std::to_string(P.JPGWidth) + " x " + std::to_string(P.JPGHeight));
  if (P.jquality < 1 || P.jquality > 100)
    return Fail(P, IJL_INVALID_JPEG_PROPERTIES,
                "Quality " + std::to_string(P.jquality) + " is not between 1 and 100");

  jpeg_compress_struct Info;
  std::memset(&Info, 0, sizeof Info);
  TErrorManager Err;
  InitErrorManager(Err);
  Info.err = &Err.Pub;
  unsigned char* Out = nullptr;
  unsigned long OutSize = 0;
  const IJLERR Result = GuardedWrite(Info, Err, Out, OutSize, P);
  jpeg_destroy_compress(&Info);
  if (Result != IJL_OK) {
    std::free(Out);
    return Fail(P, Result, Err.Message);
  }
  // The file is made only from a complete encoding, so that a failure leaves no broken JPEG.
  std::string Error;
  const bool Written = WriteWholeFile(
      P.JPGFile, std::string_view(reinterpret_cast<const char*>(Out), OutSize), Error);
  std::free(Out);
  if (!Written) return Fail(P, IJL_FILE_ERROR, "Cannot write: " + Error);
  return IJL_OK;
}

} // namespace blendra
