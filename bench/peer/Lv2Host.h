// A small LV2 host for the benchmarks: instantiates one plug-in by URI through lilv, connects
// its audio ports to caller buffers, its control ports to their default values and its atom
// ports to empty sequences, and runs it. It offers the features the measured peers require
// (URID map, bounded block length with its options, a worker run at once on the calling
// thread). Single-threaded; failures throw std::runtime_error.
#pragma once

#include <lilv/lilv.h>

#include <memory>
#include <string>
#include <vector>

namespace crnbench {

class Lv2Host {
 public:
  // maxBlock: the largest n run() will be given.
  Lv2Host(const std::string& uri, double rate, int maxBlock);
  ~Lv2Host();
  Lv2Host(const Lv2Host&) = delete;
  Lv2Host& operator=(const Lv2Host&) = delete;

  int audioInputs() const { return static_cast<int>(audioIn_.size()); }
  int audioOutputs() const { return static_cast<int>(audioOut_.size()); }
  // inputs: audioInputs() buffers, outputs: audioOutputs() buffers, n <= maxBlock.
  void run(const float* const* inputs, float* const* outputs, int n);

  struct State;  // features and URIDs, reached from the plug-in's callbacks

 private:
  std::unique_ptr<State> state_;
  LilvWorld* world_ = nullptr;
  LilvInstance* instance_ = nullptr;
  std::vector<unsigned> audioIn_, audioOut_, atomIn_, atomOut_;
  std::vector<float> controls_;
  std::vector<std::vector<unsigned char>> atoms_;
};

}  // namespace crnbench
