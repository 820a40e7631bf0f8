/*
 * Builds a single HTML page of a run, with its style and script inside it. The text report writes
 * into text_, and Begin, OnEvent and OnFinish each take what it wrote as the header, one event's
 * text or the summary. OnEvent also keeps the register states around each driver call that moved a
 * sync, and Begin keeps the starting registers. Nothing reaches out_ until OnFinish, which draws
 * the timing, lists the events and compares the starting registers with the final ones.
 */
#include "tools/qorsim/showing/html_page.h"

#include <algorithm>

#include "sim/controller.h"
#include "tools/qorsim/showing/register_names.h"
#include "tools/qorsim/showing/text.h"

namespace qormini::qorsim {
namespace {

// Works in one pass over the input, so the ampersands it adds are not escaped again. Double quotes
// are replaced but single quotes are not, so a result placed in an attribute needs double quotes
// around it. All other bytes pass through unchanged.
std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The timing registers say nothing when the scenario leaves them zero.
bool HasTiming(const AxisTiming& t) {
  // The displayed part must also fit in the total: a total of 800 with display_end 640 passes,
  // while display_end 900 fails.
  return t.total > 5 && t.display_end > 1 && t.display_end <= t.total;
}

struct TimingRow {
  std::string label;
  // The event's number, or -1 for the start and end rows, which belong to no event.
  int event;
  const char* when;  // "start", "before", "after"
  AxisTiming timing;
};

constexpr double kBarX = 150;      // where the bars start
constexpr double kBarWidth = 640;  // the width of the longest
// Bars are 16 high, which leaves 10 between one row and the next.
constexpr double kRowHeight = 26;

// The width is at least 1, so an empty or reversed span still shows as a thin mark instead of
// giving a negative width. `extra` goes into the tag as it stands, so it must begin with a space
// and already be valid attribute text.
std::string Rect(const std::string& cls, double x0, double x1, double y,
                 const std::string& extra = "") {
  return "<rect class=\"" + cls + "\"" +
         Format(" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"16\"", x0, y,
                std::max(x1 - x0, 1.0)) +
         extra + "/>";
}

// Draws one bar per row, all on one scale so that positions can be compared down the page. The
// full timing is drawn for every row or for none: a single row that fails HasTiming reduces the
// whole chart to sync marks and adds the hint below it.
std::string AxisSvg(const char* axis, const char* unit, const std::vector<TimingRow>& rows) {
  bool drawn =
      std::all_of(rows.begin(), rows.end(), [](const TimingRow& r) { return HasTiming(r.timing); });
  // Starts at 1 so that the scale never divides by zero when every position is zero. Blanking
  // counts as well as the total, since its end may lie beyond it. Totals and blanking are left out
  // when they are not drawn, so they cannot squeeze the sync marks.
  int extent = 1;
  for (const TimingRow& r : rows) {
    extent = std::max(
        {extent, r.timing.sync_end, drawn ? r.timing.total : 0, drawn ? r.timing.blank_end : 0});
  }
  // Pixels per unit: an extent of 800 gives 640 / 800 = 0.8, so a sync start of 656 is drawn at x
  // = 150 + 656 * 0.8 = 674.8.
  double scale = kBarWidth / extent;
  std::string svg;
  // The origin and scale are written as attributes so that a position can be worked out again from
  // a drawn x. The extra 60 in width leaves room for the number after a sync mark near the right
  // edge, and the extra 24 in height holds the scale line.
  svg = "<svg class=\"timing\" data-axis=\"" + std::string(axis) + "\"" +
        Format(" data-origin=\"%.0f\" data-scale=\"%.6f\" width=\"%.0f\" height=\"%.0f\">", kBarX,
               scale, kBarX + kBarWidth + 60, rows.size() * kRowHeight + 24);
  for (size_t i = 0; i < rows.size(); ++i) {
    const TimingRow& row = rows[i];
    const AxisTiming& t = row.timing;
    double y = 4 + i * kRowHeight;
    auto x = [&](int value) { return kBarX + value * scale; };
    svg += Format("<text x=\"4\" y=\"%.1f\">", y + 13) + Escaped(row.label) + "</text>";
    if (drawn) {
      // Later rectangles cover earlier ones, so the total goes first as the background and the
      // sync mark comes after the blanking, where it stays visible.
      svg += Rect("total", x(0), x(t.total), y);
      svg += Rect("display", x(0), x(t.display_end), y);
      svg += Rect("blank", x(t.blank_start), x(t.blank_end), y);
    }
    // The page's script reads data-position for the tooltip, and the style uses data-when to give
    // the sync before a move a paler colour.
    std::string data = " data-event=\"" + std::to_string(row.event) + "\" data-when=\"" + row.when +
                       "\" data-position=\"" + std::to_string(t.sync_start) + "\"";
    svg += Rect("sync", x(t.sync_start), x(t.sync_end), y, data);
    svg += Format("<text class=\"value\" x=\"%.2f\" y=\"%.1f\">", x(t.sync_end) + 4, y + 13) +
           std::to_string(t.sync_start) + "</text>";
  }
  double y = 8 + rows.size() * kRowHeight;
  svg += Format("<text class=\"scale\" x=\"%.0f\" y=\"%.0f\">0</text>", kBarX, y + 4);
  svg += Format("<text class=\"scale\" x=\"%.0f\" y=\"%.0f\" text-anchor=\"end\">",
                kBarX + kBarWidth, y + 4) +
         std::to_string(extent) + " " + unit + "</text>";
  svg += "</svg>";
  if (!drawn) {
    svg +=
        "<p class=\"hint\">The timing registers of this scenario are zero: the drawing shows "
        "the sync positions alone.</p>";
  }
  return svg;
}

// With a null `before` no cell is marked. The script finds the same register in the other grid by
// data-group and data-index, so two grids meant to be compared need the same `group`.
std::string GridTable(const char* title, const std::array<uint8_t, 256>& regs,
                      const std::array<uint8_t, 256>* before, const char* group) {
  std::string html = "<table class=\"grid\" data-group=\"" + std::string(group) + "\"><caption>" +
                     Escaped(title) + "</caption><tr><th></th>";
  for (int column = 0; column < 16; ++column) html += Format("<th>%X</th>", column);
  html += "</tr>";
  for (int row = 0; row < 16; ++row) {
    html += Format("<tr><th>%X0</th>", row);
    for (int column = 0; column < 16; ++column) {
      // The row is the high hex digit and the column the low one: row 2, column 5 is register
      // 0x25.
      int index = row * 16 + column;
      bool changed = before && (*before)[index] != regs[index];
      html += Format("<td data-index=\"%02X\"", index) + (changed ? " class=\"changed\"" : "") +
              (changed ? Format(" title=\"0x%02X was 0x%02X\"", index, (*before)[index]) : "") +
              Format(">%02x</td>", regs[index]);
    }
    html += "</tr>";
  }
  return html + "</table>";
}

std::string Ports(const sim::ControllerRegisters& r, const sim::ControllerRegisters* before) {
  // `was` has a meaning only when `before` is given; the zeros passed otherwise are never
  // compared.
  auto port = [&](const char* name, uint8_t value, uint8_t was) {
    bool changed = before && value != was;
    return std::string("<span") + (changed ? " class=\"changed\"" : "") + ">" + name +
           Format(" = 0x%02X", value) + "</span> ";
  };
  return "<p class=\"ports\">" +
         port("sequencer index 0x3C4", r.seq_index, before ? before->seq_index : 0) +
         port("CRTC index 0x3D4", r.crtc_index, before ? before->crtc_index : 0) +
         port("misc output 0x3CC", r.misc, before ? before->misc : 0) + "</p>";
}

// The selectors repeat class and attribute names written by the functions in this file, so
// renaming one means changing both. The raw string ends at the first closing parenthesis followed
// by a double quote, so the style must not contain that pair.
constexpr const char* kStyle = R"(
body { font: 14px/1.4 sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.4em; } h2 { font-size: 1.15em; margin-top: 1.6em; }
pre { margin: 0; font: 13px/1.35 monospace; white-space: pre-wrap; }
ol.events { padding-left: 0; list-style: none; }
ol.events li { border-left: 4px solid #ccd; padding: 2px 8px; margin: 4px 0; }
ol.events li.moved { border-left-color: #c33; }
ol.events li.noted { background: #fff4e0; }
.note { color: #8a3b00; font-weight: bold; }
table.grid { border-collapse: collapse; font: 12px monospace; margin: 0 1.5em 1em 0; display: inline-table; }
table.grid td, table.grid th { border: 1px solid #ddd; padding: 1px 3px; text-align: center; }
table.grid th { background: #f4f4f4; color: #666; }
table.grid td.changed, .ports .changed { background: #ffd54f; font-weight: bold; }
table.grid td.hover { outline: 2px solid #36c; }
svg.timing text { font: 12px sans-serif; fill: #333; }
svg.timing rect.total { fill: #eee; } svg.timing rect.display { fill: #9cc3e6; }
svg.timing rect.blank { fill: #777; opacity: 0.35; } svg.timing rect.sync { fill: #c33; }
svg.timing rect.sync[data-when=before] { fill: #e9a; }
.legend span { display: inline-block; padding: 0 6px; margin-right: 6px; }
.hint { color: #666; font-style: italic; }
)";

// Hovering a register cell marks the same register in the other grid of its group.
constexpr const char* kScript = R"(
"use strict";
document.querySelectorAll("table.grid td").forEach(function (cell) {
  var table = cell.closest("table");
  var group = table.getAttribute("data-group");
  var twins = document.querySelectorAll(
      "table.grid[data-group='" + group + "'] td[data-index='" + cell.getAttribute("data-index") + "']");
  cell.addEventListener("mouseenter", function () { twins.forEach(function (t) { t.classList.add("hover"); }); });
  cell.addEventListener("mouseleave", function () { twins.forEach(function (t) { t.classList.remove("hover"); }); });
});
document.querySelectorAll("svg.timing rect.sync").forEach(function (mark) {
  var title = document.createElementNS("http://www.w3.org/2000/svg", "title");
  title.textContent = "sync start " + mark.getAttribute("data-position");
  mark.appendChild(title);
});
document.body.setAttribute("data-ready", "yes");
)";

}  // namespace

void HtmlPage::Begin(const std::string& title, const Scenario& scenario) {
  title_ = title;
  start_ = scenario.controller;
  report_.Begin(title, scenario);
  header_ = text_.str();
  // Emptied after each capture; otherwise the first event's text would begin with the header
  // again.
  text_.str("");
}

void HtmlPage::OnEvent(const EventRecord& record, const Machine& machine) {
  report_.OnEvent(record, machine);
  std::vector<std::string> notes;
  for (const Note& note : record.notes) notes.push_back(NoteDetail(note));
  // Stored before the early return below, so events that are not calls still appear in the list.
  // The notes are kept apart from the text so that OnFinish can give each its own highlighted
  // span.
  events_.push_back({record.number, text_.str(), std::move(notes)});
  text_.str("");
  // Only the driver's moves are drawn: a write from outside changes one register at a time,
  // and its steps between two modes are no position anyone chose.
  if (!record.is_call) return;
  SyncPositions before = MeasureSyncPositions(scratch_, record.before);
  SyncPositions after = MeasureSyncPositions(scratch_, record.after);
  // A move on either axis keeps the moment; OnFinish then sorts out which axis it belongs to.
  if (before.horizontal != after.horizontal || before.vertical != after.vertical) {
    moments_.push_back({"event " + std::to_string(record.number), static_cast<int>(record.number),
                        record.before, record.after});
  }
}

void HtmlPage::OnFinish(const Machine& machine) {
  // The report must finish first, because what it writes here becomes the summary, although the
  // page shows that only after the events.
  report_.OnFinish(machine);
  std::string summary = text_.str();
  const sim::ControllerRegisters& end = machine.controller().regs();

  out_ << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
       << "<meta name=\"viewport\" content=\"width=device-width\">"
       << "<title>qorsim: " << Escaped(title_) << "</title><style>" << kStyle
       << "</style></head><body>\n";
  out_ << "<h1>qorsim: " << Escaped(title_) << "</h1><pre class=\"header\">" << Escaped(header_)
       << "</pre>\n";

  // The legend's colours are written out by hand, so a change to the bar colours in kStyle must be
  // repeated here. Blanking is a translucent grey in the drawing and a plain light grey here.
  out_ << "<h2>Display timing</h2><p class=\"legend\"><span style=\"background:#9cc3e6\">"
          "displayed</span><span style=\"background:#ccc\">blanking</span><span "
          "style=\"background:#e9a\">sync before a move</span><span style=\"background:#c33;"
          "color:#fff\">sync</span></p>\n";
  for (int axis = 0; axis < 2; ++axis) {
    bool horizontal = axis == 0;
    auto timing = [&](const sim::ControllerRegisters& r) {
      return horizontal ? HorizontalTiming(scratch_, r) : VerticalTiming(scratch_, r);
    };
    std::vector<TimingRow> rows = {{"start", -1, "start", timing(start_)}};
    for (const TimingMoment& m : moments_) {
      AxisTiming was = timing(m.before), is = timing(m.after);
      // A moment may have moved only the other axis: an event that shifts the horizontal sync
      // alone adds two rows to the first chart and none to the second.
      if (was.sync_start == is.sync_start) continue;
      rows.push_back({m.label + " before", m.event, "before", was});
      rows.push_back({m.label + " after", m.event, "after", is});
    }
    rows.push_back({"end", -1, "end", timing(end)});
    out_ << "<h3>" << (horizontal ? "Horizontal (character clocks)" : "Vertical (lines)")
         << "</h3>\n"
         << AxisSvg(horizontal ? "horizontal" : "vertical", horizontal ? "clocks" : "lines", rows)
         << "\n";
  }

  out_ << "<h2>Events</h2><ol class=\"events\">\n";
  for (const EventText& e : events_) {
    bool moved = std::any_of(moments_.begin(), moments_.end(), [&](const TimingMoment& m) {
      return m.event == static_cast<int>(e.number);
    });
    std::string body = Escaped(e.text);
    for (const std::string& note : e.notes) {
      // The spaces count because the note sits inside the event's pre element, where they line it
      // up as a detail line.
      body +=
          std::string(kDetailIndent, ' ') + "<span class=\"note\">" + Escaped(note) + "</span>\n";
    }
    out_ << "<li id=\"event-" << e.number << "\" class=\"" << (moved ? "moved " : "")
         << (e.notes.empty() ? "" : "noted") << "\"><pre>" << body << "</pre></li>\n";
  }
  out_ << "</ol>\n<h2>Summary</h2><pre>" << Escaped(summary) << "</pre>\n";

  // The starting grids have nothing to compare with and stay unmarked. The final ones are compared
  // with the start of the run, so a register that changed and was later put back is not marked.
  out_ << "<h2>Registers</h2>\n"
       << GridTable("sequencer at the start", start_.seq, nullptr, "seq")
       << GridTable("sequencer at the end", end.seq, &start_.seq, "seq") << "\n"
       << GridTable("CRTC at the start", start_.crtc, nullptr, "crtc")
       << GridTable("CRTC at the end", end.crtc, &start_.crtc, "crtc") << "\n"
       << "<p>At the start:</p>" << Ports(start_, nullptr) << "<p>At the end:</p>"
       << Ports(end, &start_) << "\n";
  // Placed after the grids and drawings because the script looks them up as soon as it runs.
  out_ << "<script>" << kScript << "</script>\n</body></html>\n";
}

}  // namespace qormini::qorsim
