// Test access to the engine's block loop: CrannockII::process with a hook that runs after an
// internal block's check and before its stages, where a change from another thread may land.
#pragma once

#include "engine/CrannockII.h"

namespace crntest {

struct EngineBlockSeam {
  // e.process(in, left, right, n), calling between(at) for the internal block that starts at
  // sample `at` of the call, between its check and its stages.
  template <class Between>
  static void process(CrannockII& e, const double* in, double* left, double* right, int n,
                      Between&& between) {
    e.processInternalBlocks(in, left, right, n, between);
  }
};

}  // namespace crntest
