// What finding Kaplo's window in a cast's frame costs a shot: the marks
// taken from the window's picture as it hides, and a search of a whole
// 1920x1080 frame, without the window (every pixel looked at) and with it.
#include <benchmark/benchmark.h>

#include "window_pictures.h"

namespace {

using testing_support::KaploLikeWindow;
using testing_support::Screen;

void BM_MarksOfA366x220Window(benchmark::State& state) {
  const platform::Picture picture = KaploLikeWindow(366, 220);
  for (auto _ : state) {
    platform::WindowMarks marks(picture);
    benchmark::DoNotOptimize(marks);
  }
}

void BM_SearchOfAFrameWithoutTheWindow(benchmark::State& state) {
  const platform::WindowMarks marks(KaploLikeWindow(366, 220));
  Screen screen(1920, 1080);
  screen.FillBusy(3);
  for (auto _ : state) benchmark::DoNotOptimize(screen.Shows(marks));
}

void BM_SearchOfAFrameWithTheWindowAtTheBottomRight(benchmark::State& state) {
  const platform::WindowMarks marks(KaploLikeWindow(366, 220));
  Screen screen(1920, 1080);
  screen.FillBusy(3);
  screen.Draw(KaploLikeWindow(366, 220), 1920 - 366, 1080 - 220);
  for (auto _ : state) benchmark::DoNotOptimize(screen.Shows(marks));
}

BENCHMARK(BM_MarksOfA366x220Window)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchOfAFrameWithoutTheWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchOfAFrameWithTheWindowAtTheBottomRight)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
