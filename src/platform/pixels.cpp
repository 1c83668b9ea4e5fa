#include "platform/pixels.h"

#include <cstring>
#include <memory>
#include <unordered_map>

// The hottest row loops are built twice, for AVX2 and for any x86-64, and
// the loader picks one; where the system's loader cannot (Windows), once.
#if defined(__ELF__) && defined(__x86_64__)
#define KAPLO_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KAPLO_VECTOR_CLONES
#endif

namespace platform {

bool PixelFormat::operator==(const PixelFormat& other) const {
  if (bitsPerPixel != other.bitsPerPixel) return false;
  if (Indexed()) {
    if (palette.size() != other.palette.size()) return false;
    for (size_t i = 0; i < palette.size(); ++i) {
      const RGBQUAD &a = palette[i], &b = other.palette[i];
      if (a.rgbRed != b.rgbRed || a.rgbGreen != b.rgbGreen || a.rgbBlue != b.rgbBlue) return false;
    }
    return true;
  }
  return redMask == other.redMask && greenMask == other.greenMask && blueMask == other.blueMask;
}

PixelFormat Bgr24Format() { return PixelFormat{24, 0xFF0000, 0x00FF00, 0x0000FF, {}}; }
PixelFormat Rgb555Format() { return PixelFormat{16, 0x7C00, 0x03E0, 0x001F, {}}; }

int RowStride(int width, int bitsPerPixel) {
  return static_cast<int>(((static_cast<int64_t>(width) * bitsPerPixel + 31) / 32) * 4);
}

uint32_t ReadPixel(const uint8_t* row, int x, int bpp) {
  switch (bpp) {
    case 1:
      return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4:
      return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xFu;
    case 8:
      return row[x];
    case 16: {
      const uint8_t* p = row + 2 * x;
      return p[0] | (p[1] << 8);
    }
    case 24: {
      const uint8_t* p = row + 3 * x;
      return p[0] | (p[1] << 8) | (p[2] << 16);
    }
    default: {
      const uint8_t* p = row + 4 * x;
      return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
  }
}

void WritePixel(uint8_t* row, int x, int bpp, uint32_t value) {
  switch (bpp) {
    case 1: {
      const uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
      row[x >> 3] = static_cast<uint8_t>((value & 1) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit));
      break;
    }
    case 4: {
      uint8_t& byte = row[x >> 1];
      byte = (x & 1) ? static_cast<uint8_t>((byte & 0xF0) | (value & 0xF))
                     : static_cast<uint8_t>((byte & 0x0F) | ((value & 0xF) << 4));
      break;
    }
    case 8:
      row[x] = static_cast<uint8_t>(value);
      break;
    case 16:
      row[2 * x] = static_cast<uint8_t>(value);
      row[2 * x + 1] = static_cast<uint8_t>(value >> 8);
      break;
    case 24:
      row[3 * x] = static_cast<uint8_t>(value);
      row[3 * x + 1] = static_cast<uint8_t>(value >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(value >> 16);
      break;
    default:
      std::memcpy(row + 4 * x, &value, 4);  // little-endian host
      break;
  }
}

namespace {

int LowestBit(uint32_t mask) { return mask == 0 ? 0 : __builtin_ctz(mask); }
int BitCount(uint32_t mask) { return __builtin_popcount(mask); }

// A channel of `bits` bits widened to 8 by repeating its bits, so that the
// largest value becomes 255 and black stays 0.
uint8_t WidenTo8(uint32_t v, int bits) {
  if (bits <= 0) return 0;
  if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
  uint32_t out = 0;
  for (int filled = 0; filled < 8; filled += bits) out = (out << bits) | v;
  return static_cast<uint8_t>(out >> (((8 + bits - 1) / bits) * bits - 8));
}

uint32_t NarrowFrom8(uint8_t c, int bits) {
  if (bits <= 0) return 0;
  if (bits <= 8) return static_cast<uint32_t>(c) >> (8 - bits);
  uint32_t v = c;
  for (int filled = 8; filled < bits; filled += 8) v = (v << 8) | c;
  return v >> (((bits + 7) / 8) * 8 - bits);
}

uint8_t Channel(uint32_t value, uint32_t mask) {
  return WidenTo8((value & mask) >> LowestBit(mask), BitCount(mask));
}

uint32_t Pack(uint8_t c, uint32_t mask) {
  return NarrowFrom8(c, BitCount(mask)) << LowestBit(mask);
}

int DistanceSquared(RGBQUAD a, RGBQUAD b) {
  const int dr = a.rgbRed - b.rgbRed, dg = a.rgbGreen - b.rgbGreen, db = a.rgbBlue - b.rgbBlue;
  return dr * dr + dg * dg + db * db;
}

bool IsStandardBgrx(const PixelFormat& f) {
  return f.bitsPerPixel == 32 && f.redMask == 0xFF0000 && f.greenMask == 0xFF00 &&
         f.blueMask == 0xFF;
}

bool IsStandardBgr(const PixelFormat& f) {
  return f.bitsPerPixel == 24 && f.redMask == 0xFF0000 && f.greenMask == 0xFF00 &&
         f.blueMask == 0xFF;
}

// One channel of a true-colour value moved to another format by shifts
// alone: narrowed by dropping low bits, or widened by repeating its bits
// once, which is what going through 8-bit colour does.
struct ChannelShift {
  uint32_t sourceMask = 0;  // of the channel, at bit 0
  int sourceLow = 0;
  int up = 0;               // widening: the channel moves up ...
  int down = 0;             // ... or narrowing: it moves down
  int repeat = 31;          // widening: its top bits fill the bits below (31 with
  uint32_t repeatMask = 0;  // a zero mask: nothing)
  int targetLow = 0;

  uint32_t Apply(uint32_t v) const {
    const uint32_t x = (v >> sourceLow) & sourceMask;
    return (((x << up) >> down) | ((x >> repeat) & repeatMask)) << targetLow;
  }
};

// The layouts 16-bit X screens use, to 32-bit rows, with the shifts known
// to the compiler: the same values as the channel shifts give (checked with
// every value before either is used), in a third of the instructions.
KAPLO_VECTOR_CLONES void Row565ToBgrx(const uint16_t* __restrict in,
                                                                    uint32_t* __restrict out,
                                                                    int w) {
  for (int x = 0; x < w; ++x) {
    const uint32_t v = in[x];
    out[x] = ((v & 0xF800) << 8) | ((v & 0xE000) << 3) | ((v & 0x07E0) << 5) | ((v & 0x0600) >> 1) |
             ((v & 0x001F) << 3) | ((v & 0x001C) >> 2);
  }
}

KAPLO_VECTOR_CLONES void Row555ToBgrx(const uint16_t* __restrict in,
                                                                    uint32_t* __restrict out,
                                                                    int w) {
  for (int x = 0; x < w; ++x) {
    const uint32_t v = in[x];
    out[x] = ((v & 0x7C00) << 9) | ((v & 0x7000) << 4) | ((v & 0x03E0) << 6) | ((v & 0x0380) << 1) |
             ((v & 0x001F) << 3) | ((v & 0x001C) >> 2);
  }
}

KAPLO_VECTOR_CLONES void Row565To555(const uint16_t* __restrict in,
                                                                   uint16_t* __restrict out,
                                                                   int w) {
  for (int x = 0; x < w; ++x) {
    out[x] = static_cast<uint16_t>(((in[x] >> 1) & 0x7FE0) | (in[x] & 0x001F));
  }
}

// How the values of a 16-bit true-colour source become values of a
// true-colour target: by shifts (which the compiler turns into vector code)
// where each channel is narrowed, or widened to at most twice its bits; else
// as the OR of what its low byte and its high byte map to alone, since
// widening, narrowing and placing channels all keep bitwise ORs. Whichever
// serves is checked against the colour of every value, once per pair of
// formats; where neither holds, one table of all 65536 values serves.
struct SixteenBitMap {
  enum class Way { kShifts, kByteTables, kWholeTable } way = Way::kShifts;
  PixelFormat from;
  PixelFormat to;
  ChannelShift channels[3];
  uint32_t low[256] = {};
  uint32_t high[256] = {};
  std::vector<uint32_t> all;
  // Set where a row function with fixed shifts gives the same values.
  void (*fixedTo16)(const uint16_t*, uint16_t*, int) = nullptr;
  void (*fixedTo32)(const uint16_t*, uint32_t*, int) = nullptr;

  uint32_t ByShifts(uint32_t v) const {
    return channels[0].Apply(v) | channels[1].Apply(v) | channels[2].Apply(v);
  }
  uint32_t operator()(uint32_t v) const {
    switch (way) {
      case Way::kShifts:
        return ByShifts(v);
      case Way::kByteTables:
        return low[v & 0xFF] | high[v >> 8];
      default:
        return all[v];
    }
  }
};

bool ShiftFor(uint32_t fromMask, uint32_t toMask, ChannelShift* out) {
  const int s = BitCount(fromMask), d = BitCount(toMask);
  if (s == 0 || d == 0 || d > 8 || d > 2 * s) return false;
  out->sourceMask = (1u << s) - 1;
  out->sourceLow = LowestBit(fromMask);
  out->targetLow = LowestBit(toMask);
  if (d <= s) {
    out->down = s - d;
  } else {
    out->up = d - s;
    out->repeat = 2 * s - d;
    out->repeatMask = ~0u;
  }
  return true;
}

// Takes the fixed row function for the pair of formats, if there is one and
// it gives every value the shifts give.
void UseFixedRowWhereItFits(SixteenBitMap* map) {
  const PixelFormat rgb565{16, 0xF800, 0x07E0, 0x001F, {}};
  std::vector<uint16_t> values(65536);
  for (uint32_t v = 0; v < 65536; ++v) values[v] = static_cast<uint16_t>(v);
  if (map->to == PixelFormat{}) {
    auto fixed = map->from == rgb565           ? Row565ToBgrx
                 : map->from == Rgb555Format() ? Row555ToBgrx
                                               : nullptr;
    if (fixed == nullptr) return;
    std::vector<uint32_t> out(65536);
    fixed(values.data(), out.data(), 65536);
    for (uint32_t v = 0; v < 65536; ++v)
      if (out[v] != map->ByShifts(v)) return;
    map->fixedTo32 = fixed;
  } else if (map->to == Rgb555Format() && map->from == rgb565) {
    std::vector<uint16_t> out(65536);
    Row565To555(values.data(), out.data(), 65536);
    for (uint32_t v = 0; v < 65536; ++v)
      if (out[v] != map->ByShifts(v)) return;
    map->fixedTo16 = Row565To555;
  }
}

const SixteenBitMap& MapFor(const PixelFormat& from, const PixelFormat& to) {
  thread_local std::unique_ptr<SixteenBitMap> last;
  if (last && last->from == from && last->to == to) return *last;
  auto map = std::make_unique<SixteenBitMap>();
  map->from = from;
  map->to = to;
  const bool shifts = ShiftFor(from.redMask, to.redMask, &map->channels[0]) &&
                      ShiftFor(from.greenMask, to.greenMask, &map->channels[1]) &&
                      ShiftFor(from.blueMask, to.blueMask, &map->channels[2]);
  for (uint32_t b = 0; b < 256; ++b) {
    map->low[b] = ValueOf(to, ColourOf(from, b));
    map->high[b] = ValueOf(to, ColourOf(from, b << 8));
  }
  bool byShifts = shifts, byBytes = true;
  for (uint32_t v = 0; v < 65536 && (byShifts || byBytes); ++v) {
    const uint32_t expected = ValueOf(to, ColourOf(from, v));
    byShifts = byShifts && map->ByShifts(v) == expected;
    byBytes = byBytes && (map->low[v & 0xFF] | map->high[v >> 8]) == expected;
  }
  using Way = SixteenBitMap::Way;
  map->way = byShifts ? Way::kShifts : byBytes ? Way::kByteTables : Way::kWholeTable;
  if (map->way == Way::kWholeTable) {
    map->all.resize(65536);
    for (uint32_t v = 0; v < 65536; ++v) map->all[v] = ValueOf(to, ColourOf(from, v));
  }
  if (map->way == Way::kShifts) UseFixedRowWhereItFits(map.get());
  last = std::move(map);
  return *last;
}

// One row of 16-bit values to 2- or 4-byte values, by shifts: kept apart,
// with the shifts in locals no store can alias, so that the compiler makes
// it vector code, in a wider form where the processor has one.
KAPLO_VECTOR_CLONES void ShiftRowTo16(const ChannelShift* channels,
                                                                    const uint16_t* __restrict in,
                                                                    uint16_t* __restrict out,
                                                                    int w) {
  const ChannelShift r = channels[0], g = channels[1], b = channels[2];
  for (int x = 0; x < w; ++x) {
    out[x] = static_cast<uint16_t>(r.Apply(in[x]) | g.Apply(in[x]) | b.Apply(in[x]));
  }
}

KAPLO_VECTOR_CLONES void ShiftRowTo32(const ChannelShift* channels,
                                                                    const uint16_t* __restrict in,
                                                                    uint32_t* __restrict out,
                                                                    int w) {
  const ChannelShift r = channels[0], g = channels[1], b = channels[2];
  for (int x = 0; x < w; ++x) out[x] = r.Apply(in[x]) | g.Apply(in[x]) | b.Apply(in[x]);
}

void ConvertSixteenBitRows(const Surface& src, int sx, int sy, const Surface& dst, int dx, int dy,
                           int w, int h) {
  const SixteenBitMap& map = MapFor(*src.format, *dst.format);
  const int toBytes = dst.format->bitsPerPixel / 8;
  const bool vector = map.way == SixteenBitMap::Way::kShifts && toBytes != 3;
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = src.Row(sy + y) + 2 * sx;
    uint8_t* out = dst.Row(dy + y) + toBytes * dx;
    // Rows of 16- and 32-bit pixels are aligned to their pixels (little-endian host).
    if (map.fixedTo16 != nullptr) {
      map.fixedTo16(reinterpret_cast<const uint16_t*>(in), reinterpret_cast<uint16_t*>(out), w);
      continue;
    }
    if (map.fixedTo32 != nullptr) {
      map.fixedTo32(reinterpret_cast<const uint16_t*>(in), reinterpret_cast<uint32_t*>(out), w);
      continue;
    }
    if (vector && toBytes == 2) {
      ShiftRowTo16(map.channels, reinterpret_cast<const uint16_t*>(in),
                   reinterpret_cast<uint16_t*>(out), w);
      continue;
    }
    if (vector && toBytes == 4) {
      ShiftRowTo32(map.channels, reinterpret_cast<const uint16_t*>(in),
                   reinterpret_cast<uint32_t*>(out), w);
      continue;
    }
    for (int x = 0; x < w; ++x, in += 2) {
      const uint32_t value = map(in[0] | (in[1] << 8));
      if (toBytes == 3 && x + 1 < w) {
        std::memcpy(out, &value, 4);  // the fourth byte is the next pixel's, written next
        out += 3;
      } else {
        std::memcpy(out, &value, toBytes);
        out += toBytes;
      }
    }
  }
}

}  // namespace

RGBQUAD ColourOf(const PixelFormat& f, uint32_t value) {
  if (f.Indexed()) return value < f.palette.size() ? f.palette[value] : RGBQUAD{};
  return RGBQUAD{Channel(value, f.blueMask), Channel(value, f.greenMask), Channel(value, f.redMask),
                 0};
}

uint32_t ValueOf(const PixelFormat& f, RGBQUAD colour) {
  if (!f.Indexed()) {
    return Pack(colour.rgbRed, f.redMask) | Pack(colour.rgbGreen, f.greenMask) |
           Pack(colour.rgbBlue, f.blueMask);
  }
  uint32_t best = 0;
  int bestDistance = 1 << 30;
  for (size_t i = 0; i < f.palette.size(); ++i) {
    const int d = DistanceSquared(f.palette[i], colour);
    if (d < bestDistance) {
      bestDistance = d;
      best = static_cast<uint32_t>(i);
    }
  }
  return best;
}

void ConvertPixels(const Surface& src, int sx, int sy, const Surface& dst, int dx, int dy, int w,
                   int h) {
  const PixelFormat& from = *src.format;
  const PixelFormat& to = *dst.format;
  const int fromBpp = from.bitsPerPixel, toBpp = to.bitsPerPixel;

  // The common cases run as plain byte loops: the same format, and a 32-bit
  // screen to 24-bit rows.
  if (from == to && fromBpp >= 8) {
    const size_t bytes = static_cast<size_t>(w) * (fromBpp / 8);
    for (int y = 0; y < h; ++y) {
      std::memcpy(dst.Row(dy + y) + dx * (toBpp / 8), src.Row(sy + y) + sx * (fromBpp / 8), bytes);
    }
    return;
  }
  if (IsStandardBgrx(from) && IsStandardBgr(to)) {
    for (int y = 0; y < h; ++y) {
      const uint8_t* in = src.Row(sy + y) + 4 * sx;
      uint8_t* out = dst.Row(dy + y) + 3 * dx;
      // Four bytes at a time, each store overlapping the next pixel's; the
      // last pixel of the row takes its three bytes alone.
      for (int x = 0; x + 1 < w; ++x, in += 4, out += 3) std::memcpy(out, in, 4);
      std::memcpy(out, in, 3);
    }
    return;
  }

  if (fromBpp == 16 && !from.Indexed() && !to.Indexed() && toBpp >= 16) {
    ConvertSixteenBitRows(src, sx, sy, dst, dx, dy, w, h);
    return;
  }

  // Anything else: through the colour of each value. An indexed or 16-bit
  // source has few enough values to map each one once.
  std::vector<uint32_t> table;
  if (fromBpp <= 16) {
    table.resize(size_t{1} << fromBpp);
    for (size_t v = 0; v < table.size(); ++v) {
      table[v] = ValueOf(to, ColourOf(from, static_cast<uint32_t>(v)));
    }
  }
  std::unordered_map<uint32_t, uint32_t> nearest;  // indexed targets from deep sources
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = src.Row(sy + y);
    uint8_t* out = dst.Row(dy + y);
    for (int x = 0; x < w; ++x) {
      const uint32_t v = ReadPixel(in, sx + x, fromBpp);
      uint32_t mapped;
      if (!table.empty()) {
        mapped = table[v];
      } else if (!to.Indexed()) {
        mapped = ValueOf(to, ColourOf(from, v));
      } else {
        auto found = nearest.find(v);
        if (found == nearest.end())
          found = nearest.emplace(v, ValueOf(to, ColourOf(from, v))).first;
        mapped = found->second;
      }
      WritePixel(out, dx + x, toBpp, mapped);
    }
  }
}

void FillWhite(const Surface& dst, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return;
  const int bpp = dst.format->bitsPerPixel;
  const uint32_t white = ValueOf(*dst.format, RGBQUAD{255, 255, 255, 0});
  uint8_t* first = dst.Row(y);
  for (int col = 0; col < w; ++col) WritePixel(first, x + col, bpp, white);
  // Whole bytes of the other rows are copies of the first.
  const bool wholeBytes = (x * bpp) % 8 == 0 && (w * bpp) % 8 == 0;
  for (int row = 1; row < h; ++row) {
    uint8_t* out = dst.Row(y + row);
    if (wholeBytes) {
      std::memcpy(out + x * bpp / 8, first + x * bpp / 8, static_cast<size_t>(w) * bpp / 8);
    } else {
      for (int col = 0; col < w; ++col) WritePixel(out, x + col, bpp, white);
    }
  }
}

Surface RowsOf(const Surface& whole, int first, int count) {
  Surface rows = whole;
  const int top = whole.bottomUp ? whole.height - first - count : first;
  rows.data += static_cast<ptrdiff_t>(top) * whole.stride;
  rows.height = count;
  return rows;
}

}  // namespace platform
