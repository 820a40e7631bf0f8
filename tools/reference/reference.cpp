// Each table of the reference page comes from the driver: its constexpr tables where it holds a
// fact as data, and otherwise its own routines, run directly or on the simulated machine. Only
// the words around the facts are written here.
#include "tools/reference/reference.h"

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "driver/binding/conventions.h"
#include "driver/init/control_procedure.h"
#include "driver/init/dispatch_slots.h"
#include "driver/init/registry_config.h"
#include "driver/timing/centering_lookup.h"
#include "driver/timing/rate_decode_tables.h"
#include "driver/timing/refresh_overrides.h"
#include "driver/timing/refresh_tables.h"
#include "driver/timing/text_numbers.h"
#include "driver/vmstate/vm_registers.h"
#include "tools/reference/runs.h"
#include "tools/reference/text.h"

namespace qormini::reference {
namespace {

// Control messages and dispatch slots, from the table of register conventions.

std::string RegisterName(HostRegister reg) {
  // The switch has no default label: kNone and any number outside the enumeration reach the empty
  // text at the end.
  switch (reg) {
    case HostRegister::kEax:
      return "EAX";
    case HostRegister::kEbx:
      return "EBX";
    case HostRegister::kEcx:
      return "ECX";
    case HostRegister::kEdx:
      return "EDX";
    case HostRegister::kEsi:
      return "ESI";
    case HostRegister::kEdi:
      return "EDI";
    case HostRegister::kNone:
      break;
  }
  return "";
}

// Taking the array by reference keeps its length in the type. CountOf decides how many leading
// elements are named, and a count of zero gives the word "none" rather than an empty cell.
std::string RegisterList(const HostRegister (&registers)[kMaxEntryRegisters]) {
  std::vector<std::string> names;
  for (size_t i = 0; i < CountOf(registers); ++i) names.push_back(RegisterName(registers[i]));
  return names.empty() ? "none" : Join(names);
}

// The carry column describes what the caller sees after the entry returns. "none" here means that
// the entry leaves the flag alone, not that the flag is clear.
std::string CarryOutText(CarryOut carry) {
  switch (carry) {
    case CarryOut::kKept:
      return "none (as it came)";
    case CarryOut::kClear:
      return "clear";
    case CarryOut::kSet:
      return "set";
    case CarryOut::kClearOnSuccess:
      return "clear on success, set on refusal";
    case CarryOut::kHandedOn:
      return "as the previous handler leaves it";
  }
  return "";
}

// Sends each message to two fresh machines, one with a chip the driver loads on and one with a
// chip it refuses, and prints the carry each answered. The register line above the table comes
// from the conventions, not from these runs. SupportedChips must not be empty, since its first
// element is taken.
std::string ControlMessages() {
  Rows rows;
  // The last number is a sample for the messages that are not an initialisation. It gets the "any
  // other" row because its run calls no host service, not because of its value.
  for (uint32_t message : {kMsgDeviceInit, kMsgDynamicDeviceInit, kMsgDeviceInit + 1}) {
    const MessageAnswer loads = AnswerToMessage(message, SupportedChips().front());
    const MessageAnswer refused = AnswerToMessage(message, UnsupportedChip());
    // Judged on the chip that loads: a message that starts an initialisation leaves host calls in
    // the log, while an ignored one leaves none.
    const bool initialises = loads.host_calls > 0;
    rows.push_back({initialises ? Dec(message) : "any other",
                    initialises ? "`DeviceInit`: loads the driver" : "nothing",
                    CarryText(loads.carry), CarryText(refused.carry)});
  }
  const EntryConvention& control = ConventionOf(EntryId::kControlProcedure);
  return "Registers read: " + RegisterList(control.reads) +
         "; written: " + RegisterList(control.writes) + "; carry: " + CarryOutText(control.carry) +
         ".\n\n" +
         Table({"message (EAX)", "what runs", "carry, chip known", "carry, chip unknown"}, rows);
}

// One row per element of kDispatchSlots, in the order of that table. The slot gives the number and
// the entry, and the entry's convention gives the registers and the carry.
std::string DispatchSlots() {
  Rows rows;
  for (const DispatchSlot& slot : kDispatchSlots) {
    const EntryConvention& convention = ConventionOf(slot.entry);
    rows.push_back({Dec(slot.slot), Code(EntryName(slot.entry)), RegisterList(convention.reads),
                    RegisterList(convention.writes), CarryOutText(convention.carry)});
  }
  return Table({"slot", "entry", "reads", "returns", "carry"}, rows);
}

// The sentences on what the handler does are fixed text. Only the port, the entry's name, the
// block offset, the register lists and the carry come from the driver, so a change in the
// handler's behaviour has to be carried into these words by hand.
std::string PortTrap() {
  const EntryConvention& trap = ConventionOf(EntryId::kMiscOutputTrap);
  return "Port " + Hex(kMiscOutputWritePort, 3) + " (the miscellaneous output) is trapped by `" +
         EntryName(EntryId::kMiscOutputTrap) + "`. The host calls it for every access of a VM to " +
         "the port with the VM handle in EBX, the kind of access in CL (bit 2 set for an output) " +
         "and the byte in AL (in a scenario: `trap = \"out\"`, `vm` and `al`). For an output " +
         "from a VM that has a control block, the byte goes into byte " + Dec(kMiscOutputOffset) +
         " of the VM's register block. Every access, an input or the system VM's included, then " +
         "goes on to the handler the port had before, with every register and flag as it "
         "came.\n\n" +
         "Registers read: " + RegisterList(trap.reads) + "; written: " + RegisterList(trap.writes) +
         "; carry: " + CarryOutText(trap.carry) + ".";
}

std::string RegisteredPorts() {
  std::string text;
  for (size_t i = 0; i < std::size(kRegisteredPorts); ++i) {
    // The separator goes before each port but the first, and the last one gets " and ": three
    // ports read "A, B and C", two read "A and B".
    if (i) text += i + 1 == std::size(kRegisteredPorts) ? " and " : ", ";
    text += Hex(kRegisteredPorts[i], 4);
  }
  return text;
}

// Registry values.

std::string FamilyChips(ChipFamily family) {
  // Lists the chips that loaded in a trial run and that FamilyOf puts in this family, so a chip
  // the driver refuses is not shown even if FamilyOf accepts it.
  std::vector<std::string> chips;
  for (uint8_t chip : SupportedChips()) {
    if (FamilyOf(chip) == family) chips.push_back(Hex(chip, 2));
  }
  return Join(chips);
}

// One registry value that overrides a sequencer register on the chips of one family. The name is
// null while the list is being built if the family has no value for that register.
struct OverrideValue {
  const char* name;
  SeqIndex reg;
  ChipFamily family;
};

// Flattens the name tables of both families into one list: first family before second, and within
// a family registers 0x1A, 0x1B, 0x1E. RegistryValues makes a row of each element, and
// ChipFamilies picks out those of one family.
std::vector<OverrideValue> OverrideValues() {
  std::vector<OverrideValue> values;
  for (ChipFamily family : {ChipFamily::kFirst, ChipFamily::kSecond}) {
    const OverrideNames& names =
        family == ChipFamily::kSecond ? kFamily2Overrides : kFamily1Overrides;
    for (const OverrideValue& value :
         {OverrideValue{names.seq1a, kSeq1A, family}, OverrideValue{names.seq1b, kSeq1B, family},
          OverrideValue{names.seq1e, kSeq1E, family}}) {
      // A null name means the family has no such override. It must be dropped here, because the
      // callers pass the name on to Quoted, which builds a string from it.
      if (value.name) values.push_back(value);
    }
  }
  return values;
}

// Keys and value names come from the driver's constants, while the "read" and "holds" columns are
// mostly words written here. The example key is the result of a real load with the product named
// "Demo", so it follows the driver if the path is built differently.
std::string RegistryValues() {
  const std::string product_key = RegistryKeyText(kHkeyLocalMachine, DefaultProductKeyPath());
  const std::string product_example = ProductKeyPathFor("Demo");
  Rows rows;
  rows.push_back({RegistryKeyText(kHkeyCurrentConfig, kDisplaySettingsKey),
                  Quoted(kProductValueName), "at load",
                  "the product's name, as text: the key of every value below becomes " +
                      Code("Config\\" + std::string("<name>") + "\\Graphics") +
                      " (\"Demo\" gives " + Code(product_example) +
                      "); absent, empty or too long, the key stays " +
                      Code(DefaultProductKeyPath())});
  rows.push_back({product_key, Quoted(kLinearAddressValueName),
                  "at load, when sequencer register " + Hex(IndexOf(kSeq19), 2) + " has bits " +
                      Hex(kSeq19LinearAperture, 2) + " set",
                  "the linear aperture address: four hexadecimal digits (below)"});
  rows.push_back(
      {product_key, Quoted(kAutoSelectValueName), "each mode set whose table row is written",
       "-1 keeps the refresh table's choice; any other text puts the overrides in force"});
  // One row for each override a family has, so the number of rows follows the name tables.
  for (const OverrideValue& value : OverrideValues()) {
    rows.push_back(
        {product_key, Quoted(value.name),
         "each mode set with the overrides in force, on chips " + FamilyChips(value.family),
         "sequencer register " + Hex(static_cast<uint8_t>(value.reg), 2) +
             ", as hexadecimal text"});
  }
  rows.push_back({product_key, "chip,depth,width,height,rate (below)", "each mode set",
                  "the centering of that mode: four decimal numbers, each followed by a comma"});
  return Table({"key", "value", "read", "holds"}, rows);
}

std::string LinearAddressExamples() {
  Rows rows;
  // The samples vary the last digit, the letter case, the length (three, four and five
  // characters), a character that is not hexadecimal, and the empty text. Each is loaded into a
  // machine of its own, so no row depends on the one before.
  for (const char* text : {"e000", "fd80", "e007", "E00a", "e00A", "e0001", "e00", "g000", ""}) {
    rows.push_back({Quoted(text), ApertureWrites(text)});
  }
  return Table({"value", "sequencer registers written at load"}, rows);
}

// Runs the driver's own decimal parser on each text. The effect follows from the parsed number and
// not from the text, so different spellings that parse to -1 share one effect.
std::string AutoSelectExamples() {
  Rows rows;
  // 4294967295 is 2^32 - 1, which has the same 32 bits as -1. The samples with a space, a trailing
  // sign and letters show what the parser makes of text that is not a plain number.
  for (const char* text : {"-1", "4294967295", "0", "1", "", "yes", " -1", "1-"}) {
    const int32_t number = ParseDecimal(text, RegistryValue::kCapacity);
    rows.push_back({Quoted(text), Dec(number),
                    number == -1 ? "the table's choice stays" : "overrides in force"});
  }
  return Table({"value", "read as", "effect"}, rows);
}

// Each text as the registry returns a string: its bytes and one zero byte. Only a value of no
// bytes at all reads as 0xFF without a character that is not a digit.
std::string OverrideExamples() {
  Rows rows;
  for (const char* text : {"1a", "1A", "4", "123", "0x1A", "1g", ""}) {
    // The size counts the closing zero: "1a" is stored as 3 bytes. The empty text still has size
    // 1, which keeps it apart from the last row, where the size is 0.
    const uint32_t stored = static_cast<uint32_t>(std::string_view(text).size()) + 1;
    rows.push_back({Quoted(text), Hex(ParseHexByte(stored, text), 2)});
  }
  rows.push_back({"`hex:` (no bytes)", Hex(ParseHexByte(0, ""), 2)});
  return Table({"value", "read as"}, rows);
}

std::string CenteringExamples() {
  Rows rows;
  // The samples leave out the last comma, leave fields empty, and put in a space, a hexadecimal
  // prefix and minus signs. The third and fourth numbers, 4 and 2, differ from the 3 and 4 held
  // before, so a field that was kept can be told from one that was read.
  for (const char* text : {"132,770,4,2,", "132,770,4,2", "132,770,,", "132, 770,4,2,",
                           "0x84,770,4,2,", "132,770,-4,-2,"}) {
    const CenteringCorrection c = ParseCenteringText(text);
    rows.push_back({Quoted(text), Dec(c.HorizontalBase), Dec(c.VerticalBase),
                    Dec(c.HorizontalShift), Dec(c.VerticalShift)});
  }
  return "Read over a value that held 1,2,3,4, (the fields the text does not reach keep "
         "these):\n\n" +
         Table({"value", "horizontal base", "vertical base", "horizontal shift", "vertical shift"},
               rows);
}

// The mode is the same in each row (1024 by 768, 16 bits per pixel, 75 Hz), so the names differ by
// what the chip contributes.
std::string CenteringNames() {
  Rows rows;
  for (uint8_t chip : SupportedChips()) {
    rows.push_back({Hex(chip, 2), Quoted(CenteringValueNameFor(chip, 1024, 768, 16, 75))});
  }
  return Table({"chip", "value name"}, rows);
}

// The VM register block.

std::string VmBlock() {
  // Collects the meaning of each used offset from the driver's save tables, then walks the offsets
  // in rising order and fills the gaps. The map does the sorting, so the tables may list registers
  // in any order. Two entries with the same offset would leave only the later text.
  std::map<size_t, std::string> holds;
  holds[kMiscOutputOffset] = "miscellaneous output: the last byte the VM wrote to port " +
                             Hex(kMiscOutputWritePort, 3) + ", or the value read at its last save";
  for (const BlockRow<SeqIndex>& row : kVmSequencerRows) {
    holds[row.offset] = "sequencer register " + Hex(static_cast<uint8_t>(row.reg), 2);
  }
  for (const BlockRow<CrtcIndex>& row : kVmCrtcRows) {
    holds[row.offset] = "CRTC register " + Hex(static_cast<uint8_t>(row.reg), 2);
  }
  Rows rows;
  // The first offset that no row covers yet. If it is 3 and the next used offset is 6, the row
  // "3-5" is marked as not used, then offset 6 gets its own row and this becomes 7.
  size_t next = 0;
  for (const auto& [offset, text] : holds) {
    if (next < offset) rows.push_back({Range(next, offset - 1), "not used"});
    rows.push_back({Dec(static_cast<int64_t>(offset)), text});
    next = offset + 1;
  }
  // Unused bytes after the last used offset have no entry behind them to reveal the gap, so they
  // are compared with the size of the block.
  if (next < kVmRegisterBlockSize)
    rows.push_back({Range(next, kVmRegisterBlockSize - 1), "not used"});
  return Table({"offset", "holds"}, rows);
}

// Refresh tables.

std::string ChipFamilies() {
  Rows rows;
  for (ChipFamily family : {ChipFamily::kFirst, ChipFamily::kSecond}) {
    std::vector<std::string> overrides;
    for (const OverrideValue& value : OverrideValues()) {
      if (value.family == family) overrides.push_back(Quoted(value.name));
    }
    rows.push_back({FamilyName(family), FamilyChips(family), Join(overrides)});
  }
  return Table({"family", "chips", "override values"}, rows);
}

// The row count is deduced from the array, so tables of different lengths need no separate size.
// Rows keep the driver's order, which matters to the reader because the condition of a row can
// refer to the row above it.
template <size_t kRows>
std::string RefreshTable(const RefreshRow (&table)[kRows]) {
  Rows rows;
  for (size_t i = 0; i < kRows; ++i) {
    const RefreshRow& row = table[i];
    // True when the row above has the same height and depth classes. A row without a ceiling of
    // its own then reads "any lower ceiling" instead of "any ceiling", since the rows above it in
    // the group name the higher ones. Only the adjacent row is compared, so the rows of a group
    // must stand together.
    const bool follows_same_group = i > 0 && table[i - 1].height == row.height &&
                                    table[i - 1].depth_classes == row.depth_classes;
    rows.push_back({HeightText(row.height), DepthText(row.depth_classes),
                    CeilingCondition(row.at_least, row.memory, follows_same_group),
                    RateText(row.rate), BitChangeText(row.seq1a), BitChangeText(row.seq1b),
                    BitChangeText(row.seq1e), row.outcome == kProgram ? "written" : "left"});
  }
  return Table({"height", "bpp", "condition", "rate", "0x1A", "0x1B", "0x1E", "registers"}, rows);
}

// Each family gets its own heading and table. The blank lines between them are needed for Markdown
// to see a heading and a table rather than running text.
std::string RefreshTables() {
  return "### " + FamilyName(ChipFamily::kFirst) + "\n\n" + RefreshTable(kFamily1RefreshTable) +
         "\n\n### " + FamilyName(ChipFamily::kSecond) + "\n\n" + RefreshTable(kFamily2RefreshTable);
}

// Each row tells which register bits are read for a mode and which rate each value of those bits
// stands for. The last two columns belong together: the bits are named high one first, and the
// rates are numbered by the value they form.
template <size_t kRows>
std::string DecodeTable(const DecodeRow (&table)[kRows]) {
  Rows rows;
  for (const DecodeRow& row : table) {
    rows.push_back({WidthText(row.width), DecodeCondition(row.height, row.memory),
                    DepthText(row.depth_classes), FieldText(row.field), RatesText(row)});
  }
  return Table({"width", "condition", "bpp", "bits read", "rate by field value"}, rows);
}

std::string DecodeTables() {
  return "### " + FamilyName(ChipFamily::kFirst) + "\n\n" + DecodeTable(kFamily1DecodeTable) +
         "\n\n### " + FamilyName(ChipFamily::kSecond) + "\n\n" + DecodeTable(kFamily2DecodeTable);
}

// Maps each placeholder name to the function that makes its text. The map is built on the first
// call and nothing is generated until a placeholder asks for it. A name added here must also be
// placed in the template, or MakeReferencePage reports an error.
const std::map<std::string, std::function<std::string()>>& Generators() {
  static const std::map<std::string, std::function<std::string()>> generators = {
      {"control_messages", ControlMessages},
      {"minimum_dispatch_entries", [] { return Dec(kMinimumDispatchEntries); }},
      {"dispatch_slots", DispatchSlots},
      {"port_trap", PortTrap},
      {"registered_ports", RegisteredPorts},
      {"value_capacity", [] { return Dec(RegistryValue::kCapacity); }},
      {"text_capacity", [] { return Dec(RegistryValue::kCapacity - 1); }},
      {"registry_values", RegistryValues},
      {"linear_address_examples", LinearAddressExamples},
      {"auto_select_examples", AutoSelectExamples},
      {"override_examples", OverrideExamples},
      {"centering_examples", CenteringExamples},
      {"centering_names", CenteringNames},
      {"block_size", [] { return Dec(kVmRegisterBlockSize); }},
      {"vm_block", VmBlock},
      {"chip_families", ChipFamilies},
      {"refresh_tables", RefreshTables},
      {"decode_tables", DecodeTables},
  };
  return generators;
}

}  // namespace

// Copies the template from left to right and puts generated text in place of each placeholder,
// then checks that each generator was used. The text can be partial or even complete when an error
// is set, so a caller must look at the error first. A name may occur more than once, and its
// generator then runs each time.
ReferencePage MakeReferencePage(std::string_view template_text) {
  ReferencePage page;
  std::set<std::string> used;
  size_t at = 0;
  while (at < template_text.size()) {
    const size_t open = template_text.find('@', at);
    // With no opening sign there is no closing one either, so the single test below covers both
    // cases. A lone @ at the end of the template is copied as ordinary text, but any two form a
    // placeholder, even across lines.
    const size_t close = open == std::string_view::npos ? open : template_text.find('@', open + 1);
    if (close == std::string_view::npos) {
      page.text += template_text.substr(at);
      break;
    }
    // In "a @x@ b" the signs are at 2 and 4: the name is "x", "a " is copied before the generated
    // text, and the scan goes on at 5.
    const std::string name(template_text.substr(open + 1, close - open - 1));
    auto generator = Generators().find(name);
    if (generator == Generators().end()) {
      page.error = "the template names @" + name + "@, which the generator does not know";
      return page;
    }
    page.text += template_text.substr(at, open - at);
    // The scan moves on in the template and not in the output, so an @ inside generated text is
    // never taken for a placeholder.
    page.text += generator->second();
    used.insert(name);
    at = close + 1;
  }
  // Catches a table that was dropped from the template by accident. Only the first missing name,
  // in the sorted order of the map, is reported.
  for (const auto& [name, generator] : Generators()) {
    if (used.count(name)) continue;
    page.error = "the template places no @" + name + "@";
    break;
  }
  return page;
}

}  // namespace qormini::reference
