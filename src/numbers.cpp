/*
 * Converts between text and 32-bit integers without throwing on malformed text. TextToInt skips
 * leading spaces, lets the prefix choose between hexadecimal and decimal, and returns the fallback
 * at the first character or size that does not fit.
 */
#include "numbers.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int32_t TextToInt(const std::string& text, int32_t fallback) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) return fallback;

  size_t hexStart = std::string::npos;
  if (text[i] == '$' || text[i] == 'x' || text[i] == 'X') {
    hexStart = i + 1;
  } else if (text[i] == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hexStart = i + 2;
  }
  if (hexStart != std::string::npos) {
    if (hexStart == text.size()) return fallback;
    uint32_t value = 0;
    int significant = 0;
    for (size_t j = hexStart; j < text.size(); ++j) {
      const int digit = HexValue(text[j]);
      if (digit < 0) return fallback;
      if (value != 0 || digit != 0) ++significant;
      // Leading zeros are free: "$00000000FF" is 255, while a ninth digit counted from the first
      // nonzero one gives the fallback.
      if (significant > 8) return fallback;
      value = (value << 4) | static_cast<uint32_t>(digit);
    }
    // The top bit becomes the sign, so "$FFFFFFFF" is -1.
    return static_cast<int32_t>(value);
  }

  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return fallback;
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return fallback;
    magnitude = magnitude * 10 + (text[i] - '0');
    // One above INT32_MAX passes here so that "-2147483648" can be read; without the minus it
    // fails below.
    if (magnitude > int64_t{INT32_MAX} + 1) return fallback;
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX) return fallback;
  return static_cast<int32_t>(value);
}

std::string IntToText(int32_t value) { return std::to_string(value); }
