/*
 * Builds the texts for a series that ends early, through a failure or a signal, and leaves the
 * printing to the caller.
 */
#include "series_stop.h"

#include <signal.h>

std::string SeriesStoppedText(int shotsTaken) {
  if (shotsTaken <= 0) return "The series has stopped before its first shot.";
  if (shotsTaken == 1) return "The series has stopped after 1 shot.";
  return "The series has stopped after " + std::to_string(shotsTaken) + " shots.";
}

platform::Exception SeriesStopped(const platform::Exception& failure, int shotsTaken) {
  const std::string stopped = SeriesStoppedText(shotsTaken);
  // An empty detail is replaced, not extended, so the report gets no blank line.
  return platform::Exception(
      failure.Message(), failure.Detail().empty() ? stopped : failure.Detail() + "\n" + stopped);
}

std::string SeriesEndedText(int signal, int shotsTaken, int count) {
  const std::string name = signal == SIGINT    ? "SIGINT (Ctrl+C)"
                           : signal == SIGTERM ? "SIGTERM"
                                               : "signal " + std::to_string(signal);
  // The plural follows `count`, not the shots taken: "1 of 5 shots", but "0 of 1 shot".
  return name + " stopped the series after " + std::to_string(shotsTaken) + " of " +
         std::to_string(count) + (count == 1 ? " shot." : " shots.");
}
