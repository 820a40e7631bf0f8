/*
 * Replaces the process's global operator new and delete with versions built on malloc and free,
 * and raises a per-thread counter while a HeapWindow is open on the calling thread. A window saves
 * the counter when it opens and Allocations subtracts that start, so nested windows on one thread
 * each count from their own opening. Frees are not counted.
 */
#include "tests/checker/heap_counter.h"

#include <cstdlib>
#include <new>

namespace {

// Counted only while a window is open, so the rest of the test process is not slowed or
// disturbed. Windows do not nest across threads; the driver is single-threaded.
thread_local int open_windows = 0;
thread_local size_t allocations = 0;

void* Allocate(std::size_t size) {
  if (open_windows > 0) ++allocations;
  // malloc(0) may return null, which would look like a failure below, so an empty request takes
  // one byte.
  if (size == 0) size = 1;
  void* p = std::malloc(size);
  if (!p) throw std::bad_alloc();
  return p;
}

void* AllocateAligned(std::size_t size, std::align_val_t align) {
  if (open_windows > 0) ++allocations;
  // aligned_alloc wants a size that is a multiple of the alignment: 100 bytes at 64 become 163 /
  // 64 * 64 = 128, and 0 bytes become 64.
  std::size_t alignment = static_cast<std::size_t>(align);
  std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  void* p = std::aligned_alloc(alignment, rounded ? rounded : alignment);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (open_windows > 0) ++allocations;
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (open_windows > 0) ++allocations;
  return std::malloc(size ? size : 1);
}
void* operator new(std::size_t size, std::align_val_t align) {
  return AllocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return AllocateAligned(size, align);
}
// free accepts memory from both malloc and aligned_alloc, so the aligned forms of delete need no
// other path.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}

namespace qormini::sim {

HeapWindow::HeapWindow() : start_(allocations) {
  ++open_windows;
}
HeapWindow::~HeapWindow() {
  --open_windows;
}
size_t HeapWindow::Allocations() const {
  return allocations - start_;
}

}  // namespace qormini::sim
