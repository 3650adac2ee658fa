// The process's processor time, replaceable by tests. Any thread.
// The clock counts kProcessorClockTicksPerSecond ticks per second: 1,000,000 in the current
// toolkit, 100 in the older one (CRN_OLDER_TOOLKIT), whose system clock ran at that rate.
#pragma once

#include <ctime>

namespace crn {
#ifdef CRN_OLDER_TOOLKIT
inline constexpr long kProcessorClockTicksPerSecond = 100;
#else
inline constexpr long kProcessorClockTicksPerSecond = 1000000;
#endif
using ProcessorClockFunction = std::clock_t (*)();
// Processor time in ticks of kProcessorClockTicksPerSecond.
std::clock_t processorClock();
// Installs fn as the clock (counting in the same ticks); null restores the system's clock.
void setProcessorClock(ProcessorClockFunction fn);
}  // namespace crn
