// What a series that a failure ended says under the failure's own message:
// that it has stopped, and after how many shots.
#pragma once

#include <string>

#include "platform/errors.h"

// "The series has stopped after 3 shots." (1 shot; before its first shot).
std::string SeriesStoppedText(int shotsTaken);

// `failure` as the series reports it: the same message, its detail followed
// by a line that says the series stopped after `shotsTaken` shots.
platform::Exception SeriesStopped(const platform::Exception& failure, int shotsTaken);
