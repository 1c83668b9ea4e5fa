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

// What a series that the signal `signal` ended says, with how many of its
// `count` shots were taken: "SIGINT stopped the series after 2 of 5 shots."
std::string SeriesEndedText(int signal, int shotsTaken, int count);
