/*
 * Checks how recorded host calls and controller accesses are turned into readable trace lines. One
 * test builds call records by hand, so no driver or host runs, and compares each rendered line in
 * full. The other drives a simulated controller through its ports and passes the log it collected
 * to the decoder. There the order of the port operations matters, because an index selected by one
 * access decides which register a later data access reaches.
 */
#include "tools/qorsim/showing/access_decoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/controller.h"
#include "sim/host_log.h"
#include "tools/qorsim/showing/register_names.h"

namespace qormini::qorsim {
namespace {

using sim::HostCall;
using sim::HostOp;

constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorMoreData = 234;

HostCall Call(HostOp op) {
  return HostCall{.op = op};
}

// The returned values go in as type first, then byte count, and the count is taken from the data
// itself, so the two cannot disagree. A failed query passes an empty vector and so records a count
// of 0.
HostCall Query(const char* name, uint32_t result, uint32_t type, std::vector<uint8_t> data) {
  HostCall call = Call(HostOp::kRegQueryValueEx);
  call.Text(name).Returned(type).Returned(static_cast<uint32_t>(data.size()));
  call.Data(data.data(), static_cast<uint32_t>(data.size()));
  call.result = result;
  return call;
}

// Each service's line, with what it gave back in the form the trace documents, appended to
// what the line already holds.
TEST(AppendCall, NamesTheServiceItsArgumentsAndWhatItGaveBack) {
  struct Case {
    HostCall call;
    const char* text;
  };
  HostCall opened = Call(HostOp::kRegOpenKey).Text("HKEY_LOCAL_MACHINE").Text("Config\\Demo");
  // Copied before the handle is added below, so the failed open carries the same arguments but no
  // returned value.
  HostCall missing = opened;
  opened.Returned(0x100);
  missing.result = kErrorFileNotFound;
  // Counts include a string's terminator though the quoted text does not: '0' and 0 give 2 bytes,
  // "0". Calls that returned nothing end without an arrow.
  const Case kCases[] = {
      {Call(HostOp::kMapPhysToLinear).Number(0xA0000).Number(0x10000).Number(0).Returned(0xA0000),
       "_MapPhysToLinear(0xA0000, 0x10000, 0x0) -> 0xA0000"},
      {Call(HostOp::kAllocateDeviceCbArea).Number(0x32).Number(0).Returned(0x100),
       "_Allocate_Device_CB_Area(0x32, 0x0) -> 0x100"},
      {opened, "_RegOpenKey(\"HKEY_LOCAL_MACHINE\", \"Config\\Demo\") -> handle 0x100"},
      {missing, "_RegOpenKey(\"HKEY_LOCAL_MACHINE\", \"Config\\Demo\") -> not found (error 2)"},
      {Query("AutoSelect", 0, kRegSz, {'0', 0}),
       "_RegQueryValueEx(\"AutoSelect\") -> found: 2 bytes, \"0\""},
      {Query("Reg2A", 0, kRegBinary, {0x12, 0xC3}),
       "_RegQueryValueEx(\"Reg2A\") -> found: 2 bytes, [0x12, 0xC3]"},
      {Query("svga_product", kErrorMoreData, 0, {}),
       "_RegQueryValueEx(\"svga_product\") -> too long (error 234)"},
      {Query("Reg2E", kErrorFileNotFound, 0, {}),
       "_RegQueryValueEx(\"Reg2E\") -> not found (error 2)"},
      {Call(HostOp::kGetMiniDispatchTable).Returned(64),
       "VDD_Get_Mini_Dispatch_Table() -> 64 entries"},
      {Call(HostOp::kTakeoverVgaPort).Number(0x3C2).Returned(0xFFFF0010),
       "VDD_Takeover_VGA_Port(0x3C2) -> 0xFFFF0010"},
      {Call(HostOp::kGetSpecialVmIds).Returned(0x8000).Returned(0x9000),
       "VDD_Get_Special_VM_IDs() -> 0x8000, 0x9000"},
      {Call(HostOp::kGetDisplayInfo)
           .Number(0x4A)
           .Returned(800)
           .Returned(600)
           .Returned(8)
           .Returned(72),
       "VDD_Get_DISPLAYINFO(0x4A) -> 800x600, 8 bpp, ceiling 72 Hz"},
      {Call(HostOp::kRegisterVirtualPort).Number(0xA800).Number(2),
       "VDD_Register_Virtual_Port(0xA800, 0x2)"},
      {Call(HostOp::kPreviousHandler).Number(0x2000).Number(4).Number(0x67).Number(1),
       "previous handler(0x2000, 0x4, 0x67, 0x1)"},
  };
  for (const Case& c : kCases) {
    // Starting from a non-empty line makes the comparison fail if the text were replaced instead
    // of appended to.
    std::string line = "host ";
    AppendCall(line, c.call);
    EXPECT_EQ(line, std::string("host ") + c.text);
  }
}

// Each access is named by the register the controller says it reached: a data access with the
// index selected before the call began, a word output, and an index selected in the call.
TEST(DecodeAccesses, NamesTheRegisterEachAccessReached) {
  sim::SimController controller;
  // Set directly rather than through a port, so the selection adds no access of its own to the
  // five expected below.
  controller.regs().seq_index = 0x15;
  controller.OutByte(0x3C5, 0x03);
  controller.InByte(0x3D4);
  // The low byte 0x11 is the index and the high byte 0x50 the data, so this one access both
  // selects and writes.
  controller.OutWord(0x3D4, 0x5011);
  controller.OutByte(0x3D4, 0x50);
  controller.InByte(0x3D5);
  const std::string kEnds[] = {
      "write " + RegisterLabel(true, 0x15),
      "read the CRTC index",
      "write " + RegisterLabel(false, 0x11) + " = 0x50 in one output",
      "select " + RegisterLabel(false, 0x50),
      "read " + RegisterLabel(false, 0x50),
  };
  DecodedAccesses io = DecodeAccesses(controller.log());
  // Must stop the test on a mismatch, since the loop below indexes kEnds by the size of io.
  ASSERT_EQ(io.size(), std::size(kEnds));
  for (size_t i = 0; i < io.size(); ++i) EXPECT_TRUE(io[i].ends_with(kEnds[i])) << io[i];

  EXPECT_TRUE(WroteRegister(controller.log(), true, 0x15));
  EXPECT_TRUE(WroteRegister(controller.log(), false, 0x11));
  EXPECT_FALSE(WroteRegister(controller.log(), false, 0x50));  // read only
  EXPECT_FALSE(WroteRegister(controller.log(), true, 0x16));
}

}  // namespace
}  // namespace qormini::qorsim
