// Thousands of random scenarios of host traffic, every call checked against the rules of
// CheckedMachine. The run is bounded by a number of scenarios and a time budget; a failure
// prints its seed, the command that replays it, and a minimised scenario file.
//
// Environment (all optional):
//   QORMINI_SEED=N        replay that one seed only
//   QORMINI_FIRST_SEED=N  first seed of the run (default 1)
//   QORMINI_SCENARIOS=N   number of scenarios (default 20000)
//   QORMINI_SECONDS=S     time budget in seconds (default 60)
//   QORMINI_EMULATED_SCENARIOS=N  scenarios run on the i386 image (default 5000)
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "tests/checker/checked_machine.h"
#include "tests/generator/scenario_generator.h"

namespace qormini::sim {
namespace {

std::optional<uint64_t> FromEnvironment(const char* name) {
  const char* text = std::getenv(name);
  if (!text || !*text) return std::nullopt;
  return std::strtoull(text, nullptr, 0);
}

using EntryCounts = std::array<size_t, kEntryCount + 1>;

std::optional<Violation> FirstViolation(const Scenario& scenario, EntryCounts* calls = nullptr) {
  CheckedMachine machine(scenario);
  machine.RunAll();
  if (calls) {
    for (size_t i = 0; i < calls->size(); ++i) (*calls)[i] += machine.calls_by_entry()[i];
  }
  if (machine.violations().empty()) return std::nullopt;
  return machine.violations().front();
}

bool FailsWith(const Scenario& scenario, const std::string& rule) {
  std::optional<Violation> v = FirstViolation(scenario);
  return v && v->rule == rule;
}

// Drops events and registry values while the same rule still breaks: the smaller scenario is
// what a regression test is written from.
Scenario Minimise(Scenario s, const Violation& found) {
  s.events.resize(found.event + 1);
  for (size_t chunk = s.events.size() / 2; chunk >= 1; chunk /= 2) {
    for (size_t at = 0; at + chunk <= s.events.size();) {
      Scenario smaller = s;
      smaller.events.erase(smaller.events.begin() + at, smaller.events.begin() + at + chunk);
      if (FailsWith(smaller, found.rule)) {
        s = std::move(smaller);
      } else {
        at += chunk;
      }
    }
  }
  // Each value, then each key left, that the fault shows without.
  for (size_t key = 0; key < s.registry.size(); ++key) {
    for (size_t at = 0; at < s.registry[key].values.size();) {
      Scenario smaller = s;
      smaller.registry[key].values.erase(smaller.registry[key].values.begin() + at);
      if (FailsWith(smaller, found.rule)) {
        s = std::move(smaller);
      } else {
        ++at;
      }
    }
  }
  for (size_t at = 0; at < s.registry.size();) {
    Scenario smaller = s;
    smaller.registry.erase(smaller.registry.begin() + at);
    if (FailsWith(smaller, found.rule)) {
      s = std::move(smaller);
    } else {
      ++at;
    }
  }
  return s;
}

void Report(uint64_t seed, const Scenario& scenario, const Violation& v) {
  Scenario minimal = Minimise(scenario, v);
  std::optional<Violation> again = FirstViolation(minimal);
  ADD_FAILURE() << "seed " << seed << ", event " << v.event << " ("
                << Describe(scenario.events[v.event]) << "): " << v.rule << ": " << v.detail
                << "\n  replay: QORMINI_SEED=" << seed << " build/tests/property_test"
                << "\n  scenario file: build/tests/print_scenario " << seed << " > seed.toml"
                << "\n  minimised (" << minimal.events.size() << " events, breaks at event "
                << (again ? again->event : 0) << "):\n"
                << WriteScenario(minimal);
}

TEST(RandomHostTraffic, EveryCallKeepsTheDriversRules) {
  using Clock = std::chrono::steady_clock;
  const std::optional<uint64_t> only = FromEnvironment("QORMINI_SEED");
  const uint64_t first = only ? *only : FromEnvironment("QORMINI_FIRST_SEED").value_or(1);
  const uint64_t count = only ? 1 : FromEnvironment("QORMINI_SCENARIOS").value_or(20000);
  const auto budget = std::chrono::seconds(FromEnvironment("QORMINI_SECONDS").value_or(60));
  const Clock::time_point start = Clock::now();

  size_t scenarios = 0, failures = 0;
  EntryCounts calls{};
  for (uint64_t seed = first; seed < first + count && failures < 3; ++seed) {
    if (Clock::now() - start > budget) break;
    Scenario scenario = GenerateScenario(seed);
    std::optional<Violation> v = FirstViolation(scenario, &calls);
    ++scenarios;
    if (v) {
      ++failures;
      Report(seed, scenario, *v);
    }
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  size_t total = 0;
  std::string entries;
  for (size_t i = 0; i < calls.size(); ++i) {
    total += calls[i];
    entries += std::string(i ? ", " : "") +
               (i < kEntryCount ? EntryName(static_cast<EntryId>(i)) : "host's own") + " " +
               std::to_string(calls[i]);
  }
  std::printf("%zu scenarios from seed %llu, %zu calls checked in %.1f s\n  %s\n", scenarios,
              static_cast<unsigned long long>(first), total, seconds, entries.c_str());
  // Every entry must have been reached, or the traffic is not testing it.
  for (size_t i = 0; i < kEntryCount && scenarios >= 1000; ++i) {
    EXPECT_GT(calls[i], 0u) << EntryName(static_cast<EntryId>(i)) << " never called";
  }
}

// The i386 image keeps the same rules on the emulated processor: fewer scenarios, since each
// instruction is emulated.
TEST(RandomHostTraffic, TheI386ImageKeepsTheDriversRulesToo) {
  const uint64_t first = FromEnvironment("QORMINI_FIRST_SEED").value_or(1);
  const uint64_t count = FromEnvironment("QORMINI_EMULATED_SCENARIOS").value_or(5000);
  size_t calls = 0;
  for (uint64_t seed = first; seed < first + count; ++seed) {
    CheckedMachine machine(GenerateScenario(seed), {.emulated = true});
    machine.RunAll();
    calls += machine.calls_checked();
    for (const Violation& v : machine.violations()) {
      ADD_FAILURE() << "seed " << seed << ", event " << v.event << ": " << v.rule << ": "
                    << v.detail << "\n  replay: QORMINI_FIRST_SEED=" << seed
                    << " QORMINI_EMULATED_SCENARIOS=1 build/tests/property_test"
                    << " --gtest_filter='*I386*'";
    }
    if (!machine.violations().empty()) break;
  }
  std::printf("%llu scenarios on the i386 image, %zu calls checked\n",
              static_cast<unsigned long long>(count), calls);
}

// The generator is what other builds replay: the same seed must give the same scenario file.
TEST(RandomHostTraffic, SameSeedGivesTheSameScenario) {
  EXPECT_EQ(WriteScenario(GenerateScenario(77)), WriteScenario(GenerateScenario(77)));
  EXPECT_NE(WriteScenario(GenerateScenario(77)), WriteScenario(GenerateScenario(78)));
}

}  // namespace
}  // namespace qormini::sim
