// Every example says at its top what to look for; each claim is checked here in the example's
// JSON trace, so an example cannot say one thing and show another.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "tests/qorsim/fixture.h"

namespace qormini::qorsim {
namespace {

// ---- Reading an event -------------------------------------------------------------------------

// The register's [before, after] when the event changed it.
std::optional<std::pair<int, int>> Changed(const Json& ev, const char* group, int index) {
  // Each entry is an [index, before, after] triple. A register missing from the list yields no
  // value, which is what the claims written with !Changed rely on.
  for (const Json& c : ev["changes"][group]) {
    if (c[0] == index) return std::pair<int, int>(c[1], c[2]);
  }
  return std::nullopt;
}

// An empty optional never equals a pair, so a register the event left alone gives false without a
// separate test.
bool ChangedTo(const Json& ev, const char* group, int index, int from, int to) {
  return Changed(ev, group, index) == std::pair<int, int>(from, to);
}

// Gives null when the event did not change the field, so is_null() in a claim means the field kept
// its value. Indexing that null, as in [3] for the rate, yields another null, and the comparison
// with a number is then false.
Json StateAfter(const Json& ev, const char* field) {
  const Json& state = ev["changes"]["state"];
  return state.contains(field) ? state[field][1] : Json();
}

// The result of the event's query of a value, or none when it did not query it.
std::optional<Json> Query(const Json& ev, const std::string& name) {
  // The calls and their results are parallel lists: result i answers call i. The first query of
  // the name is the one returned.
  for (size_t i = 0; i < ev["host"].size(); ++i) {
    const Json& call = ev["host"][i];
    if (call[0] == "_RegQueryValueEx" && call[1] == name) return ev["host_results"][i];
  }
  return std::nullopt;
}

// The first element of a call is its operation name; the arguments are not compared.
bool Calls(const Json& ev, const char* op) {
  for (const Json& call : ev["host"]) {
    if (call[0] == op) return true;
  }
  return false;
}

// Any access other than "in" counts, so both "out" and "outw" do. The port must match exactly: an
// outw to 0x3C4 also carries a data byte, but it counts as a write of 0x3C4 and not of 0x3C5.
bool Writes(const Json& ev, int port) {
  for (const Json& a : ev["io"]) {
    if (a[0] != "in" && a[1] == port) return true;
  }
  return false;
}

// Unlike Writes, this counts reads too, so its negation means the port was not accessed at all.
bool Touches(const Json& ev, int port) {
  for (const Json& a : ev["io"]) {
    if (a[1] == port) return true;
  }
  return false;
}

bool HasNote(const Json& ev, const char* kind) {
  for (const Json& note : ev["notes"]) {
    if (note["kind"] == kind) return true;
  }
  return false;
}

// The JSON number converts implicitly to int. The name has to be among the event's registers,
// since a lookup in a const object cannot add it.
int Reg(const Json& ev, const char* name) {
  return ev["regs"][name];
}

// In each pair the data port is one above its index port. A 16-bit write to the index port carries
// the index in its low byte and the data in its high byte.
constexpr int kSeqIndex = 0x3C4, kSeqData = 0x3C5, kCrtcIndex = 0x3D4, kCrtcData = 0x3D5;

// The event number is a position in the trace, counted from 0, so adding or removing an event in
// an example shifts the numbers of the claims after it. The text is used only to label a failure.
struct Claim {
  int event;  // -1: the final object
  const char* says;
  std::function<bool(const Json&)> holds;
};

struct Example {
  const char* file;
  std::vector<Claim> claims;
};

// Claims are independent of one another and need not cover every event of an example. Each
// predicate sees one event, or the final object, and nothing of its neighbours.
std::vector<Example> Examples() {
  return {
      {"default.toml",
       {
           {0, "the product key from svga_product, the aperture written",
            [](const Json& e) {
              return StateAfter(e, "ProductKeyPath") == "Config\\Demo\\Graphics" &&
                     ChangedTo(e, "seq", 0x14, 0x00, 0xE0);
            }},
           {2, "75 Hz within the ceiling of 75, the value for that mode read",
            [](const Json& e) {
              // The mode is listed as width, height, bits per pixel and rate. If the query was not
              // made, value_or supplies null, whose "error" is null and not 0, so the claim fails
              // instead of throwing.
              return StateAfter(e, "CurrentMode") == Json::array({1024, 768, 16, 75}) &&
                     Query(e, "A8,16,1024,768,75").value_or(Json())["error"] == 0;
            }},
           {3, "horizontal sync 4 earlier, vertical 2 earlier",
            [](const Json& e) {
              // 0x84 - 4 = 0x80 and 0x02 - 2 = 0x00. Neither subtraction borrows, so the low bytes
              // show the whole move.
              return ChangedTo(e, "crtc", 0x04, 0x84, 0x80) &&
                     ChangedTo(e, "crtc", 0x10, 0x02, 0x00);
            }},
           {5, "the extended features switched off",
            [](const Json& e) {
              return e["entry"] == "BeforeVgaMode" && !e["changes"]["crtc"].empty();
            }},
           {6, "the DOS program lifts the timing registers' protection",
            [](const Json& e) { return ChangedTo(e, "crtc", 0x11, 0x88, 0x08); }},
           {7, "and then its write of a timing register takes",
            [](const Json& e) { return ChangedTo(e, "crtc", 0x04, 0x80, 0x55); }},
           {8, "the VM's output kept in its block",
            [](const Json& e) {
              // The block's key is a string, as JSON object keys are. The byte at offset 4, going
              // from 0 to 0x67, must be the first one listed for that block.
              return e["changes"]["blocks"]["8192"][0] == Json({4, 0, 0x67});
            }},
           {10, "the VM's registers saved",
            [](const Json& e) {
              // The last port access has to be the one to 0x3CC. The test for an empty list must
              // come first, because back() needs at least one element.
              return e["entry"] == "AfterVgaMode" && !e["io"].empty() && e["io"].back()[1] == 0x3CC &&
                     e["changes"]["blocks"].contains("8192");
            }},
           {11, "the host borrows the save-area bank",
            [](const Json& e) { return ChangedTo(e, "seq", 0x15, 0, 24); }},
           {12, "and gives it back",
            [](const Json& e) { return ChangedTo(e, "seq", 0x15, 24, 0); }},
           {14, "the desktop's registers written back",
            [](const Json& e) {
              return e["entry"] == "RestoreVmRegisters" && Writes(e, kSeqData);
            }},
           {18, "the horizontal sync moved again, the vertical one stays",
            [](const Json& e) {
              return ChangedTo(e, "crtc", 0x04, 0x84, 0x80) && !Changed(e, "crtc", 0x10);
            }},
       }},
      {"banking.toml",
       {
           {1, "selecting before a save-area bank does nothing",
            [](const Json& e) { return e["io"].empty(); }},
           {2, "on a bank boundary, that bank",
            [](const Json& e) {
              // Banks are 64 KB here: 12 * 0x10000 = 0xC0000 is the offset in ecx, and edx holds
              // the size, 0x10000.
              return Reg(e, "eax") == 12 && Reg(e, "ecx") == 0xC0000 && Reg(e, "edx") == 0x10000;
            }},
           {3, "inside a bank, the next one",
            [](const Json& e) { return Reg(e, "eax") == 13 && Reg(e, "ecx") == 0xD0000; }},
           {4, "inside the last bank, the offset itself, and no bank recorded",
            [](const Json& e) {
              // Bank 15 starts at 0xF0000, so 0xF0001 has no following bank to round up to; ecx
              // and edx both return the offset unchanged.
              return Reg(e, "ecx") == 0xF0001 && Reg(e, "edx") == 0xF0001 &&
                     StateAfter(e, "SaveAreaBank").is_null();
            }},
           {5, "bank 15 gets 32 KB",
            [](const Json& e) {
              // 15 * 0x10000 = 0xF0000, with 0x8000 bytes from there instead of the usual 0x10000.
              return Reg(e, "eax") == 15 && Reg(e, "ecx") == 0xF0000 && Reg(e, "edx") == 0x8000;
            }},
           {6, "bank 15 with one outw for the write bank, read bank 3 kept",
            [](const Json& e) {
              const Json& io = e["io"];
              // 0x0F15 is index 0x15 in the low byte and bank 15 in the high byte. Exactly one
              // such write is accepted, so a repeated one fails the claim too.
              return std::count(io.begin(), io.end(), Json({"outw", kSeqIndex, 0x0F15})) == 1 &&
                     StateAfter(e, "SavedBank") == 3;
            }},
           {7, "a second select does nothing", [](const Json& e) { return e["io"].empty(); }},
           {8, "RestoreBank puts bank 3 back",
            [](const Json& e) {
              // Registers 0x15 and 0x16 must both go from 15 to 3, so restoring only one of them
              // is not enough.
              return ChangedTo(e, "seq", 0x15, 15, 3) && ChangedTo(e, "seq", 0x16, 15, 3);
            }},
           {11, "the banks left alone, the saved one dropped",
            [](const Json& e) {
              return e["changes"]["seq"].empty() && StateAfter(e, "SavedBank") == 255;
            }},
           {12, "the latch pair saves", [](const Json& e) { return Writes(e, kSeqData); }},
           {13, "and restores", [](const Json& e) { return Writes(e, kSeqData); }},
           {15, "slot 33 answers the write bank while the read bank differs",
            [](const Json& e) { return Reg(e, "edx") == 15; }},
           {-1, "the read bank differs", [](const Json& f) { return f["seq"][0x16] == 9; }},
       }},
      {"centering.toml",
       {
           {2, "the mode set finds its value",
            [](const Json& e) {
              return Query(e, "90,8,800,600,72").value_or(Json())["error"] == 0 &&
                     StateAfter(e, "HorizontalBase") == 100 && StateAfter(e, "VerticalShift") == -3;
            }},
           {3, "horizontal 100 -> 96 with its end, vertical 600 -> 603",
            [](const Json& e) {
              // 100 is 0x64 and 96 is 0x60. The sync end is the low five bits of 0x05: 2 - 4 wraps
              // modulo 32 to 30, so 0x82 becomes 0x9E with bit 7 kept. 600 is 0x258 and 603 is
              // 0x25B, so only the low byte in 0x10 changes.
              return ChangedTo(e, "crtc", 0x04, 0x64, 0x60) &&
                     ChangedTo(e, "crtc", 0x05, 0x82, 0x9E) &&
                     ChangedTo(e, "crtc", 0x10, 0x58, 0x5B);
            }},
           {4, "a second registration writes nothing",
            [](const Json& e) { return !Writes(e, kCrtcData); }},
           {21, "the horizontal move made, the vertical one not, and a note why",
            [](const Json& e) {
              // Register 0x07 holds bits 8 and 9 of the vertical sync start, so it is checked
              // along with the low byte in 0x10.
              return ChangedTo(e, "crtc", 0x04, 0x82, 0x80) && !Changed(e, "crtc", 0x10) &&
                     !Changed(e, "crtc", 0x07) && HasNote(e, "centering_too_far");
            }},
           {23, "640x480 has no value: the offsets stay",
            [](const Json& e) {
              // The query must have been made and answered with error 2, the registry's code for a
              // value not found; a run that skipped the query fails.
              return Query(e, "90,8,640,480,60").value_or(Json())["error"] == 2 &&
                     StateAfter(e, "HorizontalBase").is_null();
            }},
       }},
      {"modes.toml",
       {
           {2, "90 Hz at a ceiling of 89",
            [](const Json& e) { return StateAfter(e, "CurrentMode")[3] == 90; }},
           {4, "72 Hz at 71", [](const Json& e) { return StateAfter(e, "CurrentMode")[3] == 72; }},
           {6, "no row at 60: the rate stays, the bits written back as read",
            [](const Json& e) {
              // The changes compare before with after, so writing back the value just read lists
              // nothing. The write shows only in the port accesses, hence the separate check.
              return StateAfter(e, "CurrentMode").is_null() && e["changes"]["seq"].empty() &&
                     Writes(e, kSeqData);
            }},
           {8, "75 Hz, bit 0 of 0x1A and bit 7 of 0x1B",
            [](const Json& e) {
              // Each register must have changed as well as hold the bit, so a bit that was already
              // set in an unchanged register does not satisfy the claim.
              auto a = Changed(e, "seq", 0x1A), b = Changed(e, "seq", 0x1B);
              return StateAfter(e, "CurrentMode")[3] == 75 && a && (a->second & 0x01) && b &&
                     (b->second & 0x80);
            }},
           {10, "70 Hz, bits 4-3 of 0x1B = 10",
            [](const Json& e) {
              // The mask 0x18 keeps bits 4 and 3; 0x10 means bit 4 set and bit 3 clear.
              auto b = Changed(e, "seq", 0x1B);
              return StateAfter(e, "CurrentMode")[3] == 70 && b && (b->second & 0x18) == 0x10;
            }},
           {12, "86 Hz at a ceiling of 58",
            [](const Json& e) { return StateAfter(e, "CurrentMode")[3] == 86; }},
           {14, "43 Hz for 1600x1200",
            [](const Json& e) { return StateAfter(e, "CurrentMode")[3] == 43; }},
           {16, "640x400: 70 Hz, no bit changed",
            [](const Json& e) {
              return StateAfter(e, "CurrentMode")[3] == 70 && e["changes"]["seq"].empty();
            }},
           {18, "0 lines: the resolution recorded, no port touched",
            [](const Json& e) { return e["io"].empty() && StateAfter(e, "CurrentMode")[1] == 0; }},
       }},
      {"overrides.toml",
       {
           {1, "the override: 0xF3, 0x12, 0x08, 70 Hz, the value name of 70 Hz",
            [](const Json& e) {
              auto a = Changed(e, "seq", 0x1A), b = Changed(e, "seq", 0x1B),
                   c = Changed(e, "seq", 0x1E);
              // The queries are tested only for having been made, whatever their result. Asking
              // for the 70 Hz name and not the 75 Hz one shows that the name was built from the
              // overridden rate.
              return a && a->second == 0xF3 && b && b->second == 0x12 && c && c->second == 0x08 &&
                     StateAfter(e, "CurrentMode")[3] == 70 && Query(e, "A8,16,1024,768,70") &&
                     !Query(e, "A8,16,1024,768,75");
            }},
           {3, "Reg2B = \"G1\" is written as 0xFF",
            [](const Json& e) {
              auto b = Changed(e, "seq", 0x1B);
              return b && b->second == 0xFF && HasNote(e, "override_not_hex");
            }},
           {5, "AutoSelect = \"-1\": no register value read, the table's 75 Hz",
            [](const Json& e) {
              // AutoSelect must have been queried and Reg2A not, which places the decision between
              // the two.
              return Query(e, "AutoSelect") && !Query(e, "Reg2A") &&
                     StateAfter(e, "CurrentMode")[3] == 75;
            }},
       }},
      {"refused_load.toml",
       {
           {0, "chip 0x80 refused, the CRTC index put back, the sequencer untouched",
            [](const Json& e) {
              // The last port access of the event must be the one that puts 0x11 back in the CRTC
              // index; any access after it fails the claim.
              return e["regs"]["cf"] == 1 && e["io"].back() == Json({"out", kCrtcIndex, 0x11}) &&
                     !Touches(e, kSeqIndex) && !Touches(e, kSeqData);
            }},
           {1, "a slot reaches the host's default entry",
            [](const Json& e) { return e["entry"] == "host default"; }},
           {2, "the trap goes to the host's own handler",
            [](const Json& e) { return e["entry"] == "host default"; }},
           {4, "0xB7 reads as chip 0xB0, and the driver loads",
            [](const Json& e) { return e["regs"]["cf"] == 0 && StateAfter(e, "ChipId") == 0xB0; }},
           {5, "a second initialisation is ignored",
            [](const Json& e) { return e["entry"] == "ControlProcedure" && e["io"].empty(); }},
           {7, "the trap is the driver's",
            [](const Json& e) { return e["entry"] == "MiscOutputTrap"; }},
       }},
      {"refused_small_table.toml",
       {
           {0, "refused at the 48-entry table, after the area was reserved",
            [](const Json& e) {
              // The 48-entry answer must be the last host result, so no host call may follow the
              // refusal. The area had been reserved by then, but the port was not taken over.
              return e["regs"]["cf"] == 1 && Calls(e, "_Allocate_Device_CB_Area") &&
                     e["host_results"].back() == Json({{"entries", 48}}) &&
                     !Calls(e, "VDD_Takeover_VGA_Port");
            }},
           {1, "slot 42 reaches the host's default entry",
            [](const Json& e) { return e["entry"] == "host default"; }},
           {-1, "the blocks at 0x200 still hold the host's fill",
            [](const Json& f) {
              // The offset is checked first, because the fill says something about this case only
              // if the blocks lie at 0x200. After that, one byte other than 0xEE is enough to
              // fail.
              if (f["state"]["VmBlockOffset"] != 0x200) return false;
              for (const Json& block : f["blocks"]) {
                for (const Json& byte : block) {
                  if (byte != 0xEE) return false;
                }
              }
              return true;
            }},
       }},
  };
}

TEST(ExampleClaims, EveryExampleShowsWhatItsCommentSays) {
  for (const Example& example : Examples()) {
    // Each example runs once, and all its claims read that one trace.
    Trace trace = TraceOfExample(example.file);
    for (const Claim& claim : example.claims) {
      // Names the example, event and claim in any failure within this pass, since the predicates
      // themselves return only true or false.
      SCOPED_TRACE(std::string(example.file) + " event " + std::to_string(claim.event) + ": " +
                   claim.says);
      // Must come before the cast to size_t below, which would turn -1 into a huge index and fail
      // the bounds check.
      if (claim.event < 0) {
        EXPECT_TRUE(claim.holds(trace.final_state));
        continue;
      }
      // Guards the indexing of the vector. As an ASSERT it ends the whole test, so later claims
      // and examples are not checked after a bad event number.
      ASSERT_LT(static_cast<size_t>(claim.event), trace.events.size());
      const Json& ev = trace.events[static_cast<size_t>(claim.event)];
      EXPECT_TRUE(claim.holds(ev)) << ev.dump();
    }
  }
}

}  // namespace
}  // namespace qormini::qorsim
