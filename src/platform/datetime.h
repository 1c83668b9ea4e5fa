// Local clock, the process-wide date and time text formats, and the
// formatter that turns a clock reading into text with them.
#pragma once

#include <string>

namespace platform {

struct SYSTEMTIME {
  int wYear = 0;
  int wMonth = 0;  // 1..12
  int wDay = 0;    // 1..31
  int wHour = 0;   // 0..23
  int wMinute = 0;
  int wSecond = 0;
  int wMilliseconds = 0;
};

// The four settings used whenever a date or a time becomes text.
struct TFormatSettings {
  std::string ShortDateFormat = "yyyy-mm-dd";
  std::string LongDateFormat = "yyyy-mm-dd";
  std::string ShortTimeFormat = "hh:nn";
  std::string LongTimeFormat = "hh:nn:ss";
};

TFormatSettings& FormatSettings();

// One reading of the local wall clock.
SYSTEMTIME GetLocalTime();

// Formats a clock reading by the tokens of a date/time pattern: y-runs give
// the year (three or more: four digits, else two), d/dd the day, h/hh the hour,
// n/nn the minute, s/ss the second, m/mm the month, or the minute right after
// an hour token; "am/pm" and "a/p" switch the hours to the 12-hour clock. Text
// in quotes is copied; any other character stands for itself.
std::string FormatDateTime(const std::string& format, const SYSTEMTIME& time);

// The date with the short date format, the time with the long time format.
std::string DateToStr(const SYSTEMTIME& time);
std::string TimeToStr(const SYSTEMTIME& time);

// Blocks the thread; no message is processed meanwhile.
void Sleep(int milliseconds);

}  // namespace platform
