// The bytes the process holds in heap allocations, whoever made them (the test, a plug-in file
// and the libraries it brought in), for tests that check what a sequence of calls leaves behind.
// Only differences between two readings mean something: compare a reading before a repeated
// sequence with one after it.
//
// Linking this library replaces malloc and its relatives in the test binary (plain builds: they
// forward to the C library's allocator and keep a count); under AddressSanitizer or
// ThreadSanitizer the sanitizer's own count is read instead.
#pragma once

#include <cstddef>

namespace crntest {

// Bytes currently allocated through malloc, calloc, realloc and the aligned allocators, by all
// threads. Plain builds count usable sizes, AddressSanitizer requested sizes, ThreadSanitizer
// its size classes.
std::size_t heapBytesInUse();

}  // namespace crntest
