// A timed series from the command line: `count` shots, one every `every`
// seconds on a steady beat, the first at once, taken the ways the window's
// series takes them (where the desktop casts the screen, one cast for the
// whole series). Each path is printed as its file is written. Ctrl+C or
// SIGTERM ends the series after the shot in progress, said on stderr with
// how many of the shots were taken; a failed shot ends it, said on stderr
// with how many shots were taken.
#pragma once

#include <string>

// BMP shots when `bmp`, else JPEG at `qualityText`. Gives the exit code: 0
// when all `count` shots were written and their paths printed, 128 + the
// signal's number when Ctrl+C (130) or SIGTERM (143) ended it before, 1
// otherwise.
int TakeSeries(int count, int every, bool bmp, const std::string& qualityText);
