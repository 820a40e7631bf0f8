// The native module answers only at the addresses of its own entries: the host may call any
// address it holds, and one beside an entry must reach nothing.
#include <gtest/gtest.h>

#include "driver/binding/native/addresses.h"
#include "sim/controller.h"
#include "sim/host.h"
#include "sim/native_module.h"

namespace qormini::sim {
namespace {

TEST(NativeModule, NamesEachEntryAtItsAddressAndNothingBesideIt) {
  SimController controller;
  SimHost host;
  NativeModule module(controller, host);
  const CodeAddress first = AddressOf(EntryId{0});
  const CodeAddress last = AddressOf(static_cast<EntryId>(kEntryCount - 1));

  for (size_t i = 0; i < kEntryCount; ++i) {
    EntryId id = static_cast<EntryId>(i);
    EXPECT_EQ(module.EntryAt(AddressOf(id)), id) << i;
  }
  const CodeAddress between = (AddressOf(EntryId{1}) + first) / 2;
  for (CodeAddress address : {CodeAddress{0}, first - 1, first + 1, between, last + 1,
                              last + (AddressOf(EntryId{1}) - first), CodeAddress{0xFFFFFFFF}}) {
    EXPECT_EQ(module.EntryAt(address), std::nullopt) << std::hex << address;
  }
}

TEST(NativeModule, ACallBesideAnEntryDoesNothing) {
  SimController controller;
  SimHost host;
  NativeModule module(controller, host);
  Registers regs{.eax = 1, .ebx = 2, .ecx = 3, .edx = 4, .esi = 5, .edi = 6, .carry = true};
  const Registers before = regs;

  module.Call(AddressOf(EntryId{0}) + 1, regs);

  EXPECT_EQ(regs, before);
  EXPECT_TRUE(controller.log().empty());
}

}  // namespace
}  // namespace qormini::sim
