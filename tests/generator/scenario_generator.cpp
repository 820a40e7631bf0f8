/*
 * Builds a whole scenario from one stream of entropy: controller registers first, then the host,
 * the registry and the events. The early steps leave state that later ones draw on: the chip for
 * centering names, the modes and VM handles for events, and the product key for registry changes,
 * so the order in Run matters. The order of draws matters as much, since adding, removing or
 * moving one changes what the same seed produces from there on. Values are mostly plausible, with
 * a share of edge cases and arbitrary numbers mixed in.
 */
#include "tests/generator/scenario_generator.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace qormini::sim {

uint32_t SeededEntropy::Below(uint32_t bound) {
  // The state moves by a fixed step and only the mixed copy is returned, so a draw depends on the
  // seed and on how many draws came before, not on their bounds.
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return bound ? static_cast<uint32_t>(z % bound) : static_cast<uint32_t>(z);
}

// Takes bytes, first one highest, until they can express the bound: none for 1, one for up to 256,
// two for 1000, four for 0. Bytes 0x12 0x34 with bound 1000 give 4660 % 1000 = 660.
uint32_t ByteEntropy::Below(uint32_t bound) {
  uint32_t value = 0;
  uint64_t span = 1;
  // 64 bits are needed here because the span has to reach 2^32 when the bound is 0.
  uint64_t limit = bound ? bound : (1ull << 32);
  while (span < limit) {
    value = value << 8 | (pos_ < size_ ? data_[pos_] : 0);
    // The position moves on past the end too, so Exhausted stays true once the data is used up.
    ++pos_;
    span <<= 8;
  }
  return bound ? value % bound : value;
}

namespace {

constexpr char kCurrentConfig[] = "HKEY_CURRENT_CONFIG\\";
constexpr char kLocalMachine[] = "HKEY_LOCAL_MACHINE\\";
constexpr char kDefaultProductKey[] = "Config\\QOR\\Graphics";

// The low three bits of each entry are clear, which leaves StartController room to OR in a number
// from 0 to 7.
constexpr uint8_t kChips[] = {0x88, 0x90, 0x98, 0xA0, 0xA8, 0xB0};
constexpr uint32_t kDriverSlots[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  11, 12, 13,
                                     14, 15, 16, 17, 22, 23, 26, 28, 32, 33, 36, 37, 42};

class Generator {
 public:
  Generator(Entropy& e, GeneratorLimits limits) : e_(e), limits_(limits) {}

  // For one call per Generator: ChooseModes appends to modes_, so a second run would also draw
  // from the first run's modes.
  Scenario Run() {
    Scenario s;
    StartController(s.controller);
    StartHost(s.host);
    FillRegistry(s.registry);
    FillEvents(s.events);
    return s;
  }

 private:
  // ---- text and numbers -------------------------------------------------------------------
  std::string Text(size_t length, const char* alphabet) {
    std::string text;
    size_t n = std::char_traits<char>::length(alphabet);
    for (size_t i = 0; i < length; ++i) text += alphabet[e_.Below(static_cast<uint32_t>(n))];
    return text;
  }
  std::string Printable(size_t length) {
    std::string text;
    // 0x5F choices starting at 0x20 cover the space through '~' (0x7E), quotes and backslashes
    // included.
    for (size_t i = 0; i < length; ++i) text += static_cast<char>(0x20 + e_.Below(0x5F));
    return text;
  }
  std::vector<uint8_t> Bytes(size_t length) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < length; ++i) bytes.push_back(e_.Byte());
    return bytes;
  }
  // Mostly small, sometimes anything.
  uint32_t Register32() {
    switch (e_.Below(4)) {
      case 0:
        return 0;
      case 1:
        return e_.Below(0x100);
      case 2:
        // Both ends of the 16-bit range and the sign bit, where truncation or signed arithmetic
        // would show.
        return e_.Pick<uint32_t>({0xFFFFFFFF, 0x80000000, 0x10000, 0xFFFF});
      default:
        return e_.Any32();
    }
  }

  // ---- the machine before loading ---------------------------------------------------------
  void StartController(ControllerRegisters& c) {
    // About three in ten of these registers are forced to zero; the two loops further down then
    // put up to three bytes each at any index, possibly over a value set here.
    for (int i = 0; i < 0x30; ++i) c.seq[i] = e_.Percent(70) ? e_.Byte() : 0;
    for (int i = 0; i < 0x60; ++i) c.crtc[i] = e_.Percent(70) ? e_.Byte() : 0;
    for (int n = e_.Below(4); n > 0; --n) {
      uint8_t index = e_.Byte();
      c.seq[index] = e_.Byte();
    }
    for (int n = e_.Below(4); n > 0; --n) {
      uint8_t index = e_.Byte();
      c.crtc[index] = e_.Byte();
    }
    // Comes after the stray writes so that they cannot replace register 0x50. chip_ keeps the
    // table value even when the register gets an arbitrary byte, and CenteringName uses it to name
    // the chip: 0xA8 with 3 is stored as 0xAB, while the name says A8.
    chip_ = kChips[e_.Below(6)];
    c.crtc[0x50] = e_.Percent(90) ? static_cast<uint8_t>(chip_ | e_.Below(8)) : e_.Byte();
    // Bit 7 is drawn apart from the other seven so that it is set in 60 percent of scenarios.
    uint8_t seq19 = e_.Byte() & 0x7F;
    c.seq[0x19] = static_cast<uint8_t>(seq19 | (e_.Percent(60) ? 0x80 : 0));
    c.misc = e_.Byte();
    c.seq_index = e_.Percent(70) ? e_.Byte() : 0;
    c.crtc_index = e_.Percent(70) ? e_.Byte() : 0;
  }

  void StartHost(HostConfig& h) {
    // Has to come before Display, which picks one of these modes.
    ChooseModes();
    h.system_vm = e_.Percent(70) ? 0x1000 : (e_.Any32() & ~0xFFFu);
    h.vms = {h.system_vm};
    // Up to three more handles from 0x2000 to 0x11000 in steps of 0x1000. Duplicates can occur,
    // and so can the usual special handles 0x8000 and 0x9000.
    for (int n = e_.Below(4); n > 0; --n) h.vms.push_back(0x2000 + 0x1000 * e_.Below(16));
    if (e_.Percent(10)) h.vms.erase(h.vms.begin());  // the system VM without a block
    h.special_vm1 = e_.Percent(70) ? 0x8000 : Handle(h);
    h.special_vm2 = e_.Percent(70) ? 0x9000 : Handle(h);
    if (e_.Percent(30)) h.vms.push_back(h.special_vm1);
    if (e_.Percent(30)) h.vms.push_back(h.special_vm2);
    h.cb_offset = e_.Percent(85) ? 0x100 : e_.Pick<uint32_t>({0, 4, 0x2000, 0xFFFFFF00});
    h.control_block_fill = e_.Percent(50) ? 0 : e_.Byte();
    h.map_fails = e_.Percent(3);
    h.dispatch_entries =
        e_.Percent(85) ? 64 : e_.Pick<uint32_t>({0, 42, 48, 49, 50, 256, 0xFFFFFFFF});
    Display(h.display);
    // Copied only now, after the last handle was added or removed, so that AnyVm draws from the
    // final list.
    vms_ = h.vms;
    specials_ = {h.special_vm1, h.special_vm2, h.system_vm};
  }

  // Half the draws come from the same range as the extra VMs, so they may or may not hit a listed
  // one. The rest are zero, arbitrary, or one past the system VM, whose handle must already be
  // set.
  VmHandle Handle(const HostConfig& h) {
    switch (e_.Below(6)) {
      case 0:
        return 0;
      case 1:
        return e_.Any32();
      case 2:
        return h.system_vm + 1;
      default:
        return 0x2000 + 0x1000 * e_.Below(16);
    }
  }

  // A handle as the host passes it: usually one with a control block.
  VmHandle AnyVm() {
    switch (e_.Below(10)) {
      case 0:
        return e_.Pick<VmHandle>({0, 0xFFFFFFFF, 0x1001});
      case 1:
        return e_.Any32();
      case 2:
      case 3:
        return specials_[e_.Below(3)];
      default:
        // The list can be empty when the system VM was removed and no other was added. Below(0)
        // would then return any 32-bit number as an index, hence the fixed handle.
        return vms_.empty() ? 0x1000 : vms_[e_.Below(static_cast<uint32_t>(vms_.size()))];
    }
  }

  // A list is built before Pick draws from it, so the Any32 inside the second one uses entropy
  // even when another entry is chosen. Height, Depth and Ceiling behave the same way.
  uint16_t Width() {
    return e_.Percent(85)
               ? e_.Pick<uint16_t>({640, 800, 1024, 1280, 1600, 320, 720})
               : e_.Pick<uint16_t>({0, 1, 639, 65535, static_cast<uint16_t>(e_.Any32())});
  }
  uint16_t Height() {
    return e_.Percent(85)
               ? e_.Pick<uint16_t>({400, 480, 600, 768, 1024, 1200, 350})
               : e_.Pick<uint16_t>({0, 0, 1, 479, 65535, static_cast<uint16_t>(e_.Any32())});
  }
  uint8_t Depth() {
    return e_.Percent(85) ? e_.Pick<uint8_t>({8, 15, 16, 24, 32, 4})
                          : e_.Pick<uint8_t>({0, 1, 255, e_.Byte()});
  }
  // Many entries sit next to a rate that CenteringName uses, such as 59 and 60 or 71 and 72, so
  // that a limit just below, at or just above a rate occurs.
  uint16_t Ceiling() {
    return e_.Pick<uint16_t>(
        {0,  1,  43, 54, 55, 56, 58, 59, 60,  69,    70,
         71, 72, 74, 75, 85, 88, 89, 90, 120, 65535, static_cast<uint16_t>(e_.Any32())});
  }
  void Display(DisplayDescription& d) {
    const Mode& mode = AnyMode();
    d.x = mode.x;
    d.y = mode.y;
    d.bpp = mode.bpp;
    d.ceiling = Ceiling();
  }

  // The few modes a scenario sets, so that its centering values name modes it really sets.
  struct Mode {
    uint16_t x;
    uint16_t y;
    uint8_t bpp;
  };
  // One to three modes, possibly equal. There is at least one, which AnyMode relies on.
  void ChooseModes() {
    for (int n = 1 + e_.Below(3); n > 0; --n) {
      Mode mode;
      mode.x = Width();
      mode.y = Height();
      mode.bpp = Depth();
      modes_.push_back(mode);
    }
  }
  const Mode& AnyMode() { return modes_[e_.Below(static_cast<uint32_t>(modes_.size()))]; }

  // ---- registry ----------------------------------------------------------------------------
  void FillRegistry(std::vector<RegistryKeyValues>& r) {
    RegistryKeyValues settings{std::string(kCurrentConfig) + "Display\\Settings", {}};
    std::string product_path = kDefaultProductKey;
    // Cases 2 and 3 alone change product_path: the name "Demo" leads to Config\Demo\Graphics. In
    // the other cases the product key stays at the default path.
    switch (e_.Below(7)) {
      case 0:  // no product key at all
        break;
      case 1:
        r.push_back(settings);
        break;
      case 2:
      case 3: {
        std::string name = e_.Percent(70)
                               ? e_.Pick<std::string>({"QOR", "Demo", "Qor9", "X", ""})
                               : Text(1 + e_.Below(15), "ABCDEFGHIJKLMNOPQRSTUVWXYZ09_-");
        settings.values.push_back({"svga_product", RegistryData::FromText(name)});
        r.push_back(settings);
        product_path = "Config\\" + name + "\\Graphics";
        break;
      }
      case 4:  // one byte too long for the buffer, or more
        settings.values.push_back(
            {"svga_product", RegistryData::FromText(Printable(16 + e_.Below(8)))});
        r.push_back(settings);
        break;
      default:  // binary, without a terminator
        settings.values.push_back({"svga_product", RegistryData::FromBytes(Bytes(
                                                       e_.Percent(80) ? 1 + e_.Below(16) : 17))});
        r.push_back(settings);
        break;
    }
    // One scenario in ten has no product key; product_key_ then stays empty until ChangeRegistry
    // fills it in.
    if (e_.Percent(10)) return;
    // In 15 percent of these draws the default path is used whatever name the settings hold, so
    // the two may disagree.
    product_key_ =
        std::string(kLocalMachine) + (e_.Percent(85) ? product_path : kDefaultProductKey);
    // The reference stays valid because nothing more is added to r below.
    RegistryKeyValues& product = r.emplace_back(RegistryKeyValues{product_key_, {}});
    if (e_.Percent(70)) product.values.push_back(LinearAddress());
    // Names are drawn independently, so the same value name can appear more than once under the
    // key.
    for (int n = e_.Below(8); n > 0; --n) product.values.push_back(RefreshValue());
    for (int n = e_.Below(5); n > 0; --n) product.values.push_back(CenteringValue());
  }

  using Value = RegistryKeyValues::Value;
  static Value TextValue(std::string name, std::string_view text) {
    return {std::move(name), RegistryData::FromText(text)};
  }
  Value BinaryValue(std::string name, size_t length) {
    return {std::move(name), RegistryData::FromBytes(Bytes(length))};
  }
  // Hostile contents any value may get: empty, too long, binary without a terminator.
  bool Hostile(const std::string& name, Value* out) {
    // Four draws in ten fill *out and return true; otherwise *out is untouched and the caller
    // makes its own value. Case 3 has a length of 1 to 15 but arbitrary printable contents.
    switch (e_.Below(10)) {
      case 0:
        *out = TextValue(name, "");
        return true;
      case 1:
        *out = TextValue(name, Printable(16 + e_.Below(4)));
        return true;
      case 2:
        *out = BinaryValue(name, e_.Percent(80) ? 1 + e_.Below(16) : 17 + e_.Below(4));
        return true;
      case 3:
        *out = TextValue(name, Printable(1 + e_.Below(15)));
        return true;
      default:
        return false;
    }
  }

  Value LinearAddress() {
    Value entry;
    if (Hostile("LinearAddress", &entry)) return entry;
    // The fixed choices include one that is too short and one that is not hexadecimal; the other
    // half are four hex digits of mixed case.
    return TextValue("LinearAddress", e_.Percent(50) ? e_.Pick<std::string>({"e000", "E00A", "e00a",
                                                                             "e007", "e0", "zz!!"})
                                                     : Text(4, "0123456789abcdefABCDEF"));
  }

  Value RefreshValue() {
    Value entry;
    // Drawn before the call to Hostile, so that bad contents can land under each of these names.
    std::string name =
        e_.Pick<std::string>({"AutoSelect", "Reg1A", "Reg1B", "Reg2A", "Reg2B", "Reg2E"});
    if (Hostile(name, &entry)) return entry;
    if (name == "AutoSelect") {
      return TextValue(name, e_.Pick<std::string>({"-1", "-1", "0", "1", "1-", "--1", "abc",
                                                   "4294967295", "65535", "111111111111111"}));
    }
    return TextValue(name, e_.Percent(30) ? e_.Pick<std::string>({"G1", "123", "0x1A", "ff", "FF"})
                                          : Text(1 + e_.Below(3), "0123456789abcdefABCDEF"));
  }

  static std::string ChipText(uint8_t chip) {
    // Two digits and the terminator fit, since a byte has at most two hex digits.
    char text[4];
    std::snprintf(text, sizeof text, "%02X", chip);
    return text;
  }

  // Builds a name such as "A8,16,800,600,60": chip, depth, width, height and rate. The chip is
  // this scenario's own in 60 percent of draws, one from the table in 28 and two arbitrary hex
  // digits in 12.
  std::string CenteringName() {
    static const char* const kChipTexts[] = {"88", "90", "98", "A0", "A8", "B0"};
    std::string chip = e_.Percent(60)   ? ChipText(chip_)
                       : e_.Percent(70) ? kChipTexts[e_.Below(6)]
                                        : Text(2, "0123456789ABCDEF");
    // One draw per statement: the order of evaluation inside an expression is the compiler's.
    Mode mode = e_.Percent(80) ? AnyMode() : Mode{Width(), Height(), Depth()};
    std::string depth = std::to_string(mode.bpp);
    std::string width = std::to_string(mode.x);
    std::string height = std::to_string(mode.y);
    uint32_t rate = e_.Pick<uint32_t>({0, 43, 56, 60, 70, 72, 75, 86, 90});
    return chip + "," + depth + "," + width + "," + height + "," + std::to_string(rate);
  }

  std::string Number() {
    // The cast to int comes before the subtraction, which would wrap in unsigned arithmetic. The
    // ranges are -10 to 10 and -100 to 1099.
    int value = e_.Percent(70) ? static_cast<int>(e_.Below(21)) - 10
                               : static_cast<int>(e_.Below(1200)) - 100;
    return std::to_string(value);
  }

  Value CenteringValue() {
    std::string name = CenteringName();
    Value entry;
    if (Hostile(name, &entry)) return entry;
    std::string text;
    // Zero to five fields. The last one gets a trailing comma in 70 percent of draws, so both
    // endings occur.
    int fields = static_cast<int>(e_.Below(6));
    for (int i = 0; i < fields; ++i) {
      text += e_.Percent(90) ? Number() : e_.Pick<std::string>({"", "x", "+5", "1-2", "--"});
      if (i + 1 < fields || e_.Percent(70)) text += ",";
    }
    // Cutting at 15 characters can drop fields or split a number: "1099,1099,1099,1099" becomes
    // "1099,1099,1099,".
    if (text.size() > 15) text.resize(15);
    return TextValue(name, text);
  }

  // ---- events ------------------------------------------------------------------------------
  void FillEvents(std::vector<Event>& events) {
    // From 1 to max_events. The limit must be at least 1, because Below(0) would return any 32-bit
    // number.
    size_t count = 1 + e_.Below(static_cast<uint32_t>(limits_.max_events));
    if (e_.Percent(90)) {
      events.push_back(
          ControlEvent{.message = e_.Percent(85) ? 1u : 27u,
                       .ebx = e_.Percent(80) ? std::nullopt : std::optional<VmHandle>(AnyVm())});
    }
    while (events.size() < count) AddEvent(events);
  }

  void AddEvent(std::vector<Event>& events) {
    // Out of 100: 45 slot calls, 7 control messages, 14 traps, 17 pokes, 8 display changes, 4
    // registry changes and 5 sessions.
    uint32_t roll = e_.Below(100);
    if (roll < 45) {
      events.push_back(Slot(AnySlot()));
    } else if (roll < 52) {
      events.push_back(Control());
    } else if (roll < 66) {
      events.push_back(Trap());
    } else if (roll < 83) {
      events.push_back(Poke());
    } else if (roll < 91) {
      events.push_back(ChangeDisplay());
    } else if (roll < 95) {
      events.push_back(ChangeRegistry());
    } else {
      // A session adds twelve events at once, so the list can end up to eleven longer than the
      // count drawn in FillEvents.
      Session(events);
    }
  }

  uint32_t AnySlot() {
    if (e_.Percent(85)) return kDriverSlots[e_.Below(sizeof kDriverSlots / sizeof kDriverSlots[0])];
    // The fixed numbers here are absent from kDriverSlots.
    return e_.Pick<uint32_t>({10, 18, 27, 31, 43, 48, 49, 63, 64, 255, e_.Any32()});
  }

  uint32_t SaveAreaOffset() {
    if (e_.Percent(15)) return Register32();
    uint32_t bank = e_.Below(72);
    // Bank 3 with 0x8000 gives 0x38000. Banks run from 0 to 71, and the added part covers the
    // start, middle and last byte of a 64 KB bank.
    return bank * 0x10000 + e_.Pick<uint32_t>({0, 0, 1, 0x8000, 0xFFFF});
  }

  SlotEvent Slot(uint32_t slot) {
    // Braced initializers are evaluated left to right, so these draws have a fixed order, which
    // function arguments would not have.
    Registers r{.eax = Register32(),
                .ebx = Register32(),
                .ecx = Register32(),
                .edx = Register32(),
                .esi = Register32(),
                .edi = Register32(),
                .carry = e_.Percent(50)};
    // The overrides follow the general draws, and each is skipped one time in ten so that
    // arbitrary registers reach these slots as well.
    if (slot == 1 && e_.Percent(90)) r.ecx = SaveAreaOffset();
    if (slot == 5 || slot == 8 || slot == 9) {
      if (e_.Percent(90)) r.ebx = AnyVm();
      if (e_.Percent(90)) r.ecx = AnyVm();
      if (e_.Percent(90)) r.esi = AnyVm();
    }
    return {slot, r};
  }

  ControlEvent Control() {
    return {.message = e_.Pick<uint32_t>({0, 1, 2, 26, 27, 28, 0xFFFFFFFF, e_.Any32()}),
            .ebx = e_.Percent(50) ? std::nullopt : std::optional<VmHandle>(AnyVm())};
  }

  TrapEvent Trap() {
    return {.output = e_.Percent(75),
            .vm = e_.Percent(20) ? std::nullopt : std::optional<VmHandle>(AnyVm()),
            .al = e_.Byte()};
  }

  PokeEvent Poke() {
    PokeEvent p;
    // Drawn before the target. Of eight cases, three poke a sequencer register, two a CRTC
    // register, and one each goes to the two index registers and misc, for which no index is
    // drawn.
    p.value = e_.Byte();
    switch (e_.Below(8)) {
      case 0:
      case 1:
      case 2:
        p.target = PokeTarget::kSeq;
        p.index = e_.Percent(80)
                      ? e_.Pick<uint8_t>({0x15, 0x16, 0x1A, 0x1B, 0x1E, 0x20, 0x19, 0x10})
                      : e_.Byte();
        break;
      case 3:
      case 4:
        p.target = PokeTarget::kCrtc;
        p.index =
            e_.Percent(80)
                ? e_.Pick<uint8_t>({0x04, 0x05, 0x07, 0x10, 0x11, 0x40, 0x41, 0x5A, 0x5B, 0x50})
                : e_.Byte();
        break;
      case 5:
        p.target = PokeTarget::kSeqIndex;
        break;
      case 6:
        p.target = PokeTarget::kCrtcIndex;
        break;
      default:
        p.target = PokeTarget::kMisc;
        break;
    }
    return p;
  }

  DisplayInfoEvent ChangeDisplay() {
    DisplayInfoEvent d;
    if (e_.Percent(70)) {  // one of the scenario's modes
      const Mode& mode = AnyMode();
      d.x = mode.x;
      d.y = mode.y;
      d.bpp = mode.bpp;
      if (e_.Percent(80)) d.ceiling = Ceiling();
      return d;
    }
    // Each field is drawn on its own, so an event may change some of them or none.
    if (e_.Percent(70)) d.x = Width();
    if (e_.Percent(80)) d.y = Height();
    if (e_.Percent(60)) d.bpp = Depth();
    if (e_.Percent(60)) d.ceiling = Ceiling();
    return d;
  }

  RegistryEvent ChangeRegistry() {
    // Once set, the key is kept, so later registry events change the same one.
    if (product_key_.empty()) product_key_ = std::string(kLocalMachine) + kDefaultProductKey;
    RegistryKeyValues product{product_key_, {}};
    for (int n = 1 + e_.Below(3); n > 0; --n) {
      switch (e_.Below(4)) {
        case 0:
          product.values.push_back(LinearAddress());
          break;
        case 1:
          product.values.push_back(CenteringValue());
          break;
        default:
          product.values.push_back(RefreshValue());
          break;
      }
    }
    return {{std::move(product)}};
  }

  // A plausible stretch of a session: the display driver registers, takes a bank, sets a mode,
  // a DOS VM goes full screen and comes back.
  void Session(std::vector<Event>& events) {
    // One handle serves both slot 5 and slot 9, so the VM that leaves is the one that came in.
    VmHandle vm = AnyVm();
    auto call = [&](uint32_t slot, Registers r = {}) { events.push_back(SlotEvent{slot, r}); };
    call(0);
    call(1, {.ecx = SaveAreaOffset()});
    events.push_back(ChangeDisplay());
    call(28);
    call(4);
    call(5, {.ebx = vm});
    call(2);
    call(3);
    events.push_back(Trap());
    call(6);
    call(7);
    call(9, {.ebx = vm, .ecx = AnyVm(), .esi = AnyVm()});
  }

  Entropy& e_;
  GeneratorLimits limits_;
  // StartController replaces this before it is first read.
  uint8_t chip_ = 0xA8;
  std::vector<VmHandle> vms_;
  // Holds exactly three handles, as the Below(3) in AnyVm expects.
  std::vector<VmHandle> specials_;
  std::string product_key_;
  std::vector<Mode> modes_;
};

}  // namespace

Scenario GenerateScenario(Entropy& entropy, GeneratorLimits limits) {
  return Generator(entropy, limits).Run();
}

Scenario GenerateScenario(uint64_t seed, GeneratorLimits limits) {
  SeededEntropy entropy(seed);
  return GenerateScenario(entropy, limits);
}

}  // namespace qormini::sim
