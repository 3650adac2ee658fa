#include "tests/support/heap.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

// The sanitizer runtime's count of the bytes its allocator holds for the program (the compiler
// ships no header declaring it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();

namespace crntest {
std::size_t heapBytesInUse() { return __sanitizer_get_current_allocated_bytes(); }
}  // namespace crntest

#else

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

// glibc's allocator under its exported internal names. Defining malloc and its relatives in the
// executable replaces them for every library of the process, the C library's own callers
// included; each replacement forwards and adds or subtracts the block's usable size.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void* __libc_valloc(std::size_t);
void* __libc_pvalloc(std::size_t);
void __libc_free(void*);
}

namespace {
std::atomic<std::size_t> inUse{0};

void* counted(void* p) {
  if (p != nullptr) inUse.fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
  return p;
}

void uncount(void* p) {
  if (p != nullptr) inUse.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
}
}  // namespace

extern "C" {
__attribute__((visibility("default"))) void* malloc(std::size_t n) {
  return counted(__libc_malloc(n));
}
__attribute__((visibility("default"))) void* calloc(std::size_t count, std::size_t n) {
  return counted(__libc_calloc(count, n));
}
__attribute__((visibility("default"))) void* realloc(void* p, std::size_t n) {
  // The old block is gone only when the call succeeds (or n is 0, which frees it).
  const std::size_t before = p != nullptr ? malloc_usable_size(p) : 0;
  void* q = __libc_realloc(p, n);
  if (q != nullptr || n == 0) inUse.fetch_sub(before, std::memory_order_relaxed);
  return counted(q);
}
__attribute__((visibility("default"))) void free(void* p) {
  uncount(p);
  __libc_free(p);
}
__attribute__((visibility("default"))) void* memalign(std::size_t align, std::size_t n) {
  return counted(__libc_memalign(align, n));
}
__attribute__((visibility("default"))) void* aligned_alloc(std::size_t align, std::size_t n) {
  return counted(__libc_memalign(align, n));
}
__attribute__((visibility("default"))) int posix_memalign(void** out, std::size_t align,
                                                          std::size_t n) {
  if (align < sizeof(void*) || (align & (align - 1)) != 0) return EINVAL;
  void* p = counted(__libc_memalign(align, n));
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
__attribute__((visibility("default"))) void* valloc(std::size_t n) {
  return counted(__libc_valloc(n));
}
__attribute__((visibility("default"))) void* pvalloc(std::size_t n) {
  return counted(__libc_pvalloc(n));
}
}

namespace crntest {
std::size_t heapBytesInUse() { return inUse.load(std::memory_order_relaxed); }
}  // namespace crntest

#endif
