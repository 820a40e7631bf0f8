// Counts heap allocations made while a window is open. Linking this file replaces the global
// operator new of the process, so that a driver call that allocates is seen even when the
// allocation comes from code the test does not own.
#pragma once

#include <cstddef>

namespace qormini::sim {

class HeapWindow {
 public:
  HeapWindow();
  ~HeapWindow();
  HeapWindow(const HeapWindow&) = delete;
  HeapWindow& operator=(const HeapWindow&) = delete;

  // Allocations made since the window opened.
  size_t Allocations() const;

 private:
  size_t start_;
};

}  // namespace qormini::sim
