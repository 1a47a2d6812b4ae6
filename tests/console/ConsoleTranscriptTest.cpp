// The transcript of what the console shows, as uvsim and uvlogger write it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "console/ConsoleModel.h"
#include "console/ConsoleTranscript.h"

namespace uv {
namespace {

// Checks what ConsoleTranscript writes as controls change, and how the helpers Lines and OneLine
// break text. The fixture joins a model to a transcript that writes into a string stream. Its
// clock returns t1, t2 and so on, so the stamps show how often the transcript asked for the time,
// and an ignored change leaves no gap. The transcript is declared last because it is built from
// the members above it.
struct Transcribed {
  ConsoleModel console;
  std::ostringstream out;
  int tick = 0;
  ConsoleTranscript transcript{console, [this] { return "t" + std::to_string(++tick); }, out};

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

TEST(ConsoleTranscript, WritesWhatChangesOnceEachAndLeavesOutWhatOnlyLooksDifferent) {
  Transcribed t;
  ConsoleModel& c = t.console;
  std::vector<std::string> tableLines;
  t.transcript.OnRunTableLine([&](const std::string& line) { tableLines.push_back(line); });

  c.Text_LogReport.SetText("WAITING TO START NEXT MEASUREMENT RUN");
  c.Text_LogReport.SetEnabled(false);  // the same words: nothing
  c.Command_StartProgram.SetCaption("Halt Run");
  c.Command_StartProgram.SetEnabled(false);
  // The blank line is dropped, and the two remaining lines share one clock reading, t4.
  c.Text_Info.SetText("first\r\n\r\nsecond");
  c.Text_TimeNext.SetText("2026 12 21  06 03 48.8");
  // Clearing the time writes no line and takes no stamp: the next entry, t6, comes from the angle.
  c.Text_TimeNext.SetText("");
  c.Text_AngleNext.SetText("79.49");
  const std::string header = "  yyyy mm dd  hh mm ss  SZA\r\n";
  c.Text_RunReport.SetText(header + "2026 12 21  06 03 48 RUN ONE\r\n");
  c.Text_RunReport.SetEnabled(false);  // the same newest line: nothing
  // The newest run stands directly under the header, so RUN TWO is written and RUN ONE, now below
  // it, is not repeated.
  c.Text_RunReport.SetText(header + "2026 12 21  06 13 48 RUN TWO\r\n2026 12 21  06 03 48 RUN ONE");
  // The power-wait line's clock moves every two seconds; only its words count.
  c.Text_PowerWait.SetVisible(true);
  c.Text_PowerWait.SetText("2026 12 21  06 20 00 POWER OFF: WAITING FOR IT TO RECOVER");
  c.Text_PowerWait.SetText("2026 12 21  06 20 02 POWER OFF: WAITING FOR IT TO RECOVER");
  t.transcript.MessageBox("TITLE", "one\r\ntwo", std::nullopt);
  // An empty title drops the quoted part, and false is written as Cancel, while nullopt above adds
  // no answer.
  t.transcript.MessageBox("", "one\r\ntwo", false);

  const std::vector<std::string> expected = {
      "t1  Text_LogReport: WAITING TO START NEXT MEASUREMENT RUN",
      "t2  Start button: \"Halt Run\"",
      "t3  Start button: \"Halt Run\" (disabled)",
      "t4  Text_Info: first",
      "t4  Text_Info: second",
      "t5  next run: 2026 12 21  06 03 48.8",
      "t6  next run: when SZA 79.49",
      "t7  run table: 2026 12 21  06 03 48 RUN ONE",
      "t8  run table: 2026 12 21  06 13 48 RUN TWO",
      "t9  Text_PowerWait: 2026 12 21  06 20 00 POWER OFF: WAITING FOR IT TO RECOVER",
      "t10  message box \"TITLE\": one | two",
      "t11  message box: one | two -> Cancel",
  };
  EXPECT_EQ(t.Lines(), expected);
  EXPECT_EQ(tableLines, (std::vector<std::string>{"2026 12 21  06 03 48 RUN ONE",
                                                  "2026 12 21  06 13 48 RUN TWO"}));
}

TEST(ConsoleTranscript, LinesSplitAtCrLfAndOneLineJoinsThem) {
  EXPECT_EQ(Lines("a\r\nb\r\n"), (std::vector<std::string>{"a", "b", ""}));
  EXPECT_EQ(Lines(""), (std::vector<std::string>{""}));
  // Only the pair CR LF is a break; a lone CR or LF stays in the text.
  EXPECT_EQ(OneLine("a\r\nb\rc\n"), "a | b\rc\n");
}

}  // namespace
}  // namespace uv
