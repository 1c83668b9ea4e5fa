// Reading and writing the whole numbers typed into and shown in the window.
#pragma once

#include <cstdint>
#include <string>

// The text as a 32-bit signed integer, or `fallback` when it is not one:
// leading spaces skipped, then a sign and decimal digits, or "$", "x" or "0x"
// and at most eight significant hexadecimal digits taken as a 32-bit pattern;
// nothing may follow the digits. Never fails.
int32_t TextToInt(const std::string& text, int32_t fallback);

// Plain decimal: "-" before negatives, no "+", no leading zeros, no grouping.
std::string IntToText(int32_t value);
