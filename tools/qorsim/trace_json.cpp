#include "tools/qorsim/trace_json.h"

#include <nlohmann/json.hpp>
#include <unordered_set>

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

Json StateJson(const DeviceState& s) {
  Json out = Json::object();
  for (const StateField& field : StateFields(s)) {
    if (field.name == std::string_view("Initialised")) {
      out[field.name] = field.values[0] != 0;
    } else if (field.is_text) {
      out[field.name] = JsonText(field.text);
    } else if (field.count == 1) {
      out[field.name] = field.values[0];
    } else {
      out[field.name] =
          Json(std::vector<int64_t>(field.values.begin(), field.values.begin() + field.count));
    }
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

void JsonTraceWriter::OnEvent(const EventRecord& record, const Machine&) {
  Json line;
  line["event"] = record.number;
  line["kind"] = EventKindName(record.event->kind);
  if (record.event->kind == EventKind::kSlot) line["slot"] = record.event->number;
  if (record.is_call) line["entry"] = record.entry;
  Json io = Json::array();
  for (const sim::PortAccess& a : record.io) io.push_back(PortAccessJson(a));
  Json host = Json::array();
  for (const sim::HostCall& call : record.host) host.push_back(HostCallJson(call));
  line["io"] = std::move(io);
  line["host"] = std::move(host);
  if (record.is_call) line["regs"] = RegistersJson(record.regs_out);
  if (record.instructions) line["instructions"] = *record.instructions;
  out_ << line.dump() << '\n';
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
                   {"blocks", std::move(blocks)}};
  out_ << Json{{"final", std::move(final_state)}}.dump() << '\n';
  out_.flush();
}

}  // namespace qormini::qorsim
