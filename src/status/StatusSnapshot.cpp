/*
 * Renders one status snapshot in two forms: StatusJson gives the full JSON document, and
 * StatusMetrics gives a smaller set of figures in the Prometheus text format. Both only read the
 * snapshot and keep no state, so the same snapshot gives the same text. Values that may be absent
 * differ between the two: the JSON keeps their key with null, while the metrics leave the whole
 * family out.
 */
#include "status/StatusSnapshot.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace uv {
namespace {

using Json = nlohmann::ordered_json;

Json Texts(const ShownTexts& texts) {
  // Made an object at once, so an empty list comes out as {} and not null. A name that occurs
  // twice keeps its last text.
  Json object = Json::object();
  for (const auto& [name, text] : texts) object[name] = text;
  return object;
}

// A label value of the text format: backslash, quote and line feed escaped.
std::string LabelValue(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    if (ch == '\\' || ch == '"') {
      out += '\\';
      out += ch;
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch != '\r') {
      // Carriage returns are dropped, so a CR LF pair becomes just the two characters \n.
      out += ch;
    }
  }
  return out;
}

// Writes the two header lines that go before a family's samples. The help text is copied
// unescaped, so it must hold no line feed or backslash.
void Metric(std::string& out, const char* name, const char* type, const char* help) {
  out += "# HELP ";
  out += name;
  out += ' ';
  out += help;
  out += "\n# TYPE ";
  out += name;
  out += ' ';
  out += type;
  out += '\n';
}

std::string Number(double value) {
  char text[40];
  // Seventeen significant digits bring any double back exactly, and whole seconds since 1970 print
  // without an exponent: 1798545907 stays "1798545907".
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The records that wait for a data file; null when none do.
Json FilingPendingJson(const StatusSnapshot& s) {
  if (s.filingPending.records == 0) return nullptr;
  Json j;
  j["line"] = s.filingPendingLine;
  j["records"] = s.filingPending.records;
  j["held"] = s.filingPending.held;
  j["lines_waiting"] = s.filingPending.linesWaiting;
  j["in_journal"] = s.filingPending.inJournal;
  // Set as an array first, so that it is [] and not null when no file is listed.
  j["files"] = Json::array();
  for (const BacklogSummary::Lack& lack : s.filingPending.lacks) {
    // Four pairs that each begin with a string make nlohmann build one object, not an array of
    // arrays.
    j["files"].push_back({{"file", lack.file},
                          {"records", lack.records},
                          {"first", lack.first},
                          {"error", lack.error}});
  }
  return j;
}

}  // namespace

std::string StatusJson(const StatusSnapshot& s) {
  Json j;
  j["program"] = s.program;
  j["version"] = s.version;
  j["time"] = s.time;
  j["state"] = s.state;
  j["status_line"] = s.statusLine;
  j["power_wait"] = s.powerWait;
  j["start_button"] = s.startButton;
  j["start_button_enabled"] = s.startEnabled;
  j["next_run"] = s.nextRun;
  j["last_report"] = s.lastReport;
  // The ordered JSON type keeps its members in a vector, so adding a key to j can move them and
  // leave this reference dangling. Each of last, runs and health is therefore filled completely
  // before j gets its next key.
  Json& last = j["last_run"];
  last["line"] = s.lastRun.line;
  last["filed"] = s.lastRun.filed;
  last["reason"] = s.lastRun.reason;
  last["file"] = s.lastRun.file;
  last["record"] = s.lastRun.record;
  last["at"] = s.lastRun.at;
  Json& runs = j["runs"];
  runs["started"] = s.runs.started;
  runs["filed"] = s.runs.filed;
  runs["not_filed_total"] = s.runs.notFiled;
  // Stays {} when no run has gone unfiled.
  runs["not_filed"] = Json::object();
  for (const auto& [reason, count] : s.runs.notFiledByReason) runs["not_filed"][reason] = count;
  Json& health = j["health"];
  health["last_tick"] = s.lastTick;
  health["ticks"] = s.ticks;
  health["mains"] = s.mainsOn;
  // Both branches are wrapped in Json because the conditional needs one common type.
  health["last_filed_run_time"] = s.lastFiledRunTime ? Json(*s.lastFiledRunTime) : Json(nullptr);
  health["ring_overlaps"] = s.ringOverlaps ? Json(*s.ringOverlaps) : Json(nullptr);
  j["last_fatal"] = s.lastFatal;
  j["last_fatal_setting"] = s.lastFatalSetting;
  j["filing_pending"] = FilingPendingJson(s);
  j["panels"] = s.panels;
  j["time_angle"] = Texts(s.timeAngle);
  j["analog"] = Texts(s.analog);
  j["counters"] = Texts(s.counters);
  j["run_table"] = s.runTable;
  j["info"] = s.info;
  j["settings_report"] = s.settingsReport;
  // Bytes that are not valid UTF-8 become the replacement character; the default handler would
  // throw and no status would be written. Other non-ASCII text is passed through unescaped.
  return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string StatusMetrics(const StatusSnapshot& s) {
  std::string out;
  Metric(out, "uv_runs_started_total", "counter",
         "Measurement runs started since the program started.");
  out += "uv_runs_started_total " + std::to_string(s.runs.started) + "\n";
  Metric(out, "uv_runs_filed_total", "counter", "Runs filed to the data files.");
  out += "uv_runs_filed_total " + std::to_string(s.runs.filed) + "\n";
  Metric(out, "uv_runs_not_filed_total", "counter",
         "Runs not filed, by the reason the run table gives.");
  // One sample for each reason, with no total; before the first unfiled run the family has its
  // header lines only.
  for (const auto& [reason, count] : s.runs.notFiledByReason) {
    out += "uv_runs_not_filed_total{reason=\"" + LabelValue(reason) + "\"} " +
           std::to_string(count) + "\n";
  }
  if (s.lastFiledRunTime) {
    Metric(out, "uv_last_filed_run_timestamp_seconds", "gauge",
           "When the last filed run was reported, in seconds since 1970 (UTC).");
    // Rounded down to whole seconds: 1798545907.6 is given as 1798545907.
    out += "uv_last_filed_run_timestamp_seconds " + Number(std::floor(*s.lastFiledRunTime)) + "\n";
  }
  if (s.ringOverlaps) {
    Metric(out, "uv_ring_overlaps", "gauge",
           "Conversions that came before the last one was served, as last counted.");
    out += "uv_ring_overlaps " + std::to_string(*s.ringOverlaps) + "\n";
  }
  Metric(out, "uv_filing_pending_records", "gauge",
         "Records not yet in both their data files, retried until they are.");
  out += "uv_filing_pending_records " + std::to_string(s.filingPending.records) + "\n";
  Metric(out, "uv_filing_held_records", "gauge",
         "Of them, records no data file holds yet (in memory, and in the journal when it fits).");
  out += "uv_filing_held_records " + std::to_string(s.filingPending.held) + "\n";
  Metric(out, "uv_mains_power", "gauge", "1 while the UPS reports mains power, else 0.");
  out += std::string("uv_mains_power ") + (s.mainsOn ? "1" : "0") + "\n";
  Metric(out, "uv_scheduler_ticks_total", "counter", "Ticks of the run scheduler.");
  out += "uv_scheduler_ticks_total " + std::to_string(s.ticks) + "\n";
  Metric(out, "uv_state", "gauge", "1 for the state the station is in.");
  // Only the present state has a sample. The others are absent rather than 0, so a change of state
  // ends one series and begins another.
  out += "uv_state{state=\"" + LabelValue(s.state) + "\"} 1\n";
  return out;
}

}  // namespace uv
