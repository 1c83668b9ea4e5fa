/*
 * Resizes a picture in two passes, first along the rows and then down the columns. Taps works out
 * once per axis which source pixels each new pixel draws on, and Resampled applies those weights
 * to red, green and blue as floats. Rounding to bytes happens only at the end, in Pack, so the
 * first pass adds no rounding error of that kind.
 */
#include "platform/linux/desktop/resample.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// weights[i] belongs to source position from + i; as Taps returns them, the weights add up to 1.
struct Tap {
  int from = 0;
  std::vector<float> weights;
};

// For each destination position along one axis, the source positions it
// draws on and their weights.
std::vector<Tap> Taps(int source, int destination) {
  const double ratio = static_cast<double>(source) / destination;
  const double support = std::max(1.0, ratio);
  std::vector<Tap> taps(static_cast<size_t>(destination));
  for (int d = 0; d < destination; ++d) {
    // Maps pixel centres rather than edges. From 4 pixels to 2, ratio and support are 2 and d = 0
    // has its centre at 0.5, so positions 0 to 2 weigh 0.75, 0.75 and 0.25 before they are divided
    // by their sum, 1.75.
    const double centre = (d + 0.5) * ratio - 0.5;
    const int first = std::max(0, static_cast<int>(std::floor(centre - support)) + 1);
    const int last = std::min(source - 1, static_cast<int>(std::ceil(centre + support)) - 1);
    Tap& tap = taps[static_cast<size_t>(d)];
    tap.from = first;
    double sum = 0;
    for (int s = first; s <= last; ++s) {
      const double weight = std::max(0.0, 1.0 - std::abs(s - centre) / support);
      tap.weights.push_back(static_cast<float>(weight));
      sum += weight;
    }
    if (tap.weights.empty()) {  // nearest, where the tent caught nothing
      tap.from = std::clamp(static_cast<int>(std::lround(centre)), 0, source - 1);
      tap.weights.push_back(1);
      sum = 1;
    }
    // Near an edge part of the tent falls outside the source; dividing by the sum keeps the border
    // from darkening.
    for (float& weight : tap.weights) weight = static_cast<float>(weight / sum);
  }
  return taps;
}

// Alpha is always written as opaque, whatever the source pixel held.
uint32_t Pack(const float* channels) {
  auto channel = [](float v) {
    return static_cast<uint32_t>(std::clamp(static_cast<int>(std::lround(v)), 0, 255));
  };
  return 0xFF000000u | channel(channels[0]) << 16 | channel(channels[1]) << 8 | channel(channels[2]);
}

}  // namespace

Picture Resampled(const Picture& from, int width, int height) {
  // Across first (every source row to the new width), then down.
  const std::vector<Tap> across = Taps(from.width, width);
  // New width by old height, three floats a pixel; the second pass reads whole rows of it.
  std::vector<float> wide(static_cast<size_t>(width) * from.height * 3);
  for (int y = 0; y < from.height; ++y) {
    const uint32_t* row = from.Row(y);
    float* out = wide.data() + static_cast<size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x) {
      const Tap& tap = across[static_cast<size_t>(x)];
      float r = 0, g = 0, b = 0;
      for (size_t i = 0; i < tap.weights.size(); ++i) {
        const uint32_t p = row[tap.from + static_cast<int>(i)];
        r += tap.weights[i] * static_cast<float>(p >> 16 & 0xFF);
        g += tap.weights[i] * static_cast<float>(p >> 8 & 0xFF);
        b += tap.weights[i] * static_cast<float>(p & 0xFF);
      }
      out[x * 3] = r;
      out[x * 3 + 1] = g;
      out[x * 3 + 2] = b;
    }
  }
  const std::vector<Tap> down = Taps(from.height, height);
  Picture to;
  to.width = width;
  to.height = height;
  to.pixels.resize(static_cast<size_t>(width) * height);
  std::vector<float> sums(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    const Tap& tap = down[static_cast<size_t>(y)];
    std::fill(sums.begin(), sums.end(), 0.0f);
    for (size_t i = 0; i < tap.weights.size(); ++i) {
      const float* row = wide.data() + static_cast<size_t>(tap.from + static_cast<int>(i)) * width * 3;
      for (size_t c = 0; c < sums.size(); ++c) sums[c] += tap.weights[i] * row[c];
    }
    uint32_t* out = to.Row(y);
    for (int x = 0; x < width; ++x) out[x] = Pack(&sums[static_cast<size_t>(x) * 3]);
  }
  return to;
}

}  // namespace platform
