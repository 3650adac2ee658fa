// Lock-free hand-over between a parameter thread and the audio thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace crn {

// A value written by one thread and read by another, with relaxed order: a reader may see the
// old value for a sample, never a torn one. On x86-64 and ARM64 loads and stores compile to
// plain moves.
template <class T>
class Relaxed {
 public:
  Relaxed() : v_(T{}) {}
  Relaxed(T v) : v_(v) {}  // NOLINT: reads like the plain value it stands for
  Relaxed(const Relaxed& o) : v_(o.load()) {}
  Relaxed& operator=(const Relaxed& o) { store(o.load()); return *this; }
  Relaxed& operator=(T v) { store(v); return *this; }
  operator T() const { return load(); }  // NOLINT
  T load() const { return v_.load(std::memory_order_relaxed); }
  void store(T v) { v_.store(v, std::memory_order_relaxed); }

 private:
  std::atomic<T> v_;
};

// A request posted from any thread and taken once by the audio thread. Posting never loses a
// request: a post that races with take() is seen by the next take(). Whatever the poster wrote
// before post() is visible to the audio thread after take() returns true.
class ChangeFlag {
 public:
  // Any thread.
  void post() { posted_.fetch_add(1, std::memory_order_release); }
  // Audio thread only: true once for every run of posts since the last true.
  bool take() {
    const std::uint32_t p = posted_.load(std::memory_order_acquire);
    if (p == taken_) return false;
    taken_ = p;
    return true;
  }
  // Audio thread only: a post is waiting, without taking it.
  bool pending() const { return posted_.load(std::memory_order_acquire) != taken_; }

 private:
  std::atomic<std::uint32_t> posted_{0};
  std::uint32_t taken_ = 0;
};

// Runs the designs of a section whose setters may be called from several threads at once,
// without a lock and without waiting: the first caller designs; a caller that arrives while a
// design runs leaves its request and returns, and the designing thread designs again before it
// returns, from the settings stored by then. The last design therefore reads the settings of
// the last setter calls together, and two designs never write the targets at the same time.
// A setter stores its settings first, then calls run. The audio thread never calls it.
class DesignGate {
 public:
  template <class Design>
  void run(Design&& design) {
    if (requests_.fetch_add(1, std::memory_order_acq_rel) != 0) return;
    std::uint32_t seen;
    do {
      seen = requests_.load(std::memory_order_acquire);
      design();
    } while (requests_.fetch_sub(seen, std::memory_order_acq_rel) != seen);
  }

 private:
  std::atomic<std::uint32_t> requests_{0};
};

// Any thread: stores v into a setting and posts `changed` unless v equals the stored value (NaN
// never does).
inline void storeChanged(Relaxed<double>& setting, double v, ChangeFlag& changed) {
  if (v == setting.load()) return;
  setting = v;
  changed.post();
}

}  // namespace crn
