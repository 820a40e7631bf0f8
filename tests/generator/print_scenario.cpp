// Prints the random scenario of a seed as a qorsim scenario file, so that the same host traffic
// can be replayed by qorsim with any build of the driver and the traces compared:
//
//   build/tests/print_scenario 1234 > s.toml && build/tools/qorsim/qorsim s.toml --json
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/generator/scenario_generator.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s SEED [MAX_EVENTS]\n", argv[0]);
    return 2;
  }
  char* end = nullptr;
  unsigned long long seed = std::strtoull(argv[1], &end, 0);
  if (*end != 0) {
    std::fprintf(stderr, "%s: not a seed: %s\n", argv[0], argv[1]);
    return 2;
  }
  qormini::sim::GeneratorLimits limits;
  if (argc == 3) limits.max_events = std::strtoul(argv[2], nullptr, 0);
  if (limits.max_events == 0) limits.max_events = 1;
  std::string toml = qormini::sim::WriteScenario(qormini::sim::GenerateScenario(seed, limits));
  std::fwrite(toml.data(), 1, toml.size(), stdout);
  return 0;
}
