// Random scenarios of plausible and hostile host traffic, drawn from a source of entropy: a seed
// for the property test and the scenario tool, the fuzzer's bytes for the fuzz target. The same
// seed gives the same scenario in every build.
//
//   Scenario s = GenerateScenario(1234);   // then WriteScenario(s), or CheckedMachine(s).RunAll()
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "sim/scenario_file.h"
#include "tests/generator/describe_event.h"

namespace qormini::sim {

class Entropy {
 public:
  virtual ~Entropy() = default;
  // A number below `bound` (bound 0 means below 2^32).
  virtual uint32_t Below(uint32_t bound) = 0;

  uint32_t Any32() { return Below(0); }
  uint8_t Byte() { return static_cast<uint8_t>(Below(256)); }
  bool Percent(uint32_t percent) { return Below(100) < percent; }
  template <class T>
  T Pick(std::initializer_list<T> choices) {
    return choices.begin()[Below(static_cast<uint32_t>(choices.size()))];
  }
};

// Splitmix64: small, fast and the same everywhere.
class SeededEntropy final : public Entropy {
 public:
  explicit SeededEntropy(uint64_t seed) : state_(seed) {}
  uint32_t Below(uint32_t bound) override;

 private:
  uint64_t state_;
};

// Reads the fuzzer's bytes, as few as the bound needs; zeros once they run out.
class ByteEntropy final : public Entropy {
 public:
  ByteEntropy(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t Below(uint32_t bound) override;
  bool Exhausted() const { return pos_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

struct GeneratorLimits {
  size_t max_events = 60;
};

Scenario GenerateScenario(Entropy& entropy, GeneratorLimits limits = {});
Scenario GenerateScenario(uint64_t seed, GeneratorLimits limits = {});

}  // namespace qormini::sim
