// The JPEG codec layer: the four calls of the Intel JPEG Library that the JPEG dataset makes
// (ijlInit, ijlRead, ijlWrite, ijlFree), its I/O types, colour codes and the fields of its
// properties record that the dataset sets and reads, with 0 (IJL_OK) for success. Decoding and
// encoding are done by libjpeg-turbo: real JPEG files in, real JPEG files out.
//
// A caller value-initialises the record (JPEG_CORE_PROPERTIES Props{}), calls ijlInit, sets the
// fields it needs, calls ijlRead or ijlWrite and then ijlFree. A failure returns a negative code
// and leaves libjpeg's message (or our own) in ErrorText; libjpeg's own error exit, which ends
// the process, is never reached.
#pragma once

#include <cstdint>
#include <string>

namespace blendra {

// What ijlRead and ijlWrite do.
enum IJLIOTYPE : int32_t {
  IJL_JFILE_READPARAMS = 0,      // the image's size and components, no pixels
  IJL_JFILE_READWHOLEIMAGE = 2,  // every pixel into DIBBytes
  IJL_JFILE_WRITEWHOLEIMAGE = 8, // every pixel of DIBBytes into a new JPEG file
};

// Colour spaces of the pixel buffer (DIBColor) and of the JPEG file (JPGColor).
enum IJL_COLOR : int32_t {
  IJL_RGB = 1,   // red, green, blue
  IJL_BGR = 2,   // blue, green, red
  IJL_YCBCR = 3, // luminance and two colour differences (the usual colour JPEG)
  IJL_G = 4,     // grey
  IJL_OTHER = 255,
};

// Sampling of the two colour-difference components of a YCbCr file.
enum IJL_JPGSUBSAMPLING : int32_t {
  IJL_NONE = 0, // every pixel keeps its own colour (4:4:4)
  IJL_411 = 1,  // one colour per 2 x 2 pixels (4:2:0)
};

using IJLERR = int32_t;
constexpr IJLERR IJL_OK = 0;
constexpr IJLERR IJL_EXCEPTION_DETECTED = -1; // libjpeg stopped: a damaged or unusable file
constexpr IJLERR IJL_UNSUPPORTED_BYTES_PER_PIXEL = -4; // DIBChannels not 1 or 3
constexpr IJLERR IJL_MEMORY_ERROR = -5;
constexpr IJLERR IJL_INVALID_JPEG_PROPERTIES = -8; // fields that do not fit together
constexpr IJLERR IJL_INVALID_FILENAME = -10;
constexpr IJLERR IJL_FILE_ERROR = -23;        // the file could not be opened, read or written
constexpr IJLERR IJL_UNSUPPORTED_FRAME = -29; // components other than grey or three colours
constexpr IJLERR IJL_NOT_INITIALIZED = -30;   // ijlRead or ijlWrite without ijlInit

struct JPEG_CORE_PROPERTIES {
  // The pixel buffer: DIBHeight rows, top row first, each of DIBWidth pixels of DIBChannels bytes
  // followed by DIBPadBytes unused bytes. The caller provides DIBHeight times that many bytes.
  uint8_t* DIBBytes = nullptr;
  int32_t DIBWidth = 0;
  int32_t DIBHeight = 0;
  int32_t DIBPadBytes = 0;
  int32_t DIBChannels = 0;
  IJL_COLOR DIBColor = IJL_RGB;

  // The JPEG file: its name; its size, components and colour space as read (READPARAMS) or to
  // be written; and the quality of the encoder, 1 to 100.
  std::string JPGFile;
  // A descriptor of JPGFile already open for reading, which reading takes instead of opening the
  // file again (and leaves open); -1: none.
  int JPGFd = -1;
  int32_t JPGWidth = 0;
  int32_t JPGHeight = 0;
  int32_t JPGChannels = 0;
  IJL_COLOR JPGColor = IJL_YCBCR;
  int32_t jquality = 0;
  IJL_JPGSUBSAMPLING JPGSubSampling = IJL_NONE;

  // Why the last call failed, in words (libjpeg's message where libjpeg stopped).
  std::string ErrorText;

  bool Initialized = false; // set by ijlInit, cleared by ijlFree
};

// Gives the record the codec's defaults: a three-channel RGB buffer, a YCbCr file without
// colour subsampling, quality 75.
IJLERR ijlInit(JPEG_CORE_PROPERTIES* Props);
// READPARAMS fills JPGWidth, JPGHeight, JPGChannels and JPGColor; READWHOLEIMAGE decodes every
// pixel into DIBBytes, converted to DIBColor, with libjpeg's default decoding settings.
IJLERR ijlRead(JPEG_CORE_PROPERTIES* Props, IJLIOTYPE IoType);
// WRITEWHOLEIMAGE encodes DIBBytes as a baseline JPEG of JPGColor at jquality and writes it to
// JPGFile. The file is written only once the whole image has been encoded.
IJLERR ijlWrite(JPEG_CORE_PROPERTIES* Props, IJLIOTYPE IoType);
IJLERR ijlFree(JPEG_CORE_PROPERTIES* Props);

// The largest width or height a JPEG file can hold.
constexpr int32_t IjlMaxDimension = 65500;

} // namespace blendra
