// One screen shot: the primary screen copied into a fresh image, named after
// the local date and time, and written by the chosen writer.
#pragma once

#include <string>

#include "platform/datetime.h"
#include "platform/graphics.h"

// Sizes the image to width x height and copies that rectangle of the screen,
// from (x, y), into it. Raises EOutOfResources when the screen cannot be
// opened or copied, so that a failed copy is never written as a white picture.
void GrabScreen(platform::TImage* image, int x, int y, int width, int height);

// Sets the process's date and time formats as shot names need them
// (yyyymmdd, hhmmss): the window does when it is made, a shot without it first.
void SetShotNameFormats();

// "c:\" + yyyymmdd + "_" + hhmmss + extension (".bmp" or ".jpeg"), both
// stamps from the one clock reading given.
std::string ShotFileName(const platform::SYSTEMTIME& time, const std::string& extension);

// Takes one shot of the primary screen and writes it as c:\yyyymmdd_hhmmss.bmp
// when `bmp`, else as .jpeg at `qualityText`. Everything it makes is released
// on every path; failures pass to the caller.
void TakeScreenShot(bool bmp, const std::string& qualityText);
