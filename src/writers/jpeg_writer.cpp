#include "writers/jpeg_writer.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <csetjmp>
#include <memory>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "numbers.h"
#include "platform/errors.h"
#include "platform/file_stream.h"
#include "platform/pixel_memory.h"

using namespace platform;

namespace {

constexpr int kBatch = 16;  // rows per call of the library: one block row at 2x2

// The rows handed to the library, top row first, a batch at a time: where
// they lie (BitmapRows), or, for a format the library cannot read, turned
// into 32-bit rows in `batch`.
struct RowSource {
  HBITMAP bitmap = nullptr;
  int width = 0;
  int height = 0;
  J_COLOR_SPACE space = JCS_EXT_BGR;
  int components = 3;
  bool convert = false;  // set: rows are made in `batch`
  Surface batch;
  // What was raised where the bitmap's rows could not be had (the display's
  // failure), raised again once the library is done with.
  std::exception_ptr readFailure;
};

// The rows [first, first + count) where they lie, or fewer (BitmapRows);
// false, with the failure kept, where they cannot be had.
bool FetchRows(RowSource& rows, int first, int count, Surface* out) noexcept {
  try {
    if (BitmapRows(rows.bitmap, first, count, out)) return true;
    rows.readFailure = std::make_exception_ptr(EOutOfResources(LastErrorText()));
  } catch (...) {
    rows.readFailure = std::current_exception();
  }
  return false;
}

// Makes the batch's first rows from `from`; false when memory ran out.
bool ConvertBatch(const RowSource& rows, const Surface& from) noexcept {
  try {
    ConvertPixels(from, 0, 0, rows.batch, 0, 0, rows.width, from.height);
    return true;
  } catch (...) {
    return false;
  }
}

struct ErrorManager {
  jpeg_error_mgr base;
  jmp_buf jump;
  int messageCode;
};

// The encoded stream, in one block that doubles as it fills.
struct MemoryDestination {
  jpeg_destination_mgr base;
  uint8_t* buffer;
  size_t capacity;
  size_t used;
  bool growFailed;
};

constexpr size_t kFirstBlock = 1 << 20;

// The encoded block is the C library's malloc and realloc.
struct FreeMemory {
  void operator()(uint8_t* block) const { std::free(block); }
};

void ErrorExit(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
  manager->messageCode = cinfo->err->msg_code;
  longjmp(manager->jump, 1);
}

void IgnoreMessage(j_common_ptr, int) {}
void IgnoreOutput(j_common_ptr) {}

void InitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
  dest->buffer = static_cast<uint8_t*>(std::malloc(kFirstBlock));
  if (dest->buffer == nullptr) {
    dest->growFailed = true;
    ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  }
  dest->capacity = kFirstBlock;
  dest->base.next_output_byte = dest->buffer;
  dest->base.free_in_buffer = dest->capacity;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
  // The library calls this only when the whole block is full.
  const size_t grown = dest->capacity * 2;
  auto* buffer = static_cast<uint8_t*>(std::realloc(dest->buffer, grown));
  if (buffer == nullptr) {
    dest->growFailed = true;
    ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  }
  dest->buffer = buffer;
  dest->base.next_output_byte = buffer + dest->capacity;
  dest->base.free_in_buffer = grown - dest->capacity;
  dest->capacity = grown;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
  dest->used = dest->capacity - dest->base.free_in_buffer;
}

// Everything between setjmp and the library's return lives here, with only
// plain locals, so that a longjmp out of the library skips no destructor.
// Returns true when the stream is complete; else the manager holds the code.
bool Encode(jpeg_compress_struct* cinfo, ErrorManager* errors, MemoryDestination* dest,
            RowSource& rows, int quality) {
  cinfo->err = jpeg_std_error(&errors->base);
  errors->base.error_exit = ErrorExit;
  errors->base.emit_message = IgnoreMessage;
  errors->base.output_message = IgnoreOutput;
  if (setjmp(errors->jump) != 0) return false;

  jpeg_create_compress(cinfo);
  dest->base.init_destination = InitDestination;
  dest->base.empty_output_buffer = EmptyOutputBuffer;
  dest->base.term_destination = TermDestination;
  cinfo->dest = &dest->base;

  cinfo->image_width = static_cast<JDIMENSION>(rows.width);
  cinfo->image_height = static_cast<JDIMENSION>(rows.height);
  cinfo->input_components = rows.components;
  cinfo->in_color_space = rows.space;
  SetShotParameters(cinfo, quality);
  jpeg_start_compress(cinfo, TRUE);
  JSAMPROW batch[kBatch];
  while (cinfo->next_scanline < cinfo->image_height) {
    const int first = static_cast<int>(cinfo->next_scanline);
    const int asked = rows.height - first < kBatch ? rows.height - first : kBatch;
    Surface from;
    if (!FetchRows(rows, first, asked, &from)) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    if (rows.convert) {
      if (!ConvertBatch(rows, from)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
      from = RowsOf(rows.batch, 0, from.height);
    }
    for (int i = 0; i < from.height; ++i) batch[i] = from.Row(i);
    jpeg_write_scanlines(cinfo, batch, static_cast<JDIMENSION>(from.height));
  }
  jpeg_finish_compress(cinfo);
  return true;
}

bool IsBgrx(const PixelFormat& f) {
  return f.bitsPerPixel == 32 && f.redMask == 0xFF0000 && f.greenMask == 0xFF00 &&
         f.blueMask == 0xFF;
}

}  // namespace

// The defaults of this library already are the designed settings: the
// standard tables, Huffman coding with the typical tables, one sequential
// scan, the accurate integer DCT, no smoothing or restart markers, YCbCr at
// 2x2/1x1/1x1, a JFIF header with square pixels and no Adobe marker.
void SetShotParameters(jpeg_compress_struct* cinfo, int quality) {
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
}

void WriteJpegFile(TBitmap* image, const std::string& fileName, const std::string& qualityText) {
  const int quality = static_cast<uint8_t>(TextToInt(qualityText, 80));
  TFileStream stream(fileName);

  // The rows go to the library as they lie where that is possible (a 32-bit
  // screen, or a 24-bit image); anything else through 32-bit rows made a
  // batch at a time. The first row tells the format.
  RowSource rows;
  const PixelFormat bgrx{};
  PixelMemory batchMemory;
  Surface top;
  if (image != nullptr && !image->Empty()) {
    rows.bitmap = image->Handle();
    if (!BitmapRows(rows.bitmap, 0, 1, &top)) throw EOutOfResources(LastErrorText());
    rows.width = top.width;
    rows.height = image->Height();
    const bool asIs = IsBgrx(*top.format) || *top.format == Bgr24Format();
    if (asIs) {
      rows.space = top.format->bitsPerPixel == 32 ? JCS_EXT_BGRX : JCS_EXT_BGR;
      rows.components = top.format->bitsPerPixel / 8;
    } else {
      // 32-bit rows: the library reads them as fast as 24-bit ones, and
      // making them is vector code.
      const int stride = RowStride(top.width, 32);
      batchMemory = PixelMemory(static_cast<size_t>(stride) * kBatch);
      rows.convert = true;
      rows.batch = Surface{batchMemory.data(), stride, top.width, kBatch, false, &bgrx};
      rows.space = JCS_EXT_BGRX;
      rows.components = 4;
    }
  }

  jpeg_compress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  ErrorManager errors{};
  MemoryDestination dest{};
  const bool encoded = Encode(&cinfo, &errors, &dest, rows, quality);
  // Owned from here on, past the library's jumps: freed once on every way out.
  const std::unique_ptr<uint8_t, FreeMemory> encodedBytes(dest.buffer);
  jpeg_destroy_compress(&cinfo);
  batchMemory = PixelMemory();
  if (!encoded) {
    if (rows.readFailure) std::rethrow_exception(rows.readFailure);
    if (dest.growFailed) throw EOutOfMemory("Out of memory while expanding memory stream");
    if (errors.messageCode == JERR_OUT_OF_MEMORY) throw EOutOfMemory();
    throw EJPEG(errors.messageCode);
  }
  stream.WriteBuffer(encodedBytes.get(), dest.used);
  stream.Finish();
}
