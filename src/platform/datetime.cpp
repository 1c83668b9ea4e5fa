/*
 * Turns a clock reading into text by walking a pattern from left to right: each pass takes one
 * quoted piece, one am/pm marker or one run of the same character, appends its text and moves on.
 * What an "m" means depends on whether an hour came before it, which the walk remembers between
 * passes. DateToStr and TimeToStr feed it patterns from the one settings object, so a change there
 * shows in the next text made.
 */
#include "platform/datetime.h"

#include <cctype>
#include <cstdio>

namespace platform {

TFormatSettings& FormatSettings() {
  static TFormatSettings settings;
  return settings;
}

namespace {

std::string Padded(int value, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*d", width, value);
  return text;
}

// `word` must be in lower case, since only the letters of `s` are lowered before the comparison; a
// text that ends within the word does not match.
bool StartsWithNoCase(const std::string& s, size_t at, const char* word) {
  for (size_t i = 0; word[i] != '\0'; ++i) {
    if (at + i >= s.size() || std::tolower(static_cast<unsigned char>(s[at + i])) != word[i]) {
      return false;
    }
  }
  return true;
}

// Whether an AM/PM marker follows position `from` in the pattern.
bool HasAmPmMarkerAfter(const std::string& format, size_t from) {
  for (size_t i = from; i < format.size(); ++i) {
    if (StartsWithNoCase(format, i, "am/pm") || StartsWithNoCase(format, i, "a/p")) return true;
  }
  return false;
}

}  // namespace

std::string FormatDateTime(const std::string& format, const SYSTEMTIME& t) {
  std::string out;
  bool lastWasHour = false;
  size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t run = 1;
    while (i + run < format.size() &&
           std::tolower(static_cast<unsigned char>(format[i + run])) == lower) {
      ++run;
    }
    if (c == '"' || c == '\'') {
      // A quote without its partner copies the rest of the pattern; `stop + 1` then lies past the
      // end, which ends the walk.
      const size_t end = format.find(c, i + 1);
      const size_t stop = end == std::string::npos ? format.size() : end;
      out += format.substr(i + 1, stop - i - 1);
      i = stop + 1;
      continue;
    }
    if (StartsWithNoCase(format, i, "am/pm")) {
      out += t.wHour < 12 ? "am" : "pm";
      i += 5;
      continue;
    }
    if (StartsWithNoCase(format, i, "a/p")) {
      out += t.wHour < 12 ? "a" : "p";
      i += 3;
      continue;
    }
    switch (lower) {
      case 'y':
        // The year 2007 gives "2007" for three or more letters and "07" for fewer.
        out += run >= 3 ? Padded(t.wYear, 4) : Padded(t.wYear % 100, 2);
        lastWasHour = false;
        break;
      case 'm':
        // Separators leave the flag set, so "hh:mm" gives the minutes; another token clears it, so
        // the last part of "hh:nn mm" is the month.
        if (lastWasHour) {
          out += Padded(t.wMinute, run >= 2 ? 2 : 1);
        } else {
          out += Padded(t.wMonth, run >= 2 ? 2 : 1);
        }
        lastWasHour = false;
        run = run >= 2 ? 2 : 1;
        break;
      case 'd':
        out += Padded(t.wDay, run >= 2 ? 2 : 1);
        run = run >= 2 ? 2 : 1;
        lastWasHour = false;
        break;
      case 'h': {
        int hour = t.wHour;
        if (HasAmPmMarkerAfter(format, i + run)) {
          // Hours 0 and 12 both become 12, and 13 becomes 1.
          hour = hour % 12 == 0 ? 12 : hour % 12;
        }
        out += Padded(hour, run >= 2 ? 2 : 1);
        run = run >= 2 ? 2 : 1;
        lastWasHour = true;
        break;
      }
      case 'n':
        out += Padded(t.wMinute, run >= 2 ? 2 : 1);
        run = run >= 2 ? 2 : 1;
        lastWasHour = false;
        break;
      case 's':
        out += Padded(t.wSecond, run >= 2 ? 2 : 1);
        run = run >= 2 ? 2 : 1;
        lastWasHour = false;
        break;
      default:
        out.append(run, c);
        break;
    }
    i += run;
  }
  return out;
}

std::string DateToStr(const SYSTEMTIME& t) {
  return FormatDateTime(FormatSettings().ShortDateFormat, t);
}

std::string TimeToStr(const SYSTEMTIME& t) {
  return FormatDateTime(FormatSettings().LongTimeFormat, t);
}

}  // namespace platform
