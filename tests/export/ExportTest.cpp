// The export layer on records the simulated station filed: the reader and
// its SpectSize detection, damaged files, the quality flags, and the NetCDF
// file read back with the netCDF library.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "config/ModeFile.h"
#include "e2e/StationRun.h"
#include "export/Exports.h"
#include "export/FiledRecords.h"
#include "export/RecordQc.h"
#include "hardware/SampleTables.h"
#include "support/TempDir.h"

namespace uv {
namespace {

using testing::StationRun;
using testing::TempDir;

constexpr int kN = 825;

// Runs of about two minutes (as examples/short-runs.Dat), every three
// minutes from 10:00, for a quarter of an hour: four or five filed records.
class ExportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    station_ = new StationRun;
    station_->Start(
        "IntTimeAds=20\r\nIntCycles1=4\r\nIntCycles2=2\r\nIntCycles3=1\r\nPTime=34\r\n"
        "MinsGap=3\r\nHrMnStart=0900\r\nHrMnEnd=1200\r\n",
        "TimeOnly");
    station_->sim_->Run(900);
    month_ = new std::string(station_->dir_.Read("UVx26DEC.FPN"));
  }
  static void TearDownTestSuite() {
    delete month_;
    delete station_;
  }
  static std::string MonthPath() { return (station_->dir_ / "UVx26DEC.FPN").string(); }
  static size_t Records() { return month_->size() / (size_t{12} * (kN + 50)); }

  static StationRun* station_;
  static std::string* month_;
};
StationRun* ExportTest::station_ = nullptr;
std::string* ExportTest::month_ = nullptr;

// Sets cell (row, col) of record k of a data file's bytes.
void SetCell(std::string& bytes, int k, int row, int col, float value) {
  const size_t at = static_cast<size_t>(k - 1) * (kN + 50) * 12 +
                    (static_cast<size_t>(col - 1) * (kN + 50) + static_cast<size_t>(row - 1)) * 4;
  uint32_t bits = 0;
  std::memcpy(&bits, &value, 4);
  for (int b = 0; b < 4; ++b) bytes.at(at + b) = static_cast<char>((bits >> (8 * b)) & 0xFF);
}

TEST_F(ExportTest, ReadsEveryRecordAndFindsSpectSizeFromTheFile) {
  // At least three runs, so that record 2 has good records on both sides.
  ASSERT_GE(Records(), 3u);
  EXPECT_EQ(SpectSizeCandidates(MonthPath()), std::vector<int>{kN});
  const DataFileRecords file = ReadDataFile(MonthPath(), kN);
  EXPECT_EQ(file.error, "");
  ASSERT_EQ(file.records.size(), Records());
  const RunRecord& r = file.records[1];
  EXPECT_EQ(r(1, 1), testing::Cell(*month_, kN + 50, 2, 1, 1));
  EXPECT_EQ(r(kN, 3), testing::Cell(*month_, kN + 50, 2, kN, 3));

  // The plot data agree with the cells and the run log's time text.
  const RecordPlot plot = PlotOf(r);
  ASSERT_EQ(plot.wavelength.size(), static_cast<size_t>(kN));
  EXPECT_NEAR(plot.wavelength.front(), 285.0, 1e-9);
  EXPECT_NEAR(plot.wavelength.back(), 285.0 + 824 * 0.2, 1e-3);
  EXPECT_EQ(plot.reverse[10], r(11, 2));
  EXPECT_NEAR(plot.firstDarkMean, r(kN + 34, 2), 1e-3);
  const auto log = station_->LogLines();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(plot.centreText.substr(0, 11), "2026-12-21 ");
  EXPECT_EQ(LogTimeText(CentreOf(r)), log[2].substr(0, 20));
  const std::vector<RunLogLine> lines = FiledRunLines(station_->dir_.Read("UVx26DEC.LOG"));
  ASSERT_EQ(lines.size(), Records());
  EXPECT_EQ(lines[1].recordNumber, 2);
  EXPECT_EQ(lines[1].runOption, 2);  // Time Only
  EXPECT_EQ(lines[1].monthFile, "UVx26DEC.FPN");
}

// The damage, what the reader reports, and how many records come before it.
TEST_F(ExportTest, DamagedFilesKeepTheirGoodRecordsAndNameTheBadOne) {
  const size_t records = Records();
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    size_t good;
    std::string errorHas;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Case> cases = {
      {"a torn tail", [](std::string& b) { b.append(100, '\0'); }, records,
       "UVx26DEC.FPN: record " + std::to_string(records + 1) + ": torn, 100 of 10500 bytes"},
      {"a NaN in record 2's spectrum", [&](std::string& b) { SetCell(b, 2, 17, 1, nan); }, 1,
       "UVx26DEC.FPN: record 2: row 17, column 1 is not a finite number"},
      {"an infinity in record 2's header",
       [](std::string& b) { SetCell(b, 2, kN + 40, 2, std::numeric_limits<float>::infinity()); }, 1,
       "UVx26DEC.FPN: record 2: row 865, column 2 is not a finite number"},
      {"record 3's header not alike in its columns",
       [](std::string& b) { SetCell(b, 3, kN + 3, 2, 11.0f); }, 2,
       "UVx26DEC.FPN: record 3: fails the record check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string bytes = *month_;
    c.damage(bytes);
    dir.Write("UVx26DEC.FPN", bytes);
    const std::string path = (dir / "UVx26DEC.FPN").string();
    // Detection still finds the SpectSize from the first record.
    EXPECT_EQ(SpectSizeCandidates(path), std::vector<int>{kN});
    const DataFileRecords file = ReadDataFile(path, kN);
    EXPECT_EQ(file.records.size(), c.good);
    EXPECT_NE(file.error.find(c.errorHas), std::string::npos) << file.error;
    if (!file.records.empty()) {
      EXPECT_EQ(file.records[0](5, 1), testing::Cell(*month_, kN + 50, 1, 5, 1));
    }
  }
}

TEST_F(ExportTest, NoSpectSizeFitsAFileWithoutRecords) {
  TempDir dir;
  dir.Write("zeros.FPN", std::string(10500, '\0'));
  dir.Write("empty.FPN", "");
  EXPECT_TRUE(SpectSizeCandidates((dir / "zeros.FPN").string()).empty());
  EXPECT_TRUE(SpectSizeCandidates((dir / "empty.FPN").string()).empty());
  // A wrong SpectSize fails the record check on record 1.
  EXPECT_NE(ReadDataFile(MonthPath(), 100).error.find("record 1: fails the record check"),
            std::string::npos);
}

// The header cells the record check looks at, for a first record of n
// samples, into a file's floats (column 1 rows 1..R, then column 2, ...).
void PutHeader(std::vector<float>& cells, int n, float start, float step) {
  const int rows = n + 50;
  auto at = [&](int row, int col) -> float& {
    return cells.at(static_cast<size_t>((col - 1) * rows + row - 1));
  };
  const float common[10] = {2026, 355, 10, 3, 16, -45.0f, 169.7f, 38.2f, 0, 1};
  for (int row = 1; row <= 10; ++row) {
    for (int col = 1; col <= 3; ++col) at(n + row, col) = common[row - 1];
  }
  at(n + 12, 1) = start;
  at(n + 12, 2) = start + static_cast<float>(n - 1) * step;
  at(n + 13, 1) = step;
  at(n + 13, 2) = -step;
}

TEST(ExportDetection, FindsEverySpectSizeThatFitsTheFile) {
  struct Case {
    const char* what;
    size_t floats;
    std::vector<std::pair<int, float>> headers;  // N and WaveStart, WaveStep 1 or -1
    std::vector<int> fits;
  };
  const std::vector<Case> cases = {
      {"one record of 37 samples", 3 * 87, {{37, 300}}, {37}},
      {"two records of 37", 2 * 3 * 87, {{37, 300}}, {37}},
      // 1440 bytes are two records of 10 samples or one of 70; this file's
      // cells make a header for both (the first one's top wavelength is the
      // second one's start, its step the other's negated).
      {"two records of 10 or one of 70", 360, {{10, 300}, {70, -309}}, {10, 70}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> cells(c.floats, 0.0f);
    for (const auto& [n, start] : c.headers) {
      PutHeader(cells, n, std::fabs(start), start > 0 ? 1.0f : -1.0f);
    }
    const std::vector<unsigned char> bytes = LittleEndianBytes(cells);
    TempDir dir;
    dir.Write("x.FPN", std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(SpectSizeCandidates((dir / "x.FPN").string()), c.fits);
  }
}

// A simulated run passes; each constructed fault raises its own flag.
TEST_F(ExportTest, QualityFlagsPassACleanRunAndFlagEachFault) {
  const DataFileRecords file = ReadDataFile(MonthPath(), kN);
  ASSERT_FALSE(file.records.empty());
  const RunRecord& clean = file.records[0];
  const RunQc ok = QualityOf(clean);
  EXPECT_TRUE(ok.Passes()) << QcFlagNames(ok.flags);
  EXPECT_EQ(ok.flags, kQcNoEHTDarkNotMade);
  EXPECT_NEAR(ok.forwardReverseRatio, 1.0, 0.02);
  EXPECT_GT(ok.ratioSamples, 100);

  struct Case {
    const char* what;
    std::function<void(RunRecord&)> change;
    int32_t flags;
  };
  const int second1 = kN + 34, first1 = kN + 34;  // second dark column 1, first column 2
  const std::vector<Case> cases = {
      {"a flat top at 9.9 V",
       [](RunRecord& r) {
         for (int i = 700; i < 705; ++i) r(i, 1) = 9.9f;
       },
       kQcSaturated},
      {"a high value once is no flat top", [](RunRecord& r) { r(700, 1) = 9.9f; }, 0},
      {"a flat top below the converter's limits is no saturation",
       [](RunRecord& r) {
         for (int i = 1; i <= kN; ++i) r(i, 2) = std::min(r(i, 2), 2.0f);
         for (int i = 1; i <= kN; ++i) r(i, 1) = std::min(r(i, 1), 2.0f);
       },
       0},
      {"the second dark 5 mV above the first",
       [&](RunRecord& r) {
         for (int k = 0; k < 3; ++k) r(second1 + 5 * k, 1) = r(first1 + 5 * k, 2) + 0.005f;
       },
       kQcDarkDrift},
      {"a noisy first dark", [](RunRecord& r) { r(kN + 45, 2) = 0.01f; }, kQcDarkNoisy},
      {"forward 30 % above reverse",
       [](RunRecord& r) {
         for (int i = 1; i <= kN; ++i) r(i, 1) *= 1.3f;
       },
       kQcForwardReverseDisagree},
      {"a forward-only run is not compared",
       [](RunRecord& r) {
         for (int i = 1; i <= kN; ++i) r(i, 2) = 0;
         r(kN + header_row::kFwdOnly, 3) = 1;
       },
       0},
      {"a reverse scan that lost its light",
       [](RunRecord& r) {
         for (int i = 1; i <= kN; ++i) r(i, 2) = 0.01f;  // the dark's level
       },
       kQcForwardReverseDisagree},
      {"a no-EHT dark made",
       [](RunRecord& r) {
         for (int k = 0; k < 4; ++k) r(kN + 32 + 5 * k, 2) = r(kN + 33 + 5 * k, 2) = 0.0f;
       },
       -kQcNoEHTDarkNotMade},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunRecord r = clean;
    c.change(r);
    const RunQc qc = QualityOf(r);
    EXPECT_EQ(qc.flags, kQcNoEHTDarkNotMade + c.flags) << QcFlagNames(qc.flags);
    EXPECT_EQ(qc.Passes(), (c.flags & kQcFailingFlags) == 0);
  }
}

// The scan's samples as the program derives SpectSize from its settings.
TEST(ExportSpectSize, ScanSamplesFollowTheIntervalsInUse) {
  struct Case {
    const char* lines;
    int samples;
  };
  for (const Case& c : {Case{"", 825}, Case{"IntCycles3=0\r\n", 125},
                        Case{"IntCycles2=0\r\nIntIndex1=300\r\n", 300},
                        Case{"IntIndex1=0\r\nSpectSize=412\r\nIntCycles2=0\r\n", 412}}) {
    SCOPED_TRACE(c.lines);
    std::string text = ModeTextFromBytes(c.lines);
    ModeSettings s;
    ApplyModeText(text, s);
    EXPECT_EQ(ScanSampleCount(s), c.samples);
  }
}

// The log rounds a centre to the tenth before it cuts the tenths, so a
// record's line may name the next second (carried as far as the year); a
// line of the record's own second is taken first.
TEST(ExportLogLines, ARecordsLineIsOfItsSecondOrTheNextOne) {
  const std::string log =
      "2026 12 21  10 03 17  045.3  2 1  UVx26DEC.FPN 00001\r\n"
      "2026 12 21  11 00 00  040.1  2 1  UVx26DEC.FPN 00002\r\n"
      "2026 12 22  00 00 00  110.0  2 1  UVx26DEC.FPN 00003\r\n"
      "2027 01 01  00 00 00  110.0  2 1  UVx26DEC.FPN 00004\r\n"
      "2026 12 21  12 30 08  030.0  2 1  UVx26DEC.FPN 00005\r\n"
      "2026 12 21  12 30 09  030.0  2 1  UVx26DEC.FPN 00006\r\n";
  const std::vector<RunLogLine> lines = FiledRunLines(log);
  struct Case {
    RunCentre centre;  // year, day of the year, hour, minute, second
    int record;        // 0: none
  };
  const Case cases[] = {
      {{2026, 355, 10, 3, 17}, 1},  {{2026, 355, 10, 3, 16}, 1},  {{2026, 355, 10, 59, 59}, 2},
      {{2026, 355, 23, 59, 59}, 3}, {{2026, 365, 23, 59, 59}, 4}, {{2026, 355, 12, 30, 8}, 5},
      {{2026, 355, 10, 3, 15}, 0},  {{2026, 355, 10, 3, 18}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(LogTimeText(c.centre));
    const RunLogLine* line = LogLineOfCentre(lines, c.centre);
    if (c.record == 0) {
      EXPECT_EQ(line, nullptr);
    } else {
      ASSERT_NE(line, nullptr);
      EXPECT_EQ(line->recordNumber, c.record);
    }
  }
}

std::string TextAttribute(int ncid, int var, const char* name) {
  size_t length = 0;
  if (nc_inq_attlen(ncid, var, name, &length) != NC_NOERR) return "(none)";
  std::string text(length, '\0');
  nc_get_att_text(ncid, var, name, text.data());
  return text;
}

TEST_F(ExportTest, NetcdfHoldsTheRecordsWithTheirCoordinatesAndUnits) {
  std::vector<DataFileRecords> files{ReadDataFile(MonthPath(), kN)};
  const std::vector<RunLogLine> log = FiledRunLines(station_->dir_.Read("UVx26DEC.LOG"));
  const std::vector<ExportRun> runs = ExportRuns(files, &log);
  ASSERT_EQ(runs.size(), Records());
  TempDir out;
  const std::string path = (out / "runs.nc").string();
  std::string error;
  ASSERT_TRUE(WriteNetcdf(path, runs, error)) << error;

  int ncid = 0;
  ASSERT_EQ(nc_open(path.c_str(), NC_NOWRITE, &ncid), NC_NOERR);
  int runDim = 0, sampleDim = 0;
  size_t nRuns = 0, nSamples = 0;
  ASSERT_EQ(nc_inq_dimid(ncid, "run", &runDim), NC_NOERR);
  ASSERT_EQ(nc_inq_dimid(ncid, "sample", &sampleDim), NC_NOERR);
  nc_inq_dimlen(ncid, runDim, &nRuns);
  nc_inq_dimlen(ncid, sampleDim, &nSamples);
  EXPECT_EQ(nRuns, Records());
  EXPECT_EQ(nSamples, static_cast<size_t>(kN));
  EXPECT_EQ(TextAttribute(ncid, NC_GLOBAL, "Conventions"), "CF-1.8");
  double latitude = 0;
  nc_get_att_double(ncid, NC_GLOBAL, "site_latitude", &latitude);
  EXPECT_EQ(latitude, static_cast<double>(files[0].records[0](kN + 6, 1)));

  auto var = [&](const char* name) {
    int id = -1;
    EXPECT_EQ(nc_inq_varid(ncid, name, &id), NC_NOERR) << name;
    return id;
  };
  EXPECT_EQ(TextAttribute(ncid, var("time"), "units"), "seconds since 1970-01-01 00:00:00");
  EXPECT_EQ(TextAttribute(ncid, var("time"), "calendar"), "standard");
  EXPECT_EQ(TextAttribute(ncid, var("wavelength"), "units"), "nm");
  EXPECT_EQ(TextAttribute(ncid, var("forward"), "units"), "V");
  EXPECT_EQ(TextAttribute(ncid, var("reference_diode"), "units"), "mV");
  EXPECT_EQ(TextAttribute(ncid, var("first_dark_mean_1"), "units"), "V");

  // Record 2's centre, 10:mm:ss local on 21 December 2026, 12 hours ahead of GMT.
  const RunRecord& r = files[0].records[1];
  const size_t k = 1;
  double time = 0;
  nc_get_var1_double(ncid, var("time"), &k, &time);
  // 2026-12-21 is day 20808 since 1970-01-01.
  EXPECT_EQ(time,
            20808.0 * 86400 + (r(kN + 3, 1) - 12) * 3600.0 + r(kN + 4, 1) * 60.0 + r(kN + 5, 1));
  std::vector<double> wavelength(nSamples);
  nc_get_var_double(ncid, var("wavelength"), wavelength.data());
  EXPECT_NEAR(wavelength[0], 285.0, 1e-9);
  EXPECT_NEAR(wavelength[824], 449.8, 1e-3);
  for (const auto& [name, col] :
       {std::pair{"forward", 1}, {"reverse", 2}, {"reference_diode", 3}}) {
    for (const int i : {1, 400, kN}) {
      const size_t at[2] = {1, static_cast<size_t>(i - 1)};
      float value = 0;
      nc_get_var1_float(ncid, var(name), at, &value);
      EXPECT_EQ(value, r(i, col)) << name << " sample " << i;
    }
  }
  float sza = 0;
  nc_get_var1_float(ncid, var("solar_zenith_angle"), &k, &sza);
  EXPECT_EQ(sza, r(kN + 8, 1));
  int flags = -1;
  nc_get_var1_int(ncid, var("qc_flags"), &k, &flags);
  EXPECT_EQ(flags, runs[1].qc.flags);
  nc_close(ncid);
}

// A clear morning at the station settings: the runs at a low sun have far
// less of the short UV against the longer, and every run is clean.
TEST(ExportOfAMorning, TheCutOffMovesWithTheZenithAngleAndEveryRunIsClean) {
  StationRun station;
  station.Start("PTime=9\r\n", "SZA+Midday", {2026, 12, 21, 6, 0, 0});
  station.sim_->Run(5 * 3600.0);
  const DataFileRecords file = ReadDataFile((station.dir_ / "UVx26DEC.FPN").string(), kN);
  ASSERT_TRUE(file.error.empty()) << file.error;
  ASSERT_GE(file.records.size(), 4u);
  struct Seen {
    float zenith;
    double ratio;
  };
  std::vector<Seen> seen;
  for (const RunRecord& record : file.records) {
    const RecordPlot plot = PlotOf(record);
    auto at = [&](double nm) {
      const auto i = static_cast<size_t>(
          std::lround((nm - plot.wavelength.front()) / (plot.wavelength[1] - plot.wavelength[0])));
      return static_cast<double>(plot.forward[i]) - plot.firstDarkMean;
    };
    seen.push_back({HeaderCell(record, header_row::kZenithAngle, 1), at(305) / at(340)});
    EXPECT_TRUE(QualityOf(record).Passes()) << "flags " << QualityOf(record).flags;
  }
  const Seen& low = seen.front();  // the first run of the morning, the sun lowest
  const Seen& high = seen.back();
  ASSERT_GT(low.zenith, high.zenith + 20);
  EXPECT_LT(low.ratio * 3, high.ratio) << low.zenith << " against " << high.zenith;
}

// Light lost on the diffuser during the forward scan (a cloud, snow): the
// run is filed, as the program has no check for it, and its flags tell.
TEST(ExportOfAMorning, ARunWhoseLightWentDuringTheForwardScanIsFlagged) {
  StationRun station;
  station.Start("PTime=9\r\n", "Immed");
  // The start-up takes some 43 s and the reverse scan ends about 175 s into
  // the run: 250 s in, the forward scan is under way.
  station.sim_->station().At(
      250, [&](ScriptedOperator&) { station.sim_->box()->SetLight(SimulatedBox::Light::Dark); });
  station.sim_->Run(600);
  const DataFileRecords file = ReadDataFile((station.dir_ / "UVx26DEC.FPN").string(), kN);
  ASSERT_EQ(file.records.size(), 1u) << file.error;
  const RunQc qc = QualityOf(file.records[0]);
  EXPECT_FALSE(qc.Passes());
  EXPECT_NE(qc.flags & kQcForwardReverseDisagree, 0) << "ratio " << qc.forwardReverseRatio;
}

}  // namespace
}  // namespace uv
