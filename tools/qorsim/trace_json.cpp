#include "tools/qorsim/trace_json.h"

#include <nlohmann/json.hpp>
#include <unordered_set>

#include "sim/registry.h"
#include "tools/qorsim/changes.h"
#include "tools/qorsim/state_fields.h"

namespace qormini::qorsim {
namespace {

using Json = nlohmann::ordered_json;

// Texts of the driver (key paths built from registry bytes) may hold any byte. Each byte becomes
// the character of the same number (U+0000 to U+00FF), so the trace is valid JSON and every byte
// can be read back; ASCII text reads as itself.
std::string JsonText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | byte >> 6);
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

Json PortAccessJson(const sim::PortAccess& a) {
  const char* kind = a.access == sim::Access::kIn    ? "in"
                     : a.access == sim::Access::kOut ? "out"
                                                     : "outw";
  return Json::array({kind, a.port, a.value});
}

Json HostCallJson(const sim::HostCall& call) {
  Json out = Json::array({sim::HostOpName(call.op)});
  for (uint8_t i = 0; i < call.arg_count; ++i) {
    const sim::HostArg& arg = call.args[i];
    if (arg.is_text) {
      out.push_back(JsonText(arg.Text()));
    } else {
      out.push_back(arg.number);
    }
  }
  return out;
}

Json RegistersJson(const Registers& r) {
  return Json{{"eax", r.eax}, {"ebx", r.ebx}, {"ecx", r.ecx},         {"edx", r.edx},
              {"esi", r.esi}, {"edi", r.edi}, {"cf", r.carry ? 1 : 0}};
}

Json FieldJson(const StateField& field) {
  if (field.name == std::string_view("Initialised")) return field.values[0] != 0;
  if (field.is_text) return JsonText(field.text);
  if (field.count == 1) return field.values[0];
  return Json(std::vector<int64_t>(field.values.begin(), field.values.begin() + field.count));
}

Json StateJson(const DeviceState& s) {
  Json out = Json::object();
  for (const StateField& field : StateFields(s)) out[field.name] = FieldJson(field);
  return out;
}

// ---- The first line: the machine as the scenario set it up ----------------------------------

Json ControllerJson(const sim::ControllerRegisters& regs) {
  return Json{{"seq", regs.seq},
              {"crtc", regs.crtc},
              {"misc", regs.misc},
              {"seq_index", regs.seq_index},
              {"crtc_index", regs.crtc_index}};
}

Json DisplayJson(const sim::DisplayDescription& d) {
  return Json{{"x", d.x}, {"y", d.y}, {"bpp", d.bpp}, {"ceiling", d.ceiling}};
}

Json HostConfigJson(const sim::HostConfig& h) {
  return Json{{"system_vm", h.system_vm},
              {"vms", h.vms},
              {"special_vms", Json::array({h.special_vm1, h.special_vm2})},
              {"cb_offset", h.cb_offset},
              {"control_block_fill", h.control_block_fill},
              {"map_fails", h.map_fails},
              {"dispatch_entries", h.dispatch_entries},
              {"displayinfo", DisplayJson(h.display)}};
}

Json RegistryValueJson(const sim::RegistryEntry& entry) {
  sim::RegistryData data = entry.Data();
  Json out{{"name", JsonText(entry.name)}, {"type", data.type}, {"bytes", data.bytes}};
  if (entry.is_text) out["text"] = JsonText(entry.text);
  return out;
}

// The keys in the order they first appear, each with its values.
Json RegistryJson(const std::vector<sim::RegistryEntry>& entries) {
  Json out = Json::array();
  for (const sim::RegistryEntry& entry : entries) {
    Json key = JsonText(entry.key);
    if (out.empty() || out.back()["key"] != key) {
      out.push_back(Json{{"key", key}, {"values", Json::array()}});
    }
    if (!entry.name.empty()) out.back()["values"].push_back(RegistryValueJson(entry));
  }
  return out;
}

// ---- Per event ------------------------------------------------------------------------------

Json InputJson(const EventRecord& r, const Machine& machine) {
  return std::visit(
      sim::Overloaded{
          [&](const sim::ControlEvent& e) {
            return Json{{"message", e.message}, {"regs", RegistersJson(r.regs_in)}};
          },
          [&](const sim::SlotEvent& e) {
            return Json{{"slot", e.slot}, {"regs", RegistersJson(r.regs_in)}};
          },
          [&](const sim::TrapEvent& e) {
            return Json{{"vm", r.regs_in.ebx},
                        {"direction", e.output ? "out" : "in"},
                        {"al", e.al},
                        {"regs", RegistersJson(r.regs_in)}};
          },
          [](const sim::PokeEvent& e) {
            Json out{{"target", sim::PokeTargetName(e.target)}};
            if (sim::TakesIndex(e.target)) out["index"] = e.index;
            out["value"] = e.value;
            return out;
          },
          [&](const sim::DisplayInfoEvent&) {
            return Json{{"displayinfo", DisplayJson(machine.host().config().display)}};
          },
          [](const sim::RegistryEvent& e) {
            return Json{{"registry", RegistryJson(e.values)}};
          },
      },
      *r.event);
}

Json HostResultJson(const sim::HostCall& call) {
  const uint32_t* r = call.returned.data();
  switch (call.op) {
    case sim::HostOp::kMapPhysToLinear:
      return Json{{"address", r[0]}};
    case sim::HostOp::kAllocateDeviceCbArea:
      return Json{{"offset", r[0]}};
    case sim::HostOp::kRegOpenKey:
      if (call.result) return Json{{"error", call.result}};
      return Json{{"error", 0}, {"handle", r[0]}};
    case sim::HostOp::kRegQueryValueEx:
      if (call.result) return Json{{"error", call.result}};
      return Json{
          {"error", 0},
          {"type", r[0]},
          {"size", r[1]},
          {"bytes", std::vector<uint8_t>(call.data.begin(), call.data.begin() + call.data_size)}};
    case sim::HostOp::kGetMiniDispatchTable:
      return Json{{"entries", r[0]}};
    case sim::HostOp::kTakeoverVgaPort:
      return Json{{"previous", r[0]}};
    case sim::HostOp::kGetSpecialVmIds:
      return Json{{"vms", Json::array({r[0], r[1]})}};
    case sim::HostOp::kGetDisplayInfo:
      return Json{{"x", r[0]}, {"y", r[1]}, {"bpp", r[2]}, {"ceiling", r[3]}};
    default:
      return Json::object();
  }
}

Json OrderJson(const std::vector<Step>& order) {
  Json out = Json::array();
  for (const Step& step : order)
    out.push_back(step.kind == Step::Kind::kPortAccess ? "io" : "host");
  return out;
}

Json ByteChangeJson(ByteChange c) {
  return Json::array({c.from, c.to});
}

Json ChangesJson(const EventChanges& c) {
  Json seq = Json::array(), crtc = Json::array();
  for (const RegisterChange& r : c.registers) {
    (r.seq ? seq : crtc).push_back(Json::array({r.index, r.value.from, r.value.to}));
  }
  Json out{{"seq", std::move(seq)}, {"crtc", std::move(crtc)}};
  if (c.misc) out["misc"] = ByteChangeJson(*c.misc);
  if (c.seq_index) out["seq_index"] = ByteChangeJson(*c.seq_index);
  if (c.crtc_index) out["crtc_index"] = ByteChangeJson(*c.crtc_index);
  Json state = Json::object();
  for (const FieldChange& f : c.state) {
    state[f.to.name] = Json::array({FieldJson(f.from), FieldJson(f.to)});
  }
  out["state"] = std::move(state);
  Json blocks = Json::object();
  for (const BlockChange& block : c.blocks) {
    Json bytes = Json::array();
    for (const BlockByteChange& b : block.bytes) {
      bytes.push_back(Json::array({b.offset, b.value.from, b.value.to}));
    }
    blocks[std::to_string(block.vm)] = std::move(bytes);
  }
  out["blocks"] = std::move(blocks);
  return out;
}

Json NotesJson(const std::vector<Note>& notes) {
  Json out = Json::array();
  for (const Note& n : notes) {
    out.push_back(Json{{"kind", n.kind},
                       {"key", JsonText(n.key)},
                       {"name", JsonText(n.name)},
                       {"text", JsonText(n.text)}});
  }
  return out;
}

// Every VM's block under its handle, in the order of the VMs, a handle listed twice once. The
// object is filled directly: assigning key by key searches the keys so far every time.
Json BlocksJson(const Machine& machine) {
  Json blocks = Json::object();
  auto& members = blocks.get_ref<Json::object_t&>();
  std::unordered_set<VmHandle> listed;
  for (VmHandle vm : machine.host().config().vms) {
    if (listed.insert(vm).second) members.emplace_back(std::to_string(vm), machine.BlockOf(vm));
  }
  return blocks;
}

}  // namespace

void JsonTraceWriter::OnEvent(const EventRecord& record, const Machine& machine) {
  Json line;
  line["event"] = record.number;
  line["kind"] = sim::EventKindName(*record.event);
  if (const auto* slot = std::get_if<sim::SlotEvent>(record.event)) line["slot"] = slot->slot;
  if (record.is_call) line["entry"] = record.entry;
  Json io = Json::array();
  for (const sim::PortAccess& a : record.io) io.push_back(PortAccessJson(a));
  Json host = Json::array();
  for (const sim::HostCall& call : record.host) host.push_back(HostCallJson(call));
  line["io"] = std::move(io);
  line["host"] = std::move(host);
  if (record.is_call) line["regs"] = RegistersJson(record.regs_out);
  // Fields added after the ones above; readers of the earlier fields skip them.
  line["input"] = InputJson(record, machine);
  Json results = Json::array();
  for (const sim::HostCall& call : record.host) results.push_back(HostResultJson(call));
  line["host_results"] = std::move(results);
  line["order"] = OrderJson(record.order);
  line["changes"] = ChangesJson(ChangesOf(record));
  line["notes"] = NotesJson(record.notes);
  if (record.instructions) line["instructions"] = *record.instructions;
  out_ << line.dump() << '\n';
}

void JsonTraceWriter::OnStart(const Scenario& scenario, const Machine& machine) {
  Json initial{{"controller", ControllerJson(machine.controller().regs())},
               {"host", HostConfigJson(machine.host().config())},
               {"registry", RegistryJson(scenario.registry)}};
  out_ << Json{{"version", kTraceFormatVersion}, {"initial", std::move(initial)}}.dump() << '\n';
}

void JsonTraceWriter::OnClosingNotes(const std::vector<Note>& notes) {
  closing_notes_ = notes;
}

void JsonTraceWriter::OnFinish(const Machine& machine) {
  const sim::ControllerRegisters& regs = machine.controller().regs();
  Json blocks = BlocksJson(machine);
  Json final_state{{"state", StateJson(machine.state())},
                   {"seq", regs.seq},
                   {"crtc", regs.crtc},
                   {"misc", regs.misc},
                   {"seq_index", regs.seq_index},
                   {"crtc_index", regs.crtc_index},
                   {"blocks", std::move(blocks)},
                   {"notes", NotesJson(closing_notes_)}};
  out_ << Json{{"final", std::move(final_state)}}.dump() << '\n';
  out_.flush();
}

}  // namespace qormini::qorsim
