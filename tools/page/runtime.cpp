// What the page's runtime needs besides qorsim's sources.
#include <csignal>
#include <cstdio>
#include <iostream>

// The runtime stays up between runs, so nothing flushes the standard streams at an exit: the
// page flushes them after each run to have every byte.
extern "C" void qorsim_page_flush() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
}

// Emscripten's C library has no sigaltstack; the browser raises no signal that would need the
// other stack that qorsim sets up for its fault report.
extern "C" int sigaltstack(const stack_t*, stack_t*) {
  return 0;
}
