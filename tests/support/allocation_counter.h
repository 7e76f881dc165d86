#pragma once

// Counts every allocation of the program that includes this header, so that
// a test or a benchmark can show that a stretch of code made none. It
// replaces the global operator new: include it in one source file of a
// program only.

#include <atomic>
#include <cstdlib>
#include <new>

namespace velodial::test {

inline std::atomic<long> g_allocations{0};
inline thread_local long t_allocations = 0;

// Allocations so far.
inline long allocations() { return g_allocations.load(std::memory_order_relaxed); }
// Those of the calling thread alone, for code that runs beside threads that
// allocate.
inline long allocations_on_this_thread() { return t_allocations; }

}  // namespace velodial::test

// Every unaligned form is replaced, so that each allocation is counted and
// each one is freed by the allocator that made it: the library's own
// operator new(nothrow), behind std::stable_sort's buffer, would otherwise
// be freed by the replaced delete (a mismatch that AddressSanitizer stops).
inline void* velodial_counted_allocation(std::size_t size) noexcept {
  velodial::test::g_allocations.fetch_add(1, std::memory_order_relaxed);
  ++velodial::test::t_allocations;
  return std::malloc(size == 0 ? 1 : size);
}

void* operator new(std::size_t size) {
  if (void* p = velodial_counted_allocation(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = velodial_counted_allocation(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return velodial_counted_allocation(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return velodial_counted_allocation(size);
}
// GCC takes the malloc inside the replaced operator new for a mismatch with
// the free here once both are inlined into a caller.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop
