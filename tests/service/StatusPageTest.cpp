/*
 * Renders hand-made snapshots with StatusPageHtml and checks the returned HTML as plain text, with
 * no parser. ElementText and HasId find elements by id, and Station() supplies a filled snapshot
 * that tests pass on as it is or alter first. The second argument of StatusPageHtml is the
 * picture's bytes; an empty one stands for no picture. HtmlEscape and Base64 are also called
 * directly. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "service/StatusPage.h"

namespace uv {
namespace {

// The text of the element with this id: from after its opening tag to the
// next '<'. Empty when there is no such element.
std::string ElementText(const std::string& html, const std::string& id) {
  // The leading space and the closing quote make the match exact: "last-fatal" does not find the
  // element "last-fatal-setting".
  const size_t at = html.find(" id=\"" + id + "\"");
  if (at == std::string::npos) return {};
  const size_t start = html.find('>', at);
  if (start == std::string::npos) return {};
  // The text comes back still escaped and stops at the first child tag. With no '<' left, find
  // gives npos and substr cuts the huge length to the end of the page.
  return html.substr(start + 1, html.find('<', start) - start - 1);
}

// Tells a missing element from an empty one; ElementText returns an empty string for both.
bool HasId(const std::string& html, const std::string& id) {
  return html.find(" id=\"" + id + "\"") != std::string::npos;
}

// lastFatal, lastFatalSetting, powerWait and settingsReport keep their defaults here; the first
// test relies on that for the ids it expects to be absent and for "Nothing to report".
StatusSnapshot Station() {
  StatusSnapshot s;
  s.program = "uvlogger";
  s.version = "2.1";
  s.time = "2026-12-21 12:05:07";
  s.state = StatusState::kWaitingForRun;
  s.statusLine = "Waiting for the next run";
  s.startButton = "Start";
  s.startEnabled = true;
  s.panels = {"Frame_TimeAngle", "Frame_AnalogData"};
  s.timeAngle = {{"Text_Time", "12:05:07"}, {"Text_SZA", "45.00"}};
  s.analog = {{"Text_Temp", "24.5"}};
  s.counters = {{"Text_Count", "17"}};
  s.runTable = {"Time     Result", "12:00:00 Filed to UVx26DEC.FPN"};
  s.lastReport = "12:00:00 Filed to UVx26DEC.FPN";
  s.info = {"Mode.Dat read"};
  s.lastTick = "2026-12-21 12:05:06";
  s.ticks = 4321;
  s.nextRun = "12:30:00";
  // Filled by position: report line, filed or not, reason, file, record number, time. A field
  // inserted in the struct would shift these values.
  s.lastRun = {
      "12:00:00 Filed to UVx26DEC.FPN", true, "", "UVx26DEC.FPN", 7, "2026-12-21 12:00:00"};
  s.runs.started = 3;
  s.runs.filed = 2;
  s.runs.notFiled = 1;
  s.runs.notFiledByReason = {{"RUN HALTED: lamp", 1}};
  s.mainsOn = false;
  return s;
}

TEST(StatusPage, ShowsTheStationsTextsUnderTheirIds) {
  const std::string html = StatusPageHtml(Station(), {});
  // Searching backwards from position 0 can match only at the very start, so this checks the
  // prefix.
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0U);
  EXPECT_NE(html.find("<meta http-equiv=\"refresh\" content=\"10\">"), std::string::npos);
  EXPECT_NE(html.find("<title>uvlogger: waiting for next run</title>"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  // "last-run" is the picture's place, so it reads "No run yet" although a filed run is set: no
  // picture was passed.
  const std::pair<const char*, const char*> shown[] = {
      {"state", "waiting for next run"},
      {"status-line", "Waiting for the next run"},
      {"start-button", "Start (enabled)"},
      {"next-run", "12:30:00"},
      {"last-report", "12:00:00 Filed to UVx26DEC.FPN"},
      {"last-filed", "Filed to UVx26DEC.FPN, record 7 (at 2026-12-21 12:00:00)"},
      {"last-run", "No run yet"},
      {"runs-started", "3"},
      {"runs-filed", "2"},
      {"runs-not-filed", "1"},
      {"panels", "Frame_TimeAngle, Frame_AnalogData"},
      {"run-table", "Time     Result\n12:00:00 Filed to UVx26DEC.FPN\n"},
      {"info", "Mode.Dat read\n"},
      {"settings-report", "Nothing to report"},
      {"last-tick", "2026-12-21 12:05:06"},
      {"ticks", "4321"},
      {"mains", "off"},
  };
  for (const auto& [id, text] : shown) EXPECT_EQ(ElementText(html, id), text) << id;
  // These are looked for anywhere in the page. The "Not filed" line comes from the count by
  // reason, since the last run itself was filed.
  for (const char* text : {"Text_SZA", "45.00", "Text_Temp", "24.5", "Text_Count", "17",
                           "Not filed: RUN HALTED: lamp"}) {
    EXPECT_NE(html.find(text), std::string::npos) << text;
  }
  EXPECT_FALSE(HasId(html, "last-fatal"));
  EXPECT_FALSE(HasId(html, "last-fatal-setting"));
  EXPECT_FALSE(HasId(html, "power-wait"));
}

TEST(StatusPage, TellsARunNotFiledTheFatalMessageAndAnEmptyStation) {
  StatusSnapshot s = Station();
  // The id "last-filed" serves both outcomes; with the flag false it shows the reason instead of
  // file and record.
  s.lastRun = {"12:00:00 RUN HALTED: lamp", false, "RUN HALTED: lamp", "", 0, ""};
  s.lastFatal = "Cannot open COM1";
  s.lastFatalSetting = "Lat=91 is outside -90..90 degrees";
  s.powerWait = "Waiting for mains";
  s.settingsReport = {"Unknown key Foo", "Samples brought to 10"};
  const std::string html = StatusPageHtml(s, {});
  EXPECT_EQ(ElementText(html, "last-filed"), "Not filed: RUN HALTED: lamp");
  EXPECT_EQ(ElementText(html, "last-fatal"), "Cannot open COM1");
  EXPECT_EQ(ElementText(html, "last-fatal-setting"),
            "The setting behind it: Lat=91 is outside -90..90 degrees");
  EXPECT_EQ(ElementText(html, "power-wait"), "Waiting for mains");
  EXPECT_EQ(ElementText(html, "settings-report"), "Unknown key Foo\nSamples brought to 10\n");

  // A default snapshot brings out the fallback texts. The button's caption is empty, so only the
  // appended " (disabled)" remains, with its space.
  const std::string empty = StatusPageHtml(StatusSnapshot{}, {});
  EXPECT_NE(empty.find("<title>station: unknown</title>"), std::string::npos);
  EXPECT_EQ(ElementText(empty, "last-report"), "No run has ended yet");
  EXPECT_FALSE(HasId(empty, "last-filed"));
  EXPECT_EQ(ElementText(empty, "next-run"), "none set");
  EXPECT_EQ(ElementText(empty, "last-tick"), "none yet");
  EXPECT_EQ(ElementText(empty, "start-button"), " (disabled)");
}

TEST(StatusPage, EscapesEveryText) {
  // Holds all five characters that HtmlEscape replaces. Escaping twice would turn &lt; into
  // &amp;lt; and miss the expected text.
  const std::string hostile = "<b>&\"'x</b>";
  const std::string escaped = "&lt;b&gt;&amp;&quot;&#39;x&lt;/b&gt;";
  StatusSnapshot s;
  s.program = hostile;
  s.version = hostile;
  s.time = hostile;
  s.state = hostile;
  s.statusLine = hostile;
  s.powerWait = hostile;
  s.startButton = hostile;
  s.panels = {hostile};
  s.timeAngle = {{hostile, hostile}};
  s.analog = {{hostile, hostile}};
  s.counters = {{hostile, hostile}};
  s.runTable = {hostile};
  s.lastReport = hostile;
  s.info = {hostile};
  s.settingsReport = {hostile};
  s.lastFatal = hostile;
  s.lastFatalSetting = hostile;
  s.lastTick = hostile;
  s.nextRun = hostile;
  s.lastRun = {hostile, false, hostile, hostile, 1, hostile};
  s.runs.notFiledByReason = {{hostile, 1}};
  const std::string html = StatusPageHtml(s, {});
  EXPECT_EQ(html.find(hostile), std::string::npos);
  // Catches a text escaped only in part, which the search for the whole string would miss.
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  // Every one of them, escaped where it stands.
  for (const char* id :
       {"state", "status-line", "power-wait", "next-run", "last-report", "last-fatal",
        "last-fatal-setting", "panels", "run-table", "info", "settings-report", "last-tick"}) {
    EXPECT_NE(ElementText(html, id).find(escaped), std::string::npos) << id;
  }
  // Title, heading, version, time, the three tables, the last run's reason
  // and time, the reason counted and the Start button.
  size_t count = 0;
  for (size_t at = html.find(escaped); at != std::string::npos; at = html.find(escaped, at + 1)) {
    ++count;
  }
  // A lower bound, so the page may repeat a text in further places without failing here.
  EXPECT_GE(count, 25U);
  EXPECT_EQ(HtmlEscape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&#39;f");
}

TEST(StatusPage, ShowsTheLastRunsPictureInline) {
  // The length is given because the bytes include a zero, where a plain C string would end. Ten
  // bytes make three groups of three and one left over, hence 16 characters ending in "==".
  const std::string png("\x89PNG\r\n\x1a\n\x00\xff", 10);
  const std::string html = StatusPageHtml(Station(), png);
  EXPECT_NE(html.find("<img id=\"last-run\" alt=\"Spectra of the last run\" "
                      "src=\"data:image/png;base64,iVBORw0KGgoA/w==\">"),
            std::string::npos);
  EXPECT_EQ(html.find("No run yet"), std::string::npos);
}

// One byte left over gives two '=', two give one, none gives no padding. Bytes from 0x80 up must
// count as unsigned: fb ef be splits into four sixes of bits, each 62, which is '+', and ff ff ff
// into four of 63, which is '/'.
TEST(StatusPage, Base64PadsAsTheStandardSays) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\x00\x00\x00", 3), "AAAA"},
      {"\xff\xff\xff", "////"},
      {"\xfb\xef\xbe", "++++"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(Base64(bytes), text) << text;
}

}  // namespace
}  // namespace uv
