#pragma once
// The main of a window benchmark: the offscreen platform unless a display is
// given, the application object around the benchmarks, `beforeRun` once the
// benchmark library has read its options, and `beforeExit` for what must go
// before the application object (the benchmark's own windows and threads).
#include <QApplication>

#include <benchmark/benchmark.h>

#include <functional>

namespace vx::bench {

inline int RunWindowBenchmarks(int argc, char** argv, const std::function<void()>& beforeRun = {},
                               const std::function<void()>& beforeExit = {}) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (beforeRun) beforeRun();
  benchmark::RunSpecifiedBenchmarks();
  if (beforeExit) beforeExit();
  benchmark::Shutdown();
  return 0;
}

}  // namespace vx::bench
