// Reading and writing whole numbers: a table of texts, and random texts
// checked against a plain model of the rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <regex>

#include "numbers.h"

namespace {

// Checks the conversion between text and 32-bit integers in both directions. A fixed table pins
// down the texts that are accepted or refused, and a second test feeds 100000 generated texts to
// both TextToInt and Model, which must agree. Model decides by regular expressions and digit
// counts, so a change to the accepted forms has to be made in it as well as in the table.
struct Row {
  const char* text;
  int32_t fallback;
  // Equal to the fallback in the rows whose text is refused, different from it in the accepted
  // ones.
  int32_t value;
};

TEST(TextToInt, ReadsTheTextsItShould) {
  const Row rows[] = {
      {"", 5, 5},
      {"   ", 5, 5},
      {"0", 5, 0},
      {"7", 5, 7},
      {"+7", 5, 7},
      {"-7", 5, -7},
      {"-0", 5, 0},
      {"   12", 5, 12},  // leading spaces skipped
      {"\t12", 5, 5},    // only the space character is skipped
      {"12 ", 5, 5},     // nothing may follow
      {"1 2", 5, 5},
      {"12a", 5, 5},
      {"2147483647", 5, 2147483647},
      {"-2147483648", 5, INT32_MIN},
      {"2147483648", 5, 5},  // beyond the range
      {"-2147483649", 5, 5},
      {"99999999999999999999", 5, 5},
      {"000000000000000000007", 5, 7},
      {"$A", 5, 10},
      {"0xA", 5, 10},
      {"0XA", 5, 10},
      {"xff", 5, 255},
      {"Xff", 5, 255},
      {"$FFFFFFFF", 5, -1},
      {"$80000000", 5, INT32_MIN},
      {"$7fffffff", 5, 2147483647},
      {"$000000000FF", 1, 255},  // leading zeros are not significant
      {"$100000000", 1, 1},      // nine significant digits
      {"$", 1, 1},
      {"0x", 1, 1},
      {"-$A", 1, 1},  // no sign before a hexadecimal prefix
      {"+0x1", 1, 1},
      {"$G", 1, 1},
      {"  $10", 1, 16},
      {"+", 1, 1},
      {"-", 1, 1},
      {"1.5", 80, 80},
      {"abc", 80, 80},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(TextToInt(row.text, row.fallback), row.value) << '"' << row.text << '"';
  }
}

TEST(IntToText, WritesPlainDecimal) {
  EXPECT_EQ(IntToText(0), "0");
  EXPECT_EQ(IntToText(42), "42");
  EXPECT_EQ(IntToText(-42), "-42");
  EXPECT_EQ(IntToText(INT32_MAX), "2147483647");
  // The lowest value has no positive int32_t counterpart, so negating it first would overflow.
  EXPECT_EQ(IntToText(INT32_MIN), "-2147483648");
}

// The rules, written as plainly as they read.
int32_t Model(const std::string& text, int32_t fallback) {
  // A tab is kept here and then matches neither pattern, so it yields the fallback.
  const size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return fallback;
  const std::string rest = text.substr(start);
  static const std::regex decimal("[+-]?[0-9]+");
  static const std::regex hexadecimal("(\\$|[xX]|0[xX])([0-9a-fA-F]+)");
  std::smatch match;
  if (std::regex_match(rest, decimal)) {
    std::string digits = rest;
    const bool negative = digits[0] == '-';
    if (digits[0] == '+' || digits[0] == '-') digits = digits.substr(1);
    // Keeps the last digit when all are zeros: "000" becomes "0", not an empty string.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    // Ten digits cover the range and keep std::stoll from throwing on longer input.
    if (digits.size() > 10) return fallback;
    const long long value = (negative ? -1 : 1) * std::stoll(digits);
    return value < INT32_MIN || value > INT32_MAX ? fallback : static_cast<int32_t>(value);
  }
  if (std::regex_match(rest, match, hexadecimal)) {
    std::string digits = match[2];
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    if (digits.size() > 8) return fallback;
    // Eight digits fill 32 bits, so the top bit becomes the sign: FFFFFFFF gives -1.
    return static_cast<int32_t>(std::stoul(digits, nullptr, 16));
  }
  return fallback;
}

TEST(TextToInt, AgreesWithThePlainModelOnRandomTexts) {
  // The fixed seed repeats the same texts on each run.
  std::mt19937 random(20261216);
  const std::string alphabet = " +-$xX0123456789aAfFgG\t.";
  for (int i = 0; i < 100000; ++i) {
    std::string text;
    if (i % 2 == 0) {
      // Numbers near the edges, written in every accepted form.
      const int64_t value = static_cast<int64_t>(random()) - (int64_t{1} << 31) +
                            static_cast<int64_t>(random() % 5) - 2;
      // The value runs from two below INT32_MIN to two above INT32_MAX, so both sides of each
      // limit can occur.
      const int form = static_cast<int>(random() % 4);
      char buffer[64];
      if (form == 0) std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
      // A negative value gives "+-5", which must be refused.
      if (form == 1) std::snprintf(buffer, sizeof buffer, "+%lld", static_cast<long long>(value));
      // The 36-bit mask leaves a negative value nine significant digits, one too many: -1 becomes
      // FFFFFFFFF. The padding adds leading zeros, which must not count.
      if (form == 2)
        std::snprintf(buffer, sizeof buffer, "$%0*llX", static_cast<int>(random() % 12),
                      static_cast<unsigned long long>(value) & 0xFFFFFFFFFull);
      if (form == 3)
        std::snprintf(buffer, sizeof buffer, "0x%llx",
                      static_cast<unsigned long long>(value) & 0x1FFFFFFFFull);
      text = std::string(random() % 3, ' ') + buffer;
    } else {
      // Zero to 13 characters, so the empty text occurs too.
      for (size_t n = random() % 14; n > 0; --n) text += alphabet[random() % alphabet.size()];
    }
    ASSERT_EQ(TextToInt(text, -77), Model(text, -77)) << '"' << text << '"';
  }
}

}  // namespace
