// Scenarios: the parser's lines and errors, the canonical form, the kept
// inputs in tests/data/scenario, the run tally, and whole simulations driven
// by a scenario (preselection by clicks, a mains failure at start-up, an
// operator halt, faults of the box before the start, a kill at a file change,
// a limit on the disk's room).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "console/RunTally.h"
#include "sim/PlaceholderBox.h"
#include "sim/Scenario.h"
#include "sim/Simulation.h"
#include "support/TempDir.h"

namespace uv {
namespace {

using testing::CrLfLines;
using testing::TempDir;

// Step times are whole nanoseconds, so the tests can compare them exactly: 3723.25 s is written
// 3723 * kS + kS / 4, with no rounding of a fraction.
constexpr int64_t kS = 1000000000;

// Reads a text of one line and hands back its step. The checks here are EXPECT because gtest's
// ASSERT macros return without a value and so cannot stand in a function that returns one. A line
// that gives no step yields a default ScenarioStep, so the caller's own checks fail instead of
// indexing an empty vector.
ScenarioStep ParseOne(const std::string& line) {
  const ScenarioParse p = ParseScenario(line);
  EXPECT_TRUE(p.ok()) << line << "\n" << (p.errors.empty() ? "" : p.errors[0]);
  EXPECT_EQ(p.scenario.steps.size(), 1u) << line;
  return p.scenario.steps.empty() ? ScenarioStep{} : p.scenario.steps[0];
}

// The canonical form writes times as plain seconds and keywords in lower case, drops comments and
// spare blanks, and leaves out what equals its default. So 1:02:03.25 becomes 3600 + 120 + 3.25 =
// 3723.25, "+90" with no earlier "at" becomes 90, and "kill 2 0" becomes "kill 2".
TEST(ScenarioParser, EachKindOfLineReadsAsItsCanonicalForm) {
  struct Case {
    const char* line;
    const char* canonical;
  };
  // The literals carry two layers of escapes, the compiler's and the scenario's: \\r here is the
  // two characters \r in the scenario, while the \t in "tab\there" is a real tab inside the
  // quotes, which the canonical form writes as an escape. 8784:00:00 is 366 days of 24 hours, the
  // largest time accepted.
  const Case cases[] = {
      // Triggers.
      {"at 600 click Command_StartProgram", "at 600 click Command_StartProgram"},
      {"at 00:10:00 click Command_RunOption(1)", "at 600 click Command_RunOption(1)"},
      {"at 10:00 click Exit", "at 600 click Exit"},
      {"at 1:02:03.25 click Exit", "at 3723.25 click Exit"},
      {"at 0.000000001 click Exit", "at 0.000000001 click Exit"},
      {"at +90 click Exit", "at 90 click Exit"},
      {"at 8784:00:00 click Exit", "at 31622400 click Exit"},
      {"when visible Frame_RunOption click Command_Source(1)",
       "when visible Frame_RunOption click Command_Source(1)"},
      {"when hidden Frame_InitElects click Command_StartProgram",
       "when hidden Frame_InitElects click Command_StartProgram"},
      {"when caption Command_StartProgram \"Halt Run\" after 30 click Command_StartProgram",
       "when caption Command_StartProgram \"Halt Run\" after 30 click Command_StartProgram"},
      {"at 100 when contains Text_LogReport \"REVERSE SCAN\" eht trip",
       "at 100 when contains Text_LogReport \"REVERSE SCAN\" eht trip"},
      {"when visible Frame_RunOption after 0:01:30.5 mains off",
       "when visible Frame_RunOption after 90.5 mains off"},
      // The operator.
      {"at 5 doubleclick Text_Wavelength", "at 5 doubleclick Text_Wavelength"},
      {"at 5 type Text_Wavelength \"300\\r\"", "at 5 type Text_Wavelength \"300\\r\""},
      {"at 5 settext Text_Wavelength \"\"", "at 5 settext Text_Wavelength \"\""},
      {"at 5 settext Text_CalResMv \"a \\\"b\\\" \\\\ c\\td\\n\"",
       "at 5 settext Text_CalResMv \"a \\\"b\\\" \\\\ c\\td\\n\""},
      {"at 5 settext Text_CalResMv \"tab\there\"", "at 5 settext Text_CalResMv \"tab\\there\""},
      {"at 7200 close", "at 7200 close"},
      // Keywords in any case, blanks and tabs, a trailing comment.
      {"  AT 10:00\tClick   Exit   # the menu's Exit", "at 600 click Exit"},
      {"When VISIBLE Frame_RunOption CLICK Command_Source(10)",
       "when visible Frame_RunOption click Command_Source(10)"},
      // Message boxes, mains and the box, with and without a trigger.
      {"answer ok", "answer ok"},
      {"Answer CANCEL", "answer cancel"},
      {"mains off", "mains off"},
      {"at 3600 mains on", "at 3600 mains on"},
      {"eht trip", "eht trip"},
      {"at 60 rain on", "at 60 rain on"},
      {"rain off", "rain off"},
      {"light lamp", "light lamp"},
      {"light DARK", "light dark"},
      {"light sun", "light sun"},
      {"failopen on", "failopen on"},
      {"failattach off", "failattach off"},
      {"zeroringlength on", "zeroringlength on"},
      {"loseinterrupts on", "loseinterrupts on"},
      {"stopservice on", "stopservice on"},
      {"servicetoofast off", "servicetoofast off"},
      {"badreadback 3", "badreadback 3"},
      {"badreadback 0", "badreadback 0"},
      {"ratefactor 1.05", "ratefactor 1.05"},
      {"ratefactor 0.001", "ratefactor 0.001"},
      {"ratefactor 1000", "ratefactor 1000"},
      {"hidecoarseflag 2", "hidecoarseflag 2"},
      {"hidefineflag 1", "hidefineflag 1"},
      {"ringlength 40000", "ringlength 40000"},
      {"ringlength -1", "ringlength -1"},
      {"RingLength OFF", "ringlength off"},
      // The station's disk.
      {"at 900 diskfull on", "at 900 diskfull on"},
      {"diskfull off", "diskfull off"},
      {"at 60 writefail 100", "at 60 writefail 100"},
      {"shortwrite 0", "shortwrite 0"},
      {"at 60 dirvanish on", "at 60 dirvanish on"},
      {"at 60 readonly UVx26DEC.LOG on", "at 60 readonly UVx26DEC.LOG on"},
      {"readonly Mode.Dat OFF", "readonly Mode.Dat off"},
      {"diskroom 0", "diskroom 0"},
      {"at 60 diskroom 4611686018427387904", "at 60 diskroom 4611686018427387904"},
      {"DiskRoom OFF", "diskroom off"},
      {"kill 1", "kill 1"},
      {"kill 2 0", "kill 2"},
      {"KILL 1000000 2147483648", "kill 1000000 2147483648"},
      {"when contains Text_LogReport \"SECOND DARK\" kill 7 20000",
       "when contains Text_LogReport \"SECOND DARK\" kill 7 20000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ScenarioStep step = ParseOne(c.line);
    // The text is a single line, so the step's number is 1 both here and when its canonical form
    // is read back. That is why the whole steps can be compared below without adjusting the line.
    EXPECT_EQ(step.line, 1);
    EXPECT_EQ(ScenarioLine(step), c.canonical);
    // The canonical form reads back as the same step.
    EXPECT_EQ(ParseOne(ScenarioLine(step)), step);
  }
}

// Checks the fields behind the canonical form, which alone would not show a value that is stored
// wrongly and printed back the same way.
TEST(ScenarioParser, StepsCarryWhatTheLineSays) {
  ScenarioStep s = ParseOne(
      "at 1:02:03.25 when caption Command_StartProgram \"Halt Run\" "
      "after 2.5 type Text_Wavelength \"a\\\"b\\\\c\\r\"");
  // One hour, two minutes and 3.25 seconds make 3723.25 s. The delay of "after" is kept apart in
  // afterNs and is not added to this time.
  EXPECT_EQ(s.atNs, 3723 * kS + kS / 4);
  ASSERT_TRUE(s.when.has_value());
  EXPECT_EQ(s.when->kind, ScenarioCondition::Kind::Caption);
  EXPECT_EQ(s.when->control, "Command_StartProgram");
  EXPECT_EQ(s.when->text, "Halt Run");
  EXPECT_EQ(s.afterNs, 2 * kS + kS / 2);
  EXPECT_EQ(s.action, ScenarioAction::Type);
  EXPECT_EQ(s.control, "Text_Wavelength");
  EXPECT_EQ(s.text, "a\"b\\c\r");

  s = ParseOne("badreadback 8");
  // A line without a trigger leaves both optionals empty. That differs from a time of 0, so code
  // that handles steps has to test for a value before it reads one.
  EXPECT_FALSE(s.atNs.has_value());
  EXPECT_FALSE(s.when.has_value());
  EXPECT_EQ(s.action, ScenarioAction::BadReadback);
  EXPECT_EQ(s.number, 8);
  // Exact comparison of a double is sound here, since 2.5 has an exact binary form. A factor such
  // as 1.05 would depend on how both sides round.
  EXPECT_EQ(ParseOne("ratefactor 2.5").factor, 2.5);
  EXPECT_EQ(ParseOne("light lamp").light, SimulatedBox::Light::Lamp);
  // The two-way actions share the one flag: ok and on set it, cancel and off clear it. What it
  // means therefore depends on the step's action.
  EXPECT_TRUE(ParseOne("answer ok").on);
  EXPECT_FALSE(ParseOne("answer cancel").on);
  EXPECT_FALSE(ParseOne("mains off").on);
  s = ParseOne("kill 3 2147483648");
  EXPECT_EQ(s.action, ScenarioAction::Kill);
  EXPECT_EQ(s.number, 3);
  // 2147483648 is 2^31, one more than a signed 32-bit integer holds, so the byte count has to be
  // kept in a wider type. Leaving B out gives 0, as the next check shows.
  EXPECT_EQ(s.bytes, 2147483648);
  EXPECT_EQ(ParseOne("kill 5").bytes, 0);
  // A limit of 0 bytes is a limit in force, not the absence of one. The flag tells "diskroom 0"
  // from "diskroom off"; the byte count alone could not.
  s = ParseOne("diskroom 0");
  EXPECT_TRUE(s.on);
  EXPECT_EQ(s.bytes, 0);
  EXPECT_FALSE(ParseOne("diskroom off").on);

  // The longest text, every character escaped in the canonical form, still
  // reads back from it.
  s = ParseOne("at 5 settext Text_CalResMv \"" + std::string(512, '\t') + "\"");
  // The 512 character limit applies to the decoded text. The canonical form spells the same 512
  // tabs with 1024 characters, and it must still be accepted when read back.
  EXPECT_EQ(s.text, std::string(512, '\t'));
  EXPECT_EQ(ParseOne(ScenarioLine(s)), s);
}

TEST(ScenarioParser, LinesAreNumberedAcrossCommentsBlanksAndLineEnds) {
  const ScenarioParse p = ParseScenario(
      "# a comment\r\n"
      "\r\n"
      "   \t  \n"
      "at 100 rain on\r\n"
      "when visible Frame_RunOption click Command_Source(1)\n"
      "at +30 rain off\n"
      "at +1:00 eht trip   # a minute after the rain stops\n"
      "at 10 mains off\n"
      "at +0 mains on");  // the last line needs no line end
  ASSERT_TRUE(p.ok()) << p.errors[0];
  const auto& s = p.scenario.steps;
  // This has to be an ASSERT: the loop below indexes a table of six line numbers by the step's
  // index, and the checks after it read steps up to index 5.
  ASSERT_EQ(s.size(), 6u);
  const int lines[] = {4, 5, 6, 7, 8, 9};
  for (size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s[i].line, lines[i]) << i;
  // "+" counts from the last line with "at": a "when" line in between does
  // not move it, and times may go back.
  EXPECT_EQ(s[2].atNs, 130 * kS);
  // The chain of relative times runs 100, then 100 + 30 = 130, then 130 + 60 = 190. The plain "at
  // 10" then sets a new base, so the closing "at +0" is 10 and not 190.
  EXPECT_EQ(s[3].atNs, 190 * kS);
  EXPECT_EQ(s[4].atNs, 10 * kS);
  EXPECT_EQ(s[5].atNs, 10 * kS);
  EXPECT_EQ(ParseOne("at +5 click Exit").atNs, 5 * kS);  // from the start
}

// The messages are compared whole, so a change of wording in the parser has to be made here too.
// The cases with two or more lines also check that the number is that of the faulty line, with
// comments and blank lines counted.
TEST(ScenarioParser, EachErrorNamesItsLineAndWhatIsWrong) {
  // The upper bound is 2^62. The cases try the first number past it and one too long for 64 bits,
  // which must be refused and not wrap round into the range.
  const std::string kNeedsRoom =
      "scenario line 1: 'diskroom' needs a number of bytes (0..4611686018427387904) or off";
  // One message serves a missing, malformed or out-of-range N and a bad B alike. A third number is
  // another matter: it is reported as an unexpected word after the action.
  const std::string kNeedsKill =
      "scenario line 1: 'kill' needs N (1..1000000) and may give B (0..2147483648): kill N [B]";
  struct Case {
    // A std::string and not a character pointer, because one case holds a NUL. Its length of 16 is
    // given by hand: 11 characters up to the blank, the NUL and the four of "Exit". A plain
    // literal would end at the NUL.
    std::string text;
    std::string error;
  };
  // Several cases sit right next to a limit: 8784:00:01 is one second past 366 days, and 513
  // characters are one past the longest text. The 5000 character text breaks the line limit as
  // well as the text limit, and the line limit is the one reported. A word of 60 characters is
  // quoted in its message by its first 40 and dots.
  const Case cases[] = {
      {"# first\n\nat 10 clik Exit", "scenario line 3: unknown action 'clik'"},
      {"at 10 click Exit\r\nclick Exit",
       "scenario line 2: 'click' needs a trigger: at TIME or when CONDITION"},
      {"close", "scenario line 1: 'close' needs a trigger: at TIME or when CONDITION"},
      {"at", "scenario line 1: 'at' needs a time: seconds or [h:]mm:ss"},
      {"at ten click Exit",
       "scenario line 1: 'ten' is not a time: seconds (600, 12.5) or [h:]mm:ss (01:00:00)"},
      {"at 1:60 click Exit",
       "scenario line 1: '1:60' is not a time: seconds (600, 12.5) or [h:]mm:ss (01:00:00)"},
      {"at 1:5 click Exit",
       "scenario line 1: '1:5' is not a time: seconds (600, 12.5) or [h:]mm:ss (01:00:00)"},
      {"at 1:02:03:04 click Exit",
       "scenario line 1: '1:02:03:04' is not a time: seconds (600, 12.5) or [h:]mm:ss (01:00:00)"},
      {"at 0.1234567891 click Exit",
       "scenario line 1: '0.1234567891' is not a time: seconds (600, 12.5) or [h:]mm:ss "
       "(01:00:00)"},
      {"at -5 click Exit",
       "scenario line 1: '-5' is not a time: seconds (600, 12.5) or [h:]mm:ss (01:00:00)"},
      {"at 8784:00:01 click Exit", "scenario line 1: time '8784:00:01' is beyond 366 days"},
      {"at 999999999 click Exit", "scenario line 1: time '999999999' is beyond 366 days"},
      {"at 31622400 click Exit\nat +1 click Exit", "scenario line 2: time '+1' is beyond 366 days"},
      {"when", "scenario line 1: 'when' needs a condition: visible, hidden, caption or contains"},
      {"when shown Frame_RunOption click Exit",
       "scenario line 1: unknown condition 'shown' (visible, hidden, caption, contains)"},
      {"when visible", "scenario line 1: 'visible' needs a control name"},
      {"when visible Frame_Nothing click Exit",
       "scenario line 1: no control 'Frame_Nothing' on the console"},
      {"when visible Command_RunOption(7) click Exit",
       "scenario line 1: no control 'Command_RunOption(7)' on the console"},
      {"when caption Command_StartProgram Halt click Exit",
       "scenario line 1: 'caption' needs a quoted text after the control name"},
      {"at 5 after 3 click Exit", "scenario line 1: 'after' needs a 'when' condition before it"},
      {"when visible Frame_RunOption after click Exit",
       "scenario line 1: 'click' is not a time: seconds (600, 12.5) or [h:]mm:ss (01:00:00)"},
      {"when visible Frame_RunOption at 5 click Exit",
       "scenario line 1: 'at' out of order: a line reads [at TIME] [when CONDITION] "
       "[after DURATION] ACTION"},
      {"at 5 click Exit at 6",
       "scenario line 1: 'at' out of order: a line reads [at TIME] [when CONDITION] "
       "[after DURATION] ACTION"},
      {"at 5", "scenario line 1: the line has no action"},
      {"at 5 \"click\" Exit", "scenario line 1: expected an action, not the text \"click\""},
      {"at 5 click Exit now", "scenario line 1: unexpected 'now' after the action"},
      {"at 5 click", "scenario line 1: 'click' needs a control name"},
      {"at 5 click Label_Park", "scenario line 1: 'Label_Park' is not a button or menu item"},
      {"at 5 doubleclick Timer10MS", "scenario line 1: 'Timer10MS' is a timer"},
      {"at 5 type Text_RunReport \"x\"",
       "scenario line 1: 'Text_RunReport' is not a box the operator can type into"},
      {"at 5 settext Command_StartProgram \"x\"",
       "scenario line 1: 'Command_StartProgram' is not a box the operator can type into"},
      {"at 5 type Text_Wavelength",
       "scenario line 1: 'type' needs a quoted text after the control name"},
      {"at 5 settext Text_Wavelength \"abc",
       "scenario line 1: quoted text without its closing '\"'"},
      {"at 5 settext Text_Wavelength \"abc\\",
       "scenario line 1: quoted text without its closing '\"'"},
      {"at 5 settext Text_Wavelength \"a\\qb\"",
       "scenario line 1: unknown escape '\\q' in quoted text (there are \\\" \\\\ \\r \\n \\t)"},
      {"at 5 settext Text_Wavelength \"a\"b",
       "scenario line 1: a blank must follow the closing '\"'"},
      {"at 5 click Ex\"it", "scenario line 1: '\"' inside the word 'Ex\"it'"},
      {"at 5 click Exit\x01", "scenario line 1: control character 0x01 in the line"},
      {std::string("at 5 click \0Exit", 16), "scenario line 1: control character 0x00 in the line"},
      {"at 5 click Exit\rmains off", "scenario line 1: control character 0x0d in the line"},
      {"answer", "scenario line 1: 'answer' needs ok or cancel"},
      {"answer yes", "scenario line 1: 'answer' needs ok or cancel"},
      {"mains", "scenario line 1: 'mains' needs on or off"},
      {"rain \"on\"", "scenario line 1: 'rain' needs on or off"},
      {"stopservice 1", "scenario line 1: 'stopservice' needs on or off"},
      {"eht on", "scenario line 1: expected 'eht trip'"},
      {"light moon", "scenario line 1: 'light' needs sun, lamp or dark"},
      {"badreadback 9", "scenario line 1: 'badreadback' needs a converter 1..8, or 0 to clear"},
      {"badreadback -1", "scenario line 1: 'badreadback' needs a converter 1..8, or 0 to clear"},
      {"hidefineflag 0", "scenario line 1: 'hidefineflag' needs a grating, 1 or 2"},
      {"hidecoarseflag 3", "scenario line 1: 'hidecoarseflag' needs a grating, 1 or 2"},
      {"ratefactor 0", "scenario line 1: 'ratefactor' needs a number from 0.001 to 1000"},
      {"ratefactor 1e3", "scenario line 1: 'ratefactor' needs a number from 0.001 to 1000"},
      {"ratefactor .5", "scenario line 1: 'ratefactor' needs a number from 0.001 to 1000"},
      {"ratefactor 1001", "scenario line 1: 'ratefactor' needs a number from 0.001 to 1000"},
      {"ratefactor nan", "scenario line 1: 'ratefactor' needs a number from 0.001 to 1000"},
      {"ringlength", "scenario line 1: 'ringlength' needs a whole number (32 bits) or off"},
      {"ringlength 4294967296",
       "scenario line 1: 'ringlength' needs a whole number (32 bits) or off"},
      {"ringlength 1.5", "scenario line 1: 'ringlength' needs a whole number (32 bits) or off"},
      {"writefail -1", "scenario line 1: 'writefail' needs a number of bytes, 0 or more"},
      {"shortwrite x", "scenario line 1: 'shortwrite' needs a number of bytes, 0 or more"},
      {"diskfull", "scenario line 1: 'diskfull' needs on or off"},
      {"dirvanish yes", "scenario line 1: 'dirvanish' needs on or off"},
      // A scenario names no path: a read-only file is a plain name.
      {"readonly ../Mode.Dat on",
       "scenario line 1: 'readonly' needs a file name (letters, digits, '.', '_', '-'; no "
       "directory)"},
      {"readonly /etc/passwd on",
       "scenario line 1: 'readonly' needs a file name (letters, digits, '.', '_', '-'; no "
       "directory)"},
      {"readonly .. on",
       "scenario line 1: 'readonly' needs a file name (letters, digits, '.', '_', '-'; no "
       "directory)"},
      {"readonly Mode.Dat", "scenario line 1: 'readonly' needs on or off"},
      {"diskroom", kNeedsRoom},
      {"diskroom on", kNeedsRoom},
      {"diskroom -5", kNeedsRoom},
      {"diskroom 1.5", kNeedsRoom},
      {"diskroom \"100\"", kNeedsRoom},
      {"diskroom 4611686018427387905", kNeedsRoom},
      {"diskroom 99999999999999999999", kNeedsRoom},
      {"kill", kNeedsKill},
      {"kill 0", kNeedsKill},
      {"kill -1", kNeedsKill},
      {"kill 1000001", kNeedsKill},
      {"kill 99999999999999999999", kNeedsKill},
      {"kill x", kNeedsKill},
      {"kill 3 -1", kNeedsKill},
      {"kill 3 2147483649", kNeedsKill},
      {"kill 3 1e3", kNeedsKill},
      {"kill 3 \"5\"", kNeedsKill},
      {"kill 3 5 6", "scenario line 1: unexpected '6' after the action"},
      {"at 5 click " + std::string(60, 'X'),
       "scenario line 1: no control '" + std::string(40, 'X') + "...' on the console"},
      {"at 5 settext Text_Wavelength \"" + std::string(5000, 'x') + "\"",
       "scenario line 1: longer than 4096 characters"},
      {"at 5 settext Text_Wavelength \"" + std::string(513, 'x') + "\"",
       "scenario line 1: quoted text longer than 512 characters"},
  };
  for (const Case& c : cases) {
    // The trace is cut to 80 characters because two of the cases are hundreds or thousands of
    // characters long and would bury the failure's message.
    SCOPED_TRACE(c.text.substr(0, 80));
    const ScenarioParse p = ParseScenario(c.text);
    // Exactly one error is expected even where a line is wrong from some point on, so reading of a
    // line stops at its first fault. The ASSERT also guards the access to errors[0].
    ASSERT_EQ(p.errors.size(), 1u);
    EXPECT_EQ(p.errors[0], c.error);
  }
}

// An error does not discard the lines around it: of the four lines here the second and the fourth
// become steps and keep their own numbers. A caller must therefore look at ok() and not take the
// presence of steps for success.
TEST(ScenarioParser, EveryBadLineIsReportedUpToALimitAndTheGoodOnesAreKept) {
  const ScenarioParse p = ParseScenario("at 1 clik Exit\nat 2 click Exit\nrain maybe\nmains on\n");
  ASSERT_EQ(p.errors.size(), 2u);
  EXPECT_EQ(p.errors[0], "scenario line 1: unknown action 'clik'");
  EXPECT_EQ(p.errors[1], "scenario line 3: 'rain' needs on or off");
  ASSERT_EQ(p.scenario.steps.size(), 2u);
  EXPECT_EQ(p.scenario.steps[1].line, 4);

  std::string many;
  for (int i = 0; i < 50; ++i) many += "nonsense\n";
  const ScenarioParse q = ParseScenario(many);
  // The list may be one longer than kScenarioMaxErrors. Of the 50 bad lines the first 20 are
  // reported, and one closing message, which has no line number, says that reading stopped.
  ASSERT_EQ(q.errors.size(), kScenarioMaxErrors + 1);
  EXPECT_EQ(q.errors[kScenarioMaxErrors - 1], "scenario line 20: unknown action 'nonsense'");
  EXPECT_EQ(q.errors.back(), "scenario: more than 20 errors, the rest of the text was not read");

  std::string steps;
  // The loop runs to the limit inclusive and so writes one line too many: 1001 valid actions. The
  // fault is reported once, at the line that goes over.
  for (size_t i = 0; i <= kScenarioMaxSteps; ++i) steps += "rain on\n";
  const ScenarioParse r = ParseScenario(steps);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0], "scenario line 1001: more than 1000 actions");

  // One byte more than 1048576 is refused as a whole, with no line number. Exactly that many is
  // accepted: the text of line ends alone gives no steps, and no steps is not an error.
  const ScenarioParse big = ParseScenario(std::string(kScenarioMaxBytes + 1, '\n'));
  ASSERT_EQ(big.errors.size(), 1u);
  EXPECT_EQ(big.errors[0], "scenario: larger than 1048576 bytes");
  EXPECT_TRUE(ParseScenario(std::string(kScenarioMaxBytes, '\n')).ok());
}

// What the fuzzer checks, for the kept inputs: files named good-* parse
// whole and read back the same from their canonical form; every error names
// a line of the text.
TEST(ScenarioParser, KeptInputsParseAsExpected) {
  namespace fs = std::filesystem;
  const fs::path corpus = fs::path(UV_TEST_DATA) / "scenario";
  // Without this check a missing folder would make the directory_iterator below throw, and the
  // failure would not show the path that was looked for.
  ASSERT_TRUE(fs::is_directory(corpus)) << corpus;
  int good = 0;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().filename().string());
    // Binary mode keeps the bytes as they are stored. In text mode a platform may translate CR LF,
    // and the parser would then not see the line ends and control characters that a file was kept
    // for.
    std::ifstream in(entry.path(), std::ios::binary);
    // The braces matter: with round brackets this would declare a function called bytes instead of
    // reading the file.
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const ScenarioParse p = ParseScenario(bytes);
    for (const std::string& e : p.errors) {
      // rfind with position 0 can match at the start of the string only, so this is a test for a
      // prefix. The second prefix belongs to errors about the text as a whole, such as its size.
      EXPECT_TRUE(e.rfind("scenario line ", 0) == 0 || e.rfind("scenario: ", 0) == 0) << e;
    }
    // Files with other names may or may not parse. For them the test ends here, with the form of
    // their messages checked.
    if (entry.path().filename().string().rfind("good-", 0) != 0) continue;
    ++good;
    EXPECT_TRUE(p.ok()) << (p.errors.empty() ? "" : p.errors[0]);
    EXPECT_FALSE(p.scenario.steps.empty());
    // One step to a line, without the comments and blanks of the file. Relative times have become
    // absolute by now, so a line's meaning no longer hangs on the one before it.
    std::string canonical;
    for (const ScenarioStep& s : p.scenario.steps) canonical += ScenarioLine(s) + "\n";
    const ScenarioParse again = ParseScenario(canonical);
    ASSERT_TRUE(again.ok()) << again.errors[0];
    ASSERT_EQ(again.scenario.steps.size(), p.scenario.steps.size());
    for (size_t i = 0; i < p.scenario.steps.size(); ++i) {
      ScenarioStep s = again.scenario.steps[i];
      s.line = p.scenario.steps[i].line;
      EXPECT_EQ(s, p.scenario.steps[i]) << ScenarioLine(s);
    }
  }
  // A folder with no good-* file would otherwise pass with its round trip never run.
  EXPECT_GT(good, 0);
}

// A line counts as filed when a data file name and a record number end it, and the number may have
// more than five digits. The filing error also ends in a file name and a number, yet must not
// count as filed.
TEST(RunTally, ReportLinesCountAsFiledOrByTheirReason) {
  struct Case {
    const char* line;
    RunTally::Outcome outcome;
    const char* reason;
  };
  using O = RunTally::Outcome;
  // The reason is the line without its 20 characters of date and time and without outer blanks, so
  // equal causes at different times share a count. A filing error is reduced to a fixed "FILING
  // ERROR", since its text varies with the file and the fault. A line with no time in front is its
  // own reason.
  const Case cases[] = {
      {"2026 12 21  10 02 18  068.4  3 1  UVx26DEC.FPN 00001", O::Filed, ""},
      {"2026 12 21  10 02 18  068.4  3 1  UVx26DEC.FPN 123456", O::Filed, ""},
      {"2026 12 21  10 02 18 RUN HALTED: UPS REPORTS POWER FAILURE", O::NotFiled,
       "RUN HALTED: UPS REPORTS POWER FAILURE"},
      {"2026 12 21  10 02 18 RUN HALTED BECAUSE EHT TRIPPED DURING SCAN", O::NotFiled,
       "RUN HALTED BECAUSE EHT TRIPPED DURING SCAN"},
      {"2026 12 21  10 02 18 RAIN DETECTED SO RUN NOT ATTEMPTED", O::NotFiled,
       "RAIN DETECTED SO RUN NOT ATTEMPTED"},
      {"2026 12 21  10 02 18 RUN NOT FILED BECAUSE RUN CENTER TIME INCORRECT", O::NotFiled,
       "RUN NOT FILED BECAUSE RUN CENTER TIME INCORRECT"},
      {"2026 12 21  10 02 18 RUN NOT FILED BECAUSE OF HARD ANALOG ERROR 4130", O::NotFiled,
       "RUN NOT FILED BECAUSE OF HARD ANALOG ERROR 4130"},
      {"2026 12 21  10 02 18 LOGGING HALTED AT OPERATORS REQUEST - NO DATA FILED", O::NotFiled,
       "LOGGING HALTED AT OPERATORS REQUEST - NO DATA FILED"},
      {"2026 12 21  10 02 18 UNEXPECTED ERROR REPORTED - NO DATA FILED", O::NotFiled,
       "UNEXPECTED ERROR REPORTED - NO DATA FILED"},
      {"2026 12 21  10 02 18  068.4: Filing Error: Month File = disk full \\ Day File = x.FPN 1",
       O::NotFiled, "FILING ERROR"},
      {"2026 12 21  10 02 18  068.4  3 1  UVx26DEC.FPN ", O::NotFiled, "068.4  3 1  UVx26DEC.FPN"},
      {"no time here", O::NotFiled, "no time here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Starts with old text on purpose: for a filed run Classify has to empty the reason, not just
    // leave it alone.
    std::string reason = "left over";
    EXPECT_EQ(RunTally::Classify(c.line, reason), c.outcome);
    EXPECT_EQ(reason, c.reason);
  }
}

TEST(RunTally, CountsRunStartsAndNewTopLinesOfTheTableOnly) {
  const std::string header = "Yr  Mn Dy  Hr Mn Sc  SZA    R S           File            Rec#";
  const std::string filed = "2026 12 21  10 02 18  068.4  3 1  UVx26DEC.FPN 00001";
  const std::string rain = "2026 12 21  10 12 18 RAIN DETECTED SO RUN NOT ATTEMPTED";
  const std::string rain2 = "2026 12 22  08 00 00 RAIN DETECTED SO RUN NOT ATTEMPTED";
  // The newest line is the one right under the header, not the last. With a header alone, or no
  // text, the answer is the empty string.
  EXPECT_EQ(NewestRunTableLine(header + "\r\n" + rain + "\r\n" + filed + "\r\n"), rain);
  EXPECT_EQ(NewestRunTableLine(header + "\r\n" + filed), filed);
  EXPECT_EQ(NewestRunTableLine(header), "");
  EXPECT_EQ(NewestRunTableLine(""), "");

  // A start is a change of the caption to "Halt Run". The sequence below shows it three times, but
  // two of them follow each other with no other caption between and count once, which gives 2.
  RunTally t;
  for (const char* caption : {"Start", "Stop", "Logging Menu", "Halt Run", "Halt Run",
                              "Logging Menu", "Halt Run", "Logging Menu"}) {
    t.StartCaption(caption);
  }
  EXPECT_EQ(t.Started(), 2);

  // RunTable returns true when it has counted a new top line. In order: nothing, one filed, the
  // same text again, one not filed, the emptied table, and one not filed on the next day.
  EXPECT_FALSE(t.RunTable(""));
  EXPECT_TRUE(t.RunTable(header + "\r\n" + filed + "\r\n"));
  EXPECT_FALSE(t.RunTable(header + "\r\n" + filed + "\r\n"));  // enabled again, same text
  EXPECT_TRUE(t.RunTable(header + "\r\n" + rain + "\r\n" + filed + "\r\n"));
  EXPECT_FALSE(t.RunTable(""));  // emptied for a new day
  EXPECT_TRUE(t.RunTable(header + "\r\n" + rain2 + "\r\n"));
  EXPECT_EQ(t.Filed(), 1);
  EXPECT_EQ(t.NotFiled(), 2);
  // The two rain lines differ in their date and time only. With these taken off they share one
  // reason, so the map holds a single entry with the count 2.
  ASSERT_EQ(t.NotFiledByReason().size(), 1u);
  EXPECT_EQ(t.NotFiledByReason().at("RAIN DETECTED SO RUN NOT ATTEMPTED"), 2);
  EXPECT_EQ(t.LastLine(), rain2);
}

// A few conversions per sample: a run takes about a minute of virtual time.
// TimeErrMax 0 files a run whatever its centre.
constexpr const char* kShortRun =
    "IntTimeAds=20\r\nIntCycles1=4\r\nIntCycles2=2\r\nIntCycles3=1\r\nTimeErrMax=0\r\n";

// What the scenario reported about one step. The tests read a list of these in the order the steps
// took effect, which need not be the order of the lines.
struct Heard {
  int line;
  std::string action;
  // False when the console refused the action, as it does a click on a hidden control. A refused
  // step is still reported.
  bool accepted;
  // Seconds of the station's virtual time, counted from the start at 10:00:00, so 120 is 10:02:00.
  double time;
  int64_t fileChanges;  // the station's, when the step took effect
};

// A station at 10:00 on 21 December 2026, driven by a scenario.
struct ScenarioRun {
  // Mode.Dat is written before the Simulation is made, so it is there whenever the program comes
  // to read it. The tally is attached before anything runs, so it cannot miss the first captions.
  explicit ScenarioRun(const std::string& modeLines) {
    dir.Write("Mode.Dat", modeLines);
    sim = std::make_unique<Simulation>(LocalStart{2026, 12, 21, 10, 0, 0}, dir.str());
    tally.Attach(sim->console());
  }
  // Parses and installs the scenario; false (with the failure recorded) when
  // either fails.
  bool Play(const std::string& text) {
    const ScenarioParse p = ParseScenario(text);
    if (!p.ok()) {
      // ADD_FAILURE and a false result take the place of an ASSERT, which cannot be used in a
      // function that returns a value. The tests wrap Play in ASSERT_TRUE to stop there.
      ADD_FAILURE() << p.errors[0];
      return false;
    }
    // An empty string means that the steps are installed. The callback keeps this object's
    // address, so a ScenarioRun must stay where it is for as long as its simulation may run.
    const std::string error =
        InstallScenario(p.scenario, *sim, [this](const ScenarioStep& s, bool accepted) {
          heard.push_back({s.line, ScenarioActionText(s), accepted, sim->station().Now(),
                           sim->station().FileChanges()});
        });
    EXPECT_EQ(error, "");
    return error.empty();
  }
  // The month is fixed in the name, so this serves runs that stay within December 2026.
  std::vector<std::string> LogLines() const { return CrLfLines(dir.Read("UVx26DEC.LOG")); }

  // Members are destroyed in the reverse of their order here, so the directory, declared first,
  // outlives the simulation that works in it.
  TempDir dir;
  RunTally tally;  // outlives the simulation's console
  std::unique_ptr<Simulation> sim;
  std::vector<Heard> heard;
};

TEST(ScenarioSimulation, ClicksPreselectAndAMainsFailureAtStartUpIsLoggedOnce) {
  ScenarioRun t(kShortRun);
  ASSERT_TRUE(
      t.Play("# No mains at the start; it comes back after two minutes.\n"
             "mains off\n"
             "at 2:00 mains on\n"
             "when visible Frame_RunOption click Command_Source(1)\n"
             "when visible Frame_RunOption click Command_RunOption(3)\n"));
  // Run gives the reason it ended: "time" says that the 480 virtual seconds ran out, not that the
  // program ended or was killed.
  ASSERT_EQ(t.sim->Run(480), "time");

  const auto log = t.LogLines();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], "2026 12 21  10 00 00 POWER OFF: WAITING FOR IT TO RECOVER");
  // Logged once the start-up after the power's return is done.
  ASSERT_EQ(log[1].size(), 29u) << log[1];
  EXPECT_EQ(log[1].substr(0, 15), "2026 12 21  10 ");
  EXPECT_EQ(log[1].substr(20), " POWER ON");
  // Minutes and seconds are compared as text. That works because both are two digits with leading
  // zeros, so the order of the characters is the order of the times.
  EXPECT_GE(log[1].substr(15, 5), "02 00");
  EXPECT_EQ(log[3].substr(log[3].size() - 18), "UVx26DEC.FPN 00001") << log[3];
  // One record takes 10500 bytes, so this size means that the run was filed once and whole.
  EXPECT_EQ(t.dir.Read("UVx26DEC.FPN").size(), 10500u);

  EXPECT_EQ(t.tally.Started(), 1);
  EXPECT_EQ(t.tally.Filed(), 1);
  EXPECT_EQ(t.tally.NotFiled(), 0);
  EXPECT_EQ(t.tally.LastLine(), log[3]);

  // Each step was heard once, the mains at its time and the clicks when the
  // option panels showed.
  ASSERT_EQ(t.heard.size(), 4u);
  EXPECT_EQ(t.heard[0].action, "mains off");
  EXPECT_EQ(t.heard[0].time, 0);
  EXPECT_EQ(t.heard[1].action, "mains on");
  // The step may take effect a little after its time but never before it, hence a window of three
  // seconds and not an exact value.
  EXPECT_GE(t.heard[1].time, 120);
  EXPECT_LT(t.heard[1].time, 123);
  EXPECT_EQ(t.heard[2].action, "click Command_Source(1)");
  EXPECT_EQ(t.heard[3].action, "click Command_RunOption(3)");
  // The option panels appear only when the start-up is over, and that waits for the mains. A click
  // heard before 120 s would mean that the start-up went on without power.
  EXPECT_GT(t.heard[2].time, 120);
  for (const Heard& h : t.heard) EXPECT_TRUE(h.accepted) << h.action;
}

TEST(ScenarioSimulation, AClickWhenTheRunHasStartedHaltsItAndNothingIsFiled) {
  ScenarioRun t(std::string(kShortRun) + "RunOption=Immed\r\nSourceOption=Sun+Sky\r\n");
  ASSERT_TRUE(
      t.Play("when caption Command_StartProgram \"Halt Run\" after 5 click Command_StartProgram\n"
             "at 1 click Command_DisplayStatus\n"));  // hidden during the start-up: refused
  // -1 stands for "no run seen yet". The listener writes while the value is negative, so a
  // repeated change of the caption does not move the first start.
  double runStarted = -1;
  ConsoleModel& c = t.sim->console();
  c.AddListener([&](const Control& control, bool) {
    if (&control == &c.Command_StartProgram && control.Caption() == "Halt Run" && runStarted < 0)
      runStarted = t.sim->station().Now();
  });
  ASSERT_EQ(t.sim->Run(300), "time");

  const auto log = t.LogLines();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].substr(20), " LOGGING HALTED AT OPERATORS REQUEST - NO DATA FILED");
  // Looks for any data file, by month or by day, and not for one name: a halted run must leave
  // neither.
  for (const std::string& name : t.dir.Files()) EXPECT_EQ(name.find(".FPN"), std::string::npos);
  EXPECT_EQ(t.tally.Started(), 1);
  EXPECT_EQ(t.tally.Filed(), 0);
  EXPECT_EQ(t.tally.NotFiled(), 1);
  EXPECT_EQ(t.tally.NotFiledByReason().at("LOGGING HALTED AT OPERATORS REQUEST - NO DATA FILED"),
            1);

  ASSERT_EQ(t.heard.size(), 2u);
  EXPECT_EQ(t.heard[0].line, 2);
  EXPECT_FALSE(t.heard[0].accepted);
  EXPECT_EQ(t.heard[1].line, 1);
  EXPECT_EQ(t.heard[1].action, "click Command_StartProgram");
  EXPECT_TRUE(t.heard[1].accepted);
  // Must hold before the window is checked: with the -1 left in place, the two checks below would
  // compare against 4 and 4.5 s and say nothing about the delay.
  ASSERT_GT(runStarted, 0);
  // "after 5" counts from the moment the condition became true. The half second above it allows
  // for the step being carried out slightly late.
  EXPECT_GE(t.heard[1].time, runStarted + 5);
  EXPECT_LT(t.heard[1].time, runStarted + 5.5);
}

// These faults strike during the start-up itself, so a step that was installed but played later
// would find the program already past the point it is meant to break.
TEST(ScenarioSimulation, LinesWithoutATriggerAreInPlaceBeforeTheStart) {
  struct Case {
    const char* scenario;
    const char* message;  // the start of the last message box
    int hz;               // the converters' rate the start-up measured, or 0
  };
  const Case cases[] = {
      {"failopen on", "Fatal Error 1, opening", 0},
      {"failattach on", "Fatal Error 2, opening", 0},
      {"zeroringlength on", "Fatal Error 4, opening", 0},
      {"badreadback 3", "Fatal Error: 104, setting ADS1210 chips", 0},
      {"ratefactor 2", "Fatal Error: ADS1210 Frequency = ", 100},
      {"servicetoofast on", "Fatal Error: ADS1210 Frequency = ", 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    ScenarioRun t(kShortRun);
    ASSERT_TRUE(t.Play(c.scenario));
    ASSERT_EQ(t.sim->Run(60), "time");
    ASSERT_FALSE(t.sim->station().MessageBoxes().empty());
    const std::string& text = t.sim->station().MessageBoxes().back().text;
    ASSERT_EQ(text.rfind(c.message, 0), 0u) << text;
    // The number follows the fixed start of the message, and stoi stops at the first character
    // that is no digit. The tolerance is an integer division, one percent: 1 for 100 Hz and 10 for
    // 1000 Hz.
    if (c.hz > 0) {
      EXPECT_NEAR(std::stoi(text.substr(std::strlen(c.message))), c.hz, c.hz / 100) << text;
    }
    EXPECT_TRUE(t.dir.Exists("FATAL.LOG"));
  }

  // The answers go to the message boxes in the order of their lines: here
  // the incomplete Mode.Dat's box is cancelled, which ends the program.
  ScenarioRun t(kShortRun);
  ASSERT_TRUE(t.Play("answer cancel\nanswer ok\n"));
  // Cancel ends the program before the 60 s are up, so any reason but "time" will do. Just one box
  // was shown: the second answer stayed unused.
  EXPECT_NE(t.sim->Run(60), "time");
  ASSERT_EQ(t.sim->station().MessageBoxes().size(), 1u);
  EXPECT_EQ(t.sim->station().MessageBoxes()[0].answer, MessageAnswer::Cancel);
  EXPECT_EQ(t.dir.Read("Mode.Dat"), kShortRun);
}

TEST(ScenarioSimulation, DiskFaultsAndARingLengthPlayOnTheStationAndTheBox) {
  // A ring the program cannot keep fails the start-up like no ring at all.
  {
    // The block ends this simulation and removes its directory before the second part makes its
    // own.
    ScenarioRun t(kShortRun);
    ASSERT_TRUE(t.Play("ringlength 40000"));
    ASSERT_EQ(t.sim->Run(60), "time");
    ASSERT_FALSE(t.sim->station().MessageBoxes().empty());
    EXPECT_EQ(t.sim->station().MessageBoxes().back().text.rfind("Fatal Error 4, opening", 0), 0u);
  }
  // The disk is full for the first immediate run: it is reported as a filing
  // error, the run log cannot take its line either, and the record is held;
  // once the disk has room, it is filed while the option panels wait.
  ScenarioRun t(std::string(kShortRun) + "RunOption=Immed\r\nSourceOption=Sun+Sky\r\n");
  ASSERT_TRUE(
      t.Play("when caption Command_StartProgram \"Halt Run\" diskfull on\n"
             "when caption Command_StartProgram \"Halt Run\" after 300 diskfull off\n"));
  std::string infoWhileFull;
  // Looks at the console while the disk must still be full. The limit is lifted 300 s after the
  // run's start, so not before 300 s, while a run of about a minute has long tried to file by 290
  // s. The string is captured by reference and has to outlive Run.
  t.sim->station().At(
      290, [&](ScriptedOperator&) { infoWhileFull = t.sim->console().Text_Info.Text(); });
  ASSERT_EQ(t.sim->Run(600), "time");
  EXPECT_NE(infoWhileFull.find("RUN LOG NOT WRITTEN: No space left on device"), std::string::npos)
      << infoWhileFull;
  EXPECT_NE(infoWhileFull.find("1 RECORD HELD IN MEMORY ONLY"), std::string::npos) << infoWhileFull;
  EXPECT_EQ(t.tally.Started(), 1);
  EXPECT_EQ(t.tally.Filed(), 1);
  // The late filing leaves the run counted once, as filed, with nothing under the filing error it
  // first met.
  EXPECT_EQ(t.tally.NotFiledByReason().count("FILING ERROR"), 0u);
  EXPECT_EQ(t.dir.Read("UVx26DEC.FPN").size(), 10500u);
  EXPECT_EQ(t.sim->console().Text_Info.Text().find("RUN LOG NOT WRITTEN"), std::string::npos);
  ASSERT_EQ(t.heard.size(), 2u);
  EXPECT_EQ(t.heard[0].action, "diskfull on");
}

TEST(ScenarioSimulation, AKillDiesAtItsChangeWithItsBytesOnTheDisk) {
  // A filing's changes: the journal's scratch write and its rename, then the
  // month file's append, which dies after 5000 bytes of the record.
  ScenarioRun t(std::string(kShortRun) + "RunOption=Immed\r\nSourceOption=Sun+Sky\r\n");
  // N counts the file changes made after the step takes effect, so the trigger has to come after
  // the run's earlier writes and before its filing. The second number is how much of the fatal
  // change still reaches the disk.
  ASSERT_TRUE(t.Play("when contains Text_LogReport \"SECOND DARK\" kill 3 5000\n"));
  ASSERT_EQ(t.sim->Run(600), "killed");
  ASSERT_EQ(t.heard.size(), 1u);
  EXPECT_EQ(t.heard[0].action, "kill 3 5000");
  // The change that kills is itself counted: two complete ones and the one cut short make 3.
  EXPECT_EQ(t.sim->station().FileChanges() - t.heard[0].fileChanges, 3);
  EXPECT_EQ(t.dir.Read("UVx26DEC.FPN").size(), 5000u);
  // The journal stays behind as the mark of a filing that was not finished. The day file comes
  // after the month file, so it was not begun; its name holds the day of the year, 334 + 21 = 355
  // for 21 December.
  EXPECT_TRUE(t.dir.Exists("Filing.pending"));
  EXPECT_FALSE(t.dir.Exists("UVx26355.FPN"));
}

TEST(ScenarioSimulation, TheDiskRoomLimitsWhatTheFilesTakeUntilItIsOff) {
  struct Case {
    const char* scenario;
    size_t month, day;  // the data files' bytes at the end
  };
  // In the first case 11000 bytes hold one record of 10500 and leave 500 for the journal's head,
  // far short of a second copy.
  const Case cases[] = {
      // Room for one copy of the record and the journal's head (which says
      // where the record goes): the month file keeps it, the day file waits.
      {"when caption Command_StartProgram \"Halt Run\" diskroom 11000\n", 10500, 0},
      // No room during the run; once the limit is off, the wait for the
      // next run files it in both.
      {"when caption Command_StartProgram \"Halt Run\" diskroom 0\n"
       "when caption Command_StartProgram \"Halt Run\" after 300 diskroom off\n",
       10500, 10500},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.scenario);
    // The run of the 10:10 slot; the next starts at 10:19.
    ScenarioRun t(std::string(kShortRun) + "RunOption=TimeOnly\r\nSourceOption=Sun+Sky\r\n");
    ASSERT_TRUE(t.Play(k.scenario));
    // 1100 s after 10:00 is 10:18:20, shortly before the next start at 10:19. A longer run would
    // start a second run and spoil the count and the sizes below.
    ASSERT_EQ(t.sim->Run(1100), "time");
    EXPECT_EQ(t.tally.Started(), 1);
    EXPECT_EQ(t.dir.Read("UVx26DEC.FPN").size(), k.month);
    EXPECT_EQ(t.dir.Read("UVx26355.FPN").size(), k.day);
    if (k.day != 0) {
      EXPECT_EQ(t.dir.Read("UVx26355.FPN"), t.dir.Read("UVx26DEC.FPN"));
    }
  }
}

TEST(ScenarioSimulation, BoxStepsNeedTheSimulatedBoxAndNothingIsInstalledWithout) {
  TempDir dir;
  Simulation sim(LocalStart{2026, 12, 21, 10, 0, 0}, dir.str(), std::make_unique<PlaceholderBox>());
  // The parser does not know which box a simulation has, so both lines are valid here. The need
  // for the simulated box shows up at installation.
  const ScenarioParse p = ParseScenario("answer cancel\nat 5 rain on\n");
  ASSERT_TRUE(p.ok());
  // The first line would work without the simulated box, but an error anywhere means that no step
  // is installed. A caller never has to undo half a scenario.
  EXPECT_EQ(InstallScenario(p.scenario, sim), "scenario line 2: 'rain on' needs the simulated box");
  // The answer was not queued: the completion box gets OK.
  sim.Run(5);
  ASSERT_FALSE(sim.station().MessageBoxes().empty());
  EXPECT_EQ(sim.station().MessageBoxes()[0].answer, MessageAnswer::Ok);
}

}  // namespace
}  // namespace uv
