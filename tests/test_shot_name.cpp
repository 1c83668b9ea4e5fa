// The shot's file name and the date/time formatter behind it.
#include <gtest/gtest.h>

#include "platform/datetime.h"
#include "screenshot.h"

using namespace platform;

namespace {

// Builds fixed clock readings and compares the text made from them with literals, first as whole
// shot paths, then as single format patterns. The path test depends on the process-wide format
// settings, which it sets first and leaves set; the pattern test passes its format in each row.
SYSTEMTIME At(int year, int month, int day, int hour, int minute, int second, int ms = 0) {
  SYSTEMTIME t;
  t.wYear = year;
  t.wMonth = month;
  t.wDay = day;
  t.wHour = hour;
  t.wMinute = minute;
  t.wSecond = second;
  t.wMilliseconds = ms;
  return t;
}

TEST(ShotName, StampsComeFromTheClockReadingWithTheProgramsFormats) {
  FormatSettings().ShortDateFormat = "yyyymmdd";
  FormatSettings().LongTimeFormat = "hhmmss";
  struct Row {
    SYSTEMTIME time;
    const char* extension;
    const char* name;
  } rows[] = {
      {At(2002, 3, 7, 9, 5, 3), ".bmp", "c:\\20020307_090503.bmp"},
      {At(2002, 3, 7, 9, 5, 3), ".jpeg", "c:\\20020307_090503.jpeg"},
      {At(2026, 12, 16, 0, 0, 0), ".bmp", "c:\\20261216_000000.bmp"},
      {At(2026, 12, 16, 13, 0, 0), ".bmp", "c:\\20261216_130000.bmp"},
      {At(1999, 12, 31, 23, 59, 59, 999), ".bmp", "c:\\19991231_235959.bmp"},  // ms dropped
  };
  for (const Row& row : rows) EXPECT_EQ(ShotFileName(row.time, row.extension), row.name);
}

TEST(FormatDateTime, TokensFollowTheirRules) {
  // Month 3 and minute 5 differ so that the two meanings of mm show: alone it gives the month,
  // "03", but after hh the minute, "15:05". Hour 15 likewise tells the clocks apart, becoming 03
  // once am/pm is in the format.
  const SYSTEMTIME t = At(2002, 3, 7, 15, 5, 3);
  struct Row {
    const char* format;
    const char* text;
  } rows[] = {
      {"yyyymmdd", "20020307"},
      {"yy", "02"},
      {"yyy", "2002"},
      {"hhmmss", "150503"},
      {"hh:mm", "15:05"},
      {"mm", "03"},
      {"hh:nn am/pm", "03:05 pm"},
      {"d.m.yyyy", "7.3.2002"},
      {"'at' hh", "at 15"},
  };
  for (const Row& row : rows) EXPECT_EQ(FormatDateTime(row.format, t), row.text) << row.format;
}

}  // namespace
