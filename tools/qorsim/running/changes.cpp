/*
 * Reduces an event record to the values that differ between its before and after snapshots.
 * ChangesOf compares registers, state fields and block bytes pair by pair and appends the
 * differences in a fixed order: seq registers before crtc registers, each by rising index, and
 * blocks in the order the record holds them.
 */
#include "tools/qorsim/running/changes.h"

#include <algorithm>
#include <cstring>

namespace qormini::qorsim {
namespace {

std::optional<ByteChange> Changed(uint8_t from, uint8_t to) {
  if (from == to) return std::nullopt;
  return ByteChange{from, to};
}

// Calls `changed(offset)` for every byte that differs. An event changes a few bytes of each
// array at most, so equal runs are passed over a run at a time.
template <size_t N, typename Visit>
void ForEachDifference(const std::array<uint8_t, N>& from, const std::array<uint8_t, N>& to,
                       Visit changed) {
  constexpr size_t kRun = 16;
  for (size_t run = 0; run < N; run += kRun) {
    // The last run may be short: a 50-byte array is compared as 16, 16, 16 and 2 bytes, which
    // keeps memcmp inside it.
    const size_t end = std::min(run + kRun, N);
    if (std::memcmp(&from[run], &to[run], end - run) == 0) continue;
    for (size_t i = run; i < end; ++i) {
      if (from[i] != to[i]) changed(i);
    }
  }
}

void AddRegisters(std::vector<RegisterChange>& out, bool seq, const std::array<uint8_t, 256>& from,
                  const std::array<uint8_t, 256>& to) {
  ForEachDifference(from, to, [&](size_t i) {
    // The cast loses nothing, as the arrays have 256 entries and the offset stays within 0 to 255.
    out.push_back({seq, static_cast<uint8_t>(i), {from[i], to[i]}});
  });
}

}  // namespace

EventChanges ChangesOf(const EventRecord& r) {
  EventChanges c;
  AddRegisters(c.registers, true, r.before.seq, r.after.seq);
  AddRegisters(c.registers, false, r.before.crtc, r.after.crtc);
  c.misc = Changed(r.before.misc, r.after.misc);
  c.seq_index = Changed(r.before.seq_index, r.after.seq_index);
  c.crtc_index = Changed(r.before.crtc_index, r.after.crtc_index);

  const auto from = StateFields(r.state_before), to = StateFields(r.state_after);
  // Marking the changed fields first gives their count, so the output vector can reserve its space
  // once.
  std::array<bool, kStateFieldCount> changed{};
  for (size_t i = 0; i < from.size(); ++i) changed[i] = !(from[i] == to[i]);
  c.state.reserve(static_cast<size_t>(std::count(changed.begin(), changed.end(), true)));
  for (size_t i = 0; i < from.size(); ++i) {
    if (changed[i]) c.state.push_back({from[i], to[i]});
  }

  for (const ReachedBlock& reached : r.blocks) {
    BlockChange block{reached.vm, {}};
    ForEachDifference(reached.before, reached.after, [&](size_t i) {
      block.bytes.push_back({i, {reached.before[i], reached.after[i]}});
    });
    // A block that was reached but kept its bytes is left out.
    if (!block.bytes.empty()) c.blocks.push_back(std::move(block));
  }
  return c;
}

}  // namespace qormini::qorsim
