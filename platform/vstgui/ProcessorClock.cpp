#include "platform/vstgui/ProcessorClock.h"

#include <atomic>

namespace crn {
namespace {
std::atomic<ProcessorClockFunction> clockFunction{nullptr};

static_assert(CLOCKS_PER_SEC % kProcessorClockTicksPerSecond == 0);
std::clock_t systemClock() {
  return std::clock() / static_cast<std::clock_t>(CLOCKS_PER_SEC / kProcessorClockTicksPerSecond);
}
}  // namespace

std::clock_t processorClock() {
  const ProcessorClockFunction fn = clockFunction.load(std::memory_order_relaxed);
  return fn ? fn() : systemClock();
}

void setProcessorClock(ProcessorClockFunction fn) {
  clockFunction.store(fn, std::memory_order_relaxed);
}
}  // namespace crn
