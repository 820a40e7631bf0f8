// Builders and printers for expected port access sequences:
//
//   EXPECT_THAT(controller.log(), ElementsAre(In(kCrtcIndex, 0x00),    // save the CRTC index
//                                             Out(kCrtcIndex, 0x50),   // select the chip id
//                                             In(kCrtcData, 0xA8)));
//
// The ports are the judges' own names (sim/ports.h), never the driver's.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "sim/controller.h"
#include "sim/host_log.h"
#include "sim/ports.h"

namespace qormini::sim {

inline PortAccess In(uint16_t port, uint8_t value) {
  return {Access::kIn, port, value};
}
inline PortAccess Out(uint16_t port, uint8_t value) {
  return {Access::kOut, port, value};
}
inline PortAccess OutW(uint16_t port, uint16_t value) {
  return {Access::kOutWord, port, value};
}

inline void PrintTo(const PortAccess& a, std::ostream* os) {
  char text[40];
  const char* dir = a.access == Access::kIn ? "in " : a.access == Access::kOut ? "out" : "outw";
  std::snprintf(text, sizeof text, "%s 0x%03X 0x%02X", dir, a.port, a.value);
  *os << text;
}

// A host call as "name(arg, arg)" with numbers in hexadecimal, for readable expectations.
inline std::string Describe(const HostCall& call) {
  std::string out = HostOpName(call.op);
  out += "(";
  for (uint8_t i = 0; i < call.arg_count; ++i) {
    if (i) out += ", ";
    const HostArg& arg = call.args[i];
    if (arg.is_text) {
      out += arg.Text();
    } else {
      char number[16];
      std::snprintf(number, sizeof number, "0x%X", arg.number);
      out += number;
    }
  }
  return out + ")";
}

inline std::vector<std::string> Describe(const std::vector<HostCall>& calls) {
  std::vector<std::string> out;
  for (const HostCall& call : calls) out.push_back(Describe(call));
  return out;
}

}  // namespace qormini::sim
