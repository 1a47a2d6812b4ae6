/*
 * Exercises the reading of Mode.Dat at three levels: the text helpers alone, the lookup and
 * conversion of values in text held in memory, and the whole reading with its files in a temporary
 * directory. File bytes first become text with CR LF after each line; each key is then looked up
 * in that text, which loses lines with an empty value and gains default lines for keys that have
 * none. The file tests check what follows from a change of the text's length: the question to the
 * operator, the backup, then the new Mode.Dat. Many tests preset a field to a marker such as 7, so
 * that a value left alone can be told from a default.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/ModeFile.h"
#include "console/ConsoleModel.h"
#include "program/Program.h"
#include "support/DefaultModeFile.h"
#include "support/FakeStation.h"
#include "support/TempDir.h"
#include "support/TestProgram.h"

namespace uv {
namespace {

namespace fs = std::filesystem;
using testing::kDefaultLines;

std::string DefaultFileText() { return testing::DefaultModeText(); }

const char* const kCompletionText =
    "Mode File incomplete so default values need to be added -\r\n\r\n"
    "Click OK to make addition (original Mode file saved in Mode.Bak)\r\n"
    "Click Cancel to end Program";

// Whole CR-free lines, each followed by CR LF.
bool WellFormed(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // The length is tested first, so a CR as the very last character fails the check. Only CRs are
    // examined here.
    if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) return false;
  }
  // Empty text counts as well formed: it has no lines, so there is no line end to ask for.
  return text.empty() || text.ends_with("\r\n");
}

// The text is taken by value because ApplyModeText edits it; the edited copy is dropped and only
// the settings come back. Pass settings with a marker in them to see whether a value is kept.
ModeSettings Applied(std::string text, ModeSettings settings = {}) {
  ApplyModeText(text, settings);
  return settings;
}

// ---------------------------------------------------------------- helpers

TEST(ModeFile, RemoveBlanksRemovesSpacesOnly) {
  EXPECT_EQ(RemoveBlanks(""), "");
  EXPECT_EQ(RemoveBlanks("  L a t = -45 . 04  "), "Lat=-45.04");
  // Tabs, CR and LF must stay: the line ends are what separates one setting from the next.
  EXPECT_EQ(RemoveBlanks("a\tb\r\n"), "a\tb\r\n");
}

// The digits come without the &h that marks them in the file, so "&h378" gives 0 here. 378 is
// 3*256 + 7*16 + 8 = 888, and FFFFFFFF gives -1 because the 32 bits are taken as a signed number.
// The limit of eight counts digits, not size: 000000001 has nine and gives 0.
TEST(ModeFile, HexToLongReadsOneToEightHexDigitsElseZero) {
  const struct {
    const char* digits;
    int32_t value;
  } cases[] = {
      {"378", 888},     {"278", 632},     {"fF", 255},      {"0", 0},     {"7FFFFFFF", 2147483647},
      {"FFFFFFFF", -1}, {"", 0},          {"37G", 0},       {"&h378", 0}, {" 378", 0},
      {"-1", 0},        {"123456789", 0}, {"000000001", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(HexToLong(c.digits), c.value) << c.digits;
}

TEST(ModeFile, ModeTextEndsEveryLineWithCrLf) {
  // The last case passes its lengths (3 and 5) explicitly, since a string built from a plain
  // literal would end at the NUL.
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""},
      {"a", "a\r\n"},
      {"a\r\n", "a\r\n"},
      {"\r\n", "\r\n"},
      {"a\rb", "a\r\nb\r\n"},                  // CR alone ends a line
      {"a\nb\n", "a\r\nb\r\n"},                // so does LF alone
      {"\n", "\r\n"},                          // one empty line
      {"a\n\rb", "a\r\n\r\nb\r\n"},            // LF then CR: two line ends
      {"a\r\n\r\nb", "a\r\n\r\nb\r\n"},        // empty lines are kept
      {"a\r\r\nb\n\r", "a\r\n\r\nb\r\n\r\n"},  // CR, CR LF, LF, CR
      {std::string("a\0b", 3), std::string("a\0b\r\n", 5)},
  };
  for (const auto& c : cases) EXPECT_EQ(ModeTextFromBytes(c.bytes), c.text) << c.bytes;
}

// The order matters as well as the content: missing keys are appended to the file in table order,
// and other tests build their expected files from kDefaultLines in that order.
TEST(ModeFile, KeyTableHasEveryKeyWithItsDefaultInOrder) {
  const auto& keys = ModeKeys();
  // This must stop the test on a mismatch, because the loop below indexes kDefaultLines by the
  // table's positions.
  ASSERT_EQ(keys.size(), std::size(kDefaultLines));
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(keys[i].key + "=" + keys[i].defaultText, kDefaultLines[i]);
  }
}

TEST(ModeFile, EveryKeyStoresIntoItsOwnField) {
  ModeSettings s;
  const char* begin = reinterpret_cast<const char*>(&s);
  const char* end = begin + sizeof s;
  std::set<const void*> fields;
  for (const ModeKey& k : ModeKeys()) {
    // The fields have different types, so the table hands out a variant of pointers; the generic
    // lambda accepts each pointer type and reduces it to a bare address that can be compared.
    const void* field = std::visit([](auto* f) -> const void* { return f; }, k.field(s));
    const char* at = static_cast<const char*>(field);
    // The address must lie inside this very object, which catches an entry that points at some
    // other settings object.
    EXPECT_TRUE(at >= begin && at < end) << k.key;
    // insert reports false when the address is already in the set, that is, when two keys would
    // overwrite each other's value.
    EXPECT_TRUE(fields.insert(field).second) << k.key << " shares a field";
  }

  // The numbered families by their index.
  const ModeSettings r = Applied(
      "ScaleChnl03=3.5\r\nOffsetChnl08=-8\r\nIntCycles4=44\r\nIntIndex2=22\r\n"
      "DarkIndex1=11\r\nGratScale2=0.5\r\nParkError2=-2\r\nAlpha2=2.5\r\nGratRot2=1\r\n");
  EXPECT_EQ(r.ScaleChnl(3), 3.5f);
  // The neighbour is not in the text and must hold its default; an index off by one would put 3.5
  // here. The GratScale1, Alpha1 and GratRot1 checks below do the same for their pairs.
  EXPECT_EQ(r.ScaleChnl(4), 10.0f);
  EXPECT_EQ(r.OffsetChnl(8), -8.0f);
  EXPECT_EQ(r.IntCycles(4), 44);
  EXPECT_EQ(r.IntIndex(2), 22);
  EXPECT_EQ(r.DarkIndex(1), 11);
  EXPECT_EQ(r.GratScale2, 0.5f);
  EXPECT_EQ(r.GratScale1, 0.001234f);
  EXPECT_EQ(r.ParkError2, -2.0f);
  EXPECT_EQ(r.Alpha2, 2.5f);
  EXPECT_EQ(r.Alpha1, 1.004f);
  EXPECT_EQ(r.GratRot2, 1);
  EXPECT_EQ(r.GratRot1, -1);
}

// ---------------------------------------------------------------- lookup

TEST(ModeFile, ModeValueFollowsTheLookupRules) {
  const std::string kDef = "Lat=-45.0446\r\n";
  // Each case gives the value returned and the text left behind, as a lookup may change both.
  // "XLat=5" matches because the key is sought anywhere in the line. "Lat=5" without a line end is
  // no line, so the default is appended directly behind it. With "Lat=" before "Lat=5", the first
  // line decides: it is removed and the default returned, although Lat=5 stays in the text.
  const struct {
    const char* what;
    std::string text;
    std::string value;
    std::string textAfter;
  } cases[] = {
      {"plain", "Lat=-45.04\r\n", "-45.04", "Lat=-45.04\r\n"},
      {"blanks", " L at = -45 .04 \r\n", "-45.04", " L at = -45 .04 \r\n"},
      {"key case", "lAT=x\r\n", "x", "lAT=x\r\n"},
      {"value case", "Lat=AbC\r\n", "AbC", "Lat=AbC\r\n"},
      {"trailing comment", "Lat=-45.04 'site\r\n", "-45.04", "Lat=-45.04 'site\r\n"},
      {"apostrophe last", "Lat=-45.04'\r\n", "-45.04", "Lat=-45.04'\r\n"},
      {"comment line", "'Lat=-40\r\nLat=1\r\n", "1", "'Lat=-40\r\nLat=1\r\n"},
      {"indented comment", "  'Lat=-40\r\n", "-45.0446", "  'Lat=-40\r\n" + kDef},
      {"first wins", "Lat=1\r\nLat=2\r\n", "1", "Lat=1\r\nLat=2\r\n"},
      {"key within a line", "XLat=5\r\n", "5", "XLat=5\r\n"},
      {"no =", "Lat 5\r\n", "-45.0446", "Lat 5\r\n" + kDef},
      {"empty text", "", "-45.0446", kDef},
      {"no CR, no line", "Lat=5", "-45.0446", "Lat=5" + kDef},
      {"empty value", "a\r\nLat=\r\nb\r\n", "-45.0446", "a\r\nb\r\n" + kDef},
      {"blank value", "Lat=  \r\n", "-45.0446", kDef},
      {"comment value", "Lat='none\r\n", "-45.0446", kDef},
      {"empty first line wins", "Lat=\r\nLat=5\r\n", "-45.0446", "Lat=5\r\n" + kDef},
      {"LF inside the line", "Lat=1\nx\r\n", "1\nx", "Lat=1\nx\r\n"},
      {"tab kept", "Lat=\t1\r\n", "\t1", "Lat=\t1\r\n"},
  };
  for (const auto& c : cases) {
    // The lookup edits its argument, so each case works on a copy, and the value is asked for
    // before the text is compared.
    std::string text = c.text;
    EXPECT_EQ(ModeValue(text, "Lat", "-45.0446"), c.value) << c.what;
    EXPECT_EQ(text, c.textAfter) << c.what;
  }
}

TEST(ModeFile, KeysIgnoreCaseButValuesKeepIt) {
  const ModeSettings s =
      Applied("lat=-45.04\r\nRUNOPTION=sza+midday\r\nidentity = U V 2\r\nsourceoption=Sky\r\n");
  EXPECT_EQ(s.Lat, -45.04f);
  EXPECT_EQ(s.RunOption, "sza+midday");
  // Blanks are removed from values too, not just around the "=", so an Identity cannot contain a
  // space.
  EXPECT_EQ(s.Identity, "UV2");
  EXPECT_EQ(s.SourceOption, "Sky");
}

TEST(ModeFile, CommentLinesAreIgnoredAnywhereIncludingLastLine) {
  // The last comment has no line end of its own, so the text goes through ModeTextFromBytes first,
  // as a file's bytes do. Lat and Longt appear only in comments and must therefore take their
  // defaults.
  ModeSettings s = Applied(ModeTextFromBytes("'Lat=-40\r\nWaveStep=0.5\r\n 'Longt=1\r\n'Lat=-41"));
  EXPECT_EQ(s.Lat, -45.0446f);
  EXPECT_EQ(s.Longt, 169.684f);
  EXPECT_EQ(s.WaveStep, 0.5f);
}

TEST(ModeFile, EmptyValueLineIsReplacedByDefaultAtEnd) {
  for (const char* line : {"Lat=", "Lat='none", "Lat = "}) {
    std::string text = "Longt=1\r\n" + std::string(line) + "\r\nGMTLead=2\r\n";
    ModeSettings s;
    // An empty value must take the default and not keep the 7. That differs from a value that
    // cannot be converted, which leaves the earlier one in place.
    s.Lat = 7;
    ApplyModeText(text, s);
    EXPECT_EQ(s.Lat, -45.0446f) << line;
    EXPECT_EQ(s.Longt, 1.0f);
    // The rest of the defaults follow, Identity first.
    EXPECT_TRUE(text.starts_with("Longt=1\r\nGMTLead=2\r\nLat=-45.0446\r\nIdentity=UVx\r\n"))
        << line;
  }
}

TEST(ModeFile, FirstLineWinsForDuplicateKeys) {
  EXPECT_EQ(Applied("WaveStep=0.5\r\nWaveStep=0.25\r\n").WaveStep, 0.5f);
}

TEST(ModeFile, LineEndsAreCrLfCrAloneOrLfAlone) {
  for (const char* bytes : {"Lat=1\r\nLongt=2\r\n", "Lat=1\rLongt=2\r", "Lat=1\nLongt=2\n",
                            "Lat=1\nLongt=2", "Lat=1\r\nLongt=2\n"}) {
    SCOPED_TRACE(bytes);
    ModeSettings before;
    // Neither marker is a value in the files below, so 1 and 2 can only come from lines that were
    // split correctly.
    before.Lat = 7;
    before.Longt = 8;
    std::string text = ModeTextFromBytes(bytes);
    ApplyModeText(text, before);
    EXPECT_EQ(before.Lat, 1.0f);
    EXPECT_EQ(before.Longt, 2.0f);
    // The first appended default must start on a line of its own, even where the input's last line
    // had no line end.
    EXPECT_TRUE(text.starts_with("Lat=1\r\nLongt=2\r\nGMTLead=12\r\n")) << text;
  }
}

TEST(ModeFile, LinesThatGiveNoSettingAreNamedByTheirNumber) {
  // Line numbers start at 1 and count a lone CR or a lone LF as a line end. The notes follow the
  // lookup rules: "SiteLat=1" does set Lat, because the key is found within the line, so it is
  // reported as read and not as unknown.
  const struct {
    const char* bytes;
    std::vector<std::string> notes;
  } cases[] = {
      {"PTime 9\r\n", {"line 1 'PTime 9' is not understood (no \"=\"), ignored"}},
      {"Lat=1\nLat: -46.5\n", {"line 2 'Lat: -46.5' is not understood (no \"=\"), ignored"}},
      {"x\ry",
       {"line 1 'x' is not understood (no \"=\"), ignored",
        "line 2 'y' is not understood (no \"=\"), ignored"}},
      // Empty and blank lines and comments say nothing, and are meant to.
      {"\r\n   \r\n\t \r\n' a comment\r\n \t'Lat 5\r\n'\r\n", {}},
      {"PTme=9\r\n", {"line 1 'PTme=9': no such key, ignored"}},
      {"Lat=1\r\nlat = 2\r\n",
       {"line 2 'lat = 2': Lat is given by an earlier line, so this one is ignored"}},
      {"SiteLat=1\r\n", {"line 1 'SiteLat=1' is read as Lat"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    // The whole list is compared, so an extra note fails a case as surely as a missing one.
    EXPECT_EQ(ModeLinesNotRead(ModeTextFromBytes(c.bytes)), c.notes);
  }
}

// ---------------------------------------------------------------- conversion

struct ConversionCase {
  const char* value;
  // A double serves both conversion tests, since every 16-bit integer and every float passes
  // through it unchanged.
  std::optional<double> stored;  // nothing: the previous value stays
};

// Rounding comes before the range check, and halves go to the even neighbour. So 32767.5 becomes
// 32768 and does not fit, while -32768.5 becomes -32768 and does. Hexadecimal values are not
// wrapped to negative ones: &h8000 is 32768 and is refused, and so is &hFFFFFFFF, although
// HexToLong gives -1 for those digits.
TEST(ModeFile, SixteenBitValuesRoundToEvenAndMustFit) {
  const ConversionCase cases[] = {
      {"0", 0},
      {"+7", 7},
      {"-1", -1},
      {"32767", 32767},
      {"-32768", -32768},
      {"40000", {}},
      {"32768", {}},
      {"-32769", {}},
      {"32767.5", {}},
      {"-32768.5", -32768},
      {"32767.49", 32767},
      {"2.5", 2},
      {"3.5", 4},
      {"-2.5", -2},
      {"0.5", 0},
      {".5", 0},
      {"5.", 5},
      {"1e3", 1000},
      {"1.5E+1", 15},
      {"25e-1", 2},
      {"1e-400", 0},
      {"1e400", {}},
      {"&h278", 632},
      {"&H278", 632},
      {"278", 278},
      {"&h7FFF", 32767},
      {"&h8000", {}},
      {"&hFFFFFFFF", {}},
      {"&h", {}},
      {"&h123456789", {}},
      {"&hG", {}},
      {"-&h1", {}},
      {"abc", {}},
      {"5x", {}},
      {".", {}},
      {"-", {}},
      {"1e", {}},
      {"e5", {}},
      {"--1", {}},
      {"0x10", {}},
      {"inf", {}},
      {"nan", {}},
      {"1,5", {}},
      {"5\t", {}},
      {"1e99999999999999999999", {}},
      {"1e-99999999999999999999", 0},
  };
  for (const auto& c : cases) {
    ModeSettings before;
    // No case stores 123, so finding it afterwards means that the value was refused.
    before.DeBugSwitch = 123;
    const ModeSettings s = Applied("DeBugSwitch=" + std::string(c.value) + "\r\n", before);
    EXPECT_EQ(s.DeBugSwitch, c.stored ? static_cast<int16_t>(*c.stored) : 123) << c.value;
  }
}

// The limit applies to the value as rounded to a float: 3.4028235e38 lies slightly above FLT_MAX
// as a double but rounds to it and is accepted. At the small end nothing is refused: 1e-40 is kept
// as a subnormal float and 1e-50 becomes 0.
TEST(ModeFile, FloatValuesConvertUnlessBeyondFloatRange) {
  const ConversionCase cases[] = {
      {"-45.04", -45.04f},
      {"1.5E+2", 150},
      {"&h10", 16},
      {"1e38", 1e38f},
      {"3.4028235e38", FLT_MAX},
      {"1e39", {}},
      {"-1e39", {}},
      {"1e400", {}},
      {"1e-50", 0},
      {"1e-40", 1e-40f},
      {"infinity", {}},
      {"-nan", {}},
      {"-&h10", {}},
      {"1.2.3", {}},
      {"12'", 12},
  };
  for (const auto& c : cases) {
    ModeSettings before;
    before.Lat = 7;
    const ModeSettings s = Applied("Lat=" + std::string(c.value) + "\r\n", before);
    EXPECT_EQ(s.Lat, c.stored ? static_cast<float>(*c.stored) : 7.0f) << c.value;
  }
}

TEST(ModeFile, OutOfRangeValueKeepsPreviousValueAndAddsNoLine) {
  std::string text = DefaultFileText();
  // The 13 is the length of "DeBugSwitch=0"; only the value grows, and the key stays present.
  text.replace(text.find("DeBugSwitch=0"), 13, "DeBugSwitch=40000");
  const size_t length = text.size();
  ModeSettings s;
  ApplyModeText(text, s);
  EXPECT_EQ(s.DeBugSwitch, 0);
  // A key with an unusable value still counts as given. If a default line were appended for it,
  // the length would change and the operator would be asked to complete a file that lacks nothing.
  EXPECT_EQ(text.size(), length);
}

// ---------------------------------------------------------------- the file

class ModeFileOnDisk : public ::testing::Test {
 protected:
  // All members, including those declared further down, are built before this body runs, so dir
  // and program can be used here.
  ModeFileOnDisk() { program.workDir = dir.string(); }

  void Write(const std::string& name, const std::string& bytes) {
    // Binary mode keeps the CR and LF bytes exactly as the test wrote them. The stream is a
    // temporary that closes at the end of the statement, so the file is complete before it is
    // read.
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  std::optional<std::string> Read(const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    // A file that cannot be opened gives no value, which compares unequal to any text, an empty
    // one included.
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  // The order of these members matters: dir is initialised from temp, and program from station,
  // console and zelkor, so each must be declared after what it uses.
  testing::TempDir temp;
  const fs::path dir = temp / "";
  test::FakeStation station;
  ConsoleModel console;
  test::NullZelkor zelkor;
  Program program{station, console, zelkor};
};

// No answer is queued for the station, so the question is answered with OK.
TEST_F(ModeFileOnDisk, MissingFileGivesDefaultsAndOkWritesAllDefaultLines) {
  ReadModeFile(program.station, program.workDir, program.settings, program.modeFileReport);

  ASSERT_EQ(station.boxes.size(), 1u);
  EXPECT_EQ(station.boxes[0].text, kCompletionText);
  EXPECT_EQ(station.boxes[0].title, "MODE FILE CHANGE REQUEST");
  EXPECT_EQ(station.boxes[0].buttons, MessageButtons::OkCancel);
  EXPECT_EQ(Read("Mode.Dat"), DefaultFileText());
  // There was no original file to save, so no backup may appear, and the temporary name used for
  // writing must be gone as well.
  EXPECT_FALSE(fs::exists(dir / "Mode.Bak"));
  EXPECT_FALSE(fs::exists(dir / "Mode.Dat.new"));
  EXPECT_EQ(station.writes["Mode.Bak.new"], 0);

  const ModeSettings& s = program.settings;
  EXPECT_EQ(s.Lat, -45.0446f);
  EXPECT_EQ(s.Identity, "UVx");
  EXPECT_EQ(s.PortAddress, 888);
  EXPECT_EQ(s.IntCycles(2), 200);
  EXPECT_EQ(s.DarkIndex(3), 100);
  EXPECT_EQ(s.WaveStep, 0.2f);
  EXPECT_EQ(s.GratRot1, -1);
  EXPECT_EQ(s.GratScale2, 0.001234f);
  EXPECT_EQ(s.RunOption, "0");
}

TEST_F(ModeFileOnDisk, OkSavesOriginalAsBakAndAppendsMissingDefaults) {
  // Whatever its line ends, the completed file has CR LF throughout.
  const std::string originals[] = {"' site\r\nLat=1\rLongt = 2", "' site\nLat=1\nLongt = 2\n"};
  for (size_t k = 0; k < std::size(originals); ++k) {
    const std::string& original = originals[k];
    SCOPED_TRACE(original);
    // Both files are written afresh in each round, because the round before has completed Mode.Dat
    // and replaced the backup.
    Write("Mode.Dat", original);
    Write("Mode.Bak", "an older backup");
    // Without this reset, the second round could pass on the values of the first.
    program.settings = {};

    ReadModeFile(program.station, program.workDir, program.settings, program.modeFileReport);

    // The station keeps its boxes across rounds, so one more is expected each time.
    ASSERT_EQ(station.boxes.size(), k + 1);
    // The backup must hold the original bytes with their own line ends, not the text converted to
    // CR LF, and it replaces the older backup.
    EXPECT_EQ(Read("Mode.Bak"), original);
    std::string expected = "' site\r\nLat=1\r\nLongt = 2\r\n";
    // Starts at 2 because the file already gives Lat and Longt, the first two keys of the table.
    for (size_t i = 2; i < std::size(kDefaultLines); ++i)
      expected += kDefaultLines[i] + std::string("\r\n");
    EXPECT_EQ(Read("Mode.Dat"), expected);
    EXPECT_FALSE(fs::exists(dir / "Mode.Dat.new"));
    EXPECT_EQ(program.settings.Lat, 1.0f);
    EXPECT_EQ(program.settings.Longt, 2.0f);
  }
}

TEST_F(ModeFileOnDisk, CancelEndsProgramAndTouchesNoFile) {
  Write("Mode.Dat", "Lat=1\r\n");
  Write("Mode.Bak", "old");
  station.answers.push_back(MessageAnswer::Cancel);
  EXPECT_THROW(
      ReadModeFile(program.station, program.workDir, program.settings, program.modeFileReport),
      ProgramEnd);
  EXPECT_EQ(Read("Mode.Dat"), "Lat=1\r\n");
  EXPECT_EQ(Read("Mode.Bak"), "old");
  EXPECT_EQ(station.writes["Mode.Bak.new"], 0);

  fs::remove(dir / "Mode.Dat");
  // Each box uses up one queued answer, so the second reading needs its own Cancel. Here there is
  // no Mode.Dat at all, and cancelling must not create one.
  station.answers.push_back(MessageAnswer::Cancel);
  EXPECT_THROW(
      ReadModeFile(program.station, program.workDir, program.settings, program.modeFileReport),
      ProgramEnd);
  EXPECT_FALSE(fs::exists(dir / "Mode.Dat"));
}

TEST_F(ModeFileOnDisk, FileWithEveryKeyIsNeitherRewrittenNorCopied) {
  // Comments, unknown keys, lines without "=", duplicates, CR-alone line ends
  // and no final line end: the text changes length only through lookups.
  std::string bytes = "' settings\r\nFoo=1\rjust words\r\n\r\nLat=1 'here\r\n";
  // Lat now occurs three times: 1 above, the default in this loop and 2 at the end. The first must
  // win, and the duplicates must not count as a change to the file.
  for (const char* line : kDefaultLines) bytes += std::string(line) + "\r";
  bytes += "Lat=2";
  Write("Mode.Dat", bytes);

  ReadModeFile(program.station, program.workDir, program.settings, program.modeFileReport);

  EXPECT_TRUE(station.boxes.empty());
  EXPECT_EQ(station.writes["Mode.Bak.new"], 0);
  EXPECT_FALSE(fs::exists(dir / "Mode.Bak"));
  // Line ends are converted only in memory; with nothing to add, the mixed line ends on disk stay
  // as they were.
  EXPECT_EQ(Read("Mode.Dat"), bytes);
  EXPECT_EQ(program.settings.Lat, 1.0f);
}

TEST_F(ModeFileOnDisk, ACompleteFileWithLfLineEndsIsReadAndNotRewritten) {
  // Every key, as an editor on Linux writes it: the Mode text as read has CR
  // LF after every line, so its length changes only through the lookups.
  std::string complete = "Lat=1\n";
  for (const char* line : kDefaultLines) complete += std::string(line) + "\n";
  Write("Mode.Dat", complete);
  ReadModeFile(program.station, program.workDir, program.settings, program.modeFileReport);
  EXPECT_TRUE(station.boxes.empty());
  EXPECT_FALSE(fs::exists(dir / "Mode.Bak"));
  EXPECT_EQ(Read("Mode.Dat"), complete);
  EXPECT_EQ(program.settings.Lat, 1.0f);
  EXPECT_EQ(program.settings.Alpha2, 1.004f);
  // Lines are counted by the LFs.
  EXPECT_EQ(program.modeFileReport,
            std::vector<std::string>{
                "line 2 'Lat=-45.0446': Lat is given by an earlier line, so this one is ignored"});
}

TEST_F(ModeFileOnDisk, ChangeOfEqualLengthLeavesFileUnchanged) {
  // "Lat='1234567" CR LF is as long as the "Lat=-45.0446" CR LF replacing it.
  std::string bytes = DefaultFileText();
  // Both texts are 4 + 8 = 12 characters long. Everything after the "=" is a comment, so the value
  // is empty: the lookup removes this line and appends the default line, and the total length
  // stays the same.
  bytes.replace(0, 12, "Lat='1234567");
  ASSERT_EQ(bytes.size(), DefaultFileText().size());
  Write("Mode.Dat", bytes);
  program.settings.Lat = 7;

  ReadModeFile(program.station, program.workDir, program.settings, program.modeFileReport);

  EXPECT_TRUE(station.boxes.empty());
  EXPECT_EQ(Read("Mode.Dat"), bytes);
  // The default is in force although the file still holds the line without a value: the settings
  // and the file are updated independently.
  EXPECT_EQ(program.settings.Lat, -45.0446f);
}

TEST_F(ModeFileOnDisk, UnconvertibleValuesKeepPreviousReadingsValues) {
  // Both keys are always present in the files made here, so neither reading asks to complete the
  // file.
  auto fileWith = [](const std::string& lat, const std::string& debug) {
    std::string bytes = DefaultFileText();
    bytes.replace(bytes.find("Lat=-45.0446"), 12, "Lat=" + lat);
    bytes.replace(bytes.find("DeBugSwitch=0"), 13, "DeBugSwitch=" + debug);
    return bytes;
  };
  Write("Mode.Dat", fileWith("1.5", "5"));
  ReadModeFile(program.station, program.workDir, program.settings, program.modeFileReport);
  Write("Mode.Dat", fileWith("abc", "40000"));
  // Reads into the same settings object as before, so 1.5 and 5 are the earlier values that must
  // survive; the table's defaults are not used.
  ReadModeFile(program.station, program.workDir, program.settings, program.modeFileReport);

  EXPECT_EQ(program.settings.Lat, 1.5f);
  EXPECT_EQ(program.settings.DeBugSwitch, 5);
  EXPECT_TRUE(station.boxes.empty());
}

TEST_F(ModeFileOnDisk, UnreadableFileShowsReadErrorAndEndsProgram) {
  // Running as root, permissions do not stop reading; a directory does.
  fs::create_directory(dir / "Mode.Dat");
  EXPECT_THROW(
      ReadModeFile(program.station, program.workDir, program.settings, program.modeFileReport),
      ProgramEnd);

  ASSERT_EQ(station.boxes.size(), 1u);
  const test::ShownBox& box = station.boxes[0];
  EXPECT_TRUE(box.text.starts_with("Mode file read error: ")) << box.text;
  EXPECT_TRUE(box.text.ends_with(". Cannot continue.")) << box.text;
  // The box must be longer than its fixed words, which shows that some reason was put between
  // them.
  EXPECT_GT(box.text.size(), std::string("Mode file read error: . Cannot continue.").size());
  EXPECT_EQ(box.title, "");
  EXPECT_EQ(box.buttons, MessageButtons::Ok);
  EXPECT_FALSE(fs::exists(dir / "Mode.Bak"));
  // The program ends before any default is applied. A file that exists but cannot be read is thus
  // treated differently from a missing one, which gives the defaults.
  EXPECT_EQ(program.settings.Lat, 0.0f);
}

TEST_F(ModeFileOnDisk, FailedBackupLeavesModeDatUntouched) {
  Write("Mode.Dat", "Lat=1\r\n");
  fs::create_directory(dir / "Mode.Bak");  // cannot be replaced by a file

  ReadModeFile(program.station, program.workDir, program.settings, program.modeFileReport);

  EXPECT_EQ(station.boxes.size(), 1u);
  // The backup was tried once and its temporary copy removed again. Without a backup Mode.Dat must
  // not be rewritten, yet the program goes on with the settings in memory, defaults included.
  EXPECT_EQ(station.writes["Mode.Bak.new"], 1);
  EXPECT_FALSE(fs::exists(dir / "Mode.Bak.new"));
  EXPECT_EQ(Read("Mode.Dat"), "Lat=1\r\n");
  EXPECT_FALSE(fs::exists(dir / "Mode.Dat.new"));
  EXPECT_EQ(program.settings.Lat, 1.0f);
  EXPECT_EQ(program.settings.Longt, 169.684f);
}

TEST(ModeFileCompletion, ADiskThatFillsDuringTheBackupLeavesBothOldFilesWhole) {
  testing::TempDir dir;
  testing::TestProgram t;
  t.program.workDir = dir.str();
  dir.Write("Mode.Dat", "Lat=1\r\n");
  dir.Write("Mode.Bak", "the backup of last year");
  // The backup's new copy gets three bytes onto the disk, then the disk is full.
  t.station.FailNextWriteAfter(3);

  ReadModeFile(t.program.station, t.program.workDir, t.program.settings, t.program.modeFileReport);

  // The old backup survives because the copy is written under the name Mode.Bak.new and does not
  // touch Mode.Bak until it is complete.
  EXPECT_EQ(dir.Read("Mode.Bak"), "the backup of last year");
  EXPECT_EQ(dir.Read("Mode.Dat"), "Lat=1\r\n");
  EXPECT_FALSE(dir.Exists("Mode.Bak.new"));
  EXPECT_EQ(t.program.settings.Lat, 1.0f);
}

TEST_F(ModeFileOnDisk, FailedWriteLeavesModeDatWhole) {
  Write("Mode.Dat", "Lat=1\r\n");
  fs::create_directory(dir / "Mode.Dat.new");  // the new file cannot be made

  ReadModeFile(program.station, program.workDir, program.settings, program.modeFileReport);

  // The backup is made before the new Mode.Dat, so it is already in place when that second step
  // fails.
  EXPECT_EQ(Read("Mode.Bak"), "Lat=1\r\n");
  EXPECT_EQ(Read("Mode.Dat"), "Lat=1\r\n");
}

// ---------------------------------------------------------------- robustness

TEST(ModeFile, HostileInputsCompleteWithWellFormedText) {
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  const std::string inputs[] = {
      binary,
      binary + binary,
      "Identity=\x80\xff\xe9 x\r\nLat=\xff",
      std::string("Lat=\0\0\r\nIdentity=a\0b\r\n", 20),
      std::string(100000, 'x'),
      "Lat=" + std::string(100000, '9'),
      "Lat=0." + std::string(100000, '0') + "1",
      "Lat=" + std::string(100000, '\''),
      std::string(30000, '\r'),  // many empty lines
      std::string(100000, '\n'),
      "=\r=\r'\r''=\r==\r&h\r",
  };
  for (const std::string& bytes : inputs) {
    std::string text = ModeTextFromBytes(bytes);
    ModeSettings s;
    ApplyModeText(text, s);
    // The result may be any settings at all; what counts is that the reading finishes and leaves
    // text made of complete lines, as the next lookup depends on them.
    EXPECT_TRUE(WellFormed(text)) << bytes.substr(0, 40);
  }
  // 400 nines exceed even the range of a double, so the value is refused and Lat keeps its 7. The
  // bytes above 127 in Identity must come through unchanged, with only the blank removed.
  std::string text = ModeTextFromBytes("Identity=\x80\xff\xe9 x\r\nLat=" + std::string(400, '9'));
  ModeSettings s;
  s.Lat = 7;
  ApplyModeText(text, s);
  EXPECT_EQ(s.Identity, "\x80\xff\xe9x");
  EXPECT_EQ(s.Lat, 7.0f);
}

TEST(ModeFile, RegressionCorpusReadsWithoutFault) {
  const fs::path corpus = fs::path(UV_TEST_DATA) / "modefile";
  // A missing directory must fail here, or the test could not show that it had read anything.
  ASSERT_TRUE(fs::is_directory(corpus)) << corpus;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    // With parentheses this line could be taken for a function declaration; the braces make it an
    // object holding all the file's bytes.
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string text = ModeTextFromBytes(bytes);
    ModeSettings s;
    ApplyModeText(text, s);
    // No values are expected per file, so a new input can be added to the directory without
    // changing this test.
    EXPECT_TRUE(WellFormed(text)) << entry.path();
  }
}

}  // namespace
}  // namespace uv
