#include "series_stop.h"

std::string SeriesStoppedText(int shotsTaken) {
  if (shotsTaken <= 0) return "The series has stopped before its first shot.";
  if (shotsTaken == 1) return "The series has stopped after 1 shot.";
  return "The series has stopped after " + std::to_string(shotsTaken) + " shots.";
}

platform::Exception SeriesStopped(const platform::Exception& failure, int shotsTaken) {
  const std::string stopped = SeriesStoppedText(shotsTaken);
  return platform::Exception(
      failure.Message(), failure.Detail().empty() ? stopped : failure.Detail() + "\n" + stopped);
}
