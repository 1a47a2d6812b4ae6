// The chart of a run's spectra and the "Last run" window that draws it live:
// the View menu beside File opens the window, the samples the program reports
// become the series' points (the darks' samples do not), the volts axis is
// logarithmic with non-positive values on its floor, the PNG is written at
// its size, and a whole run on the simulated box fills both scans.
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QImageReader>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QMenu>
#include <QMenuBar>
#include <QString>
#include <cmath>
#include <string>
#include <vector>

#include "console/ConsoleEvents.h"
#include "console/ConsoleModel.h"
#include "console/qt/ConsoleWindow.h"
#include "console/qt/EventBoundary.h"
#include "console/qt/LastRunWindow.h"
#include "console/qt/ScanChart.h"
#include "e2e/StationRun.h"
#include "support/TempDir.h"

namespace uv {
namespace {

std::vector<QPointF> PointsOf(const QLineSeries* series) {
  const QList<QPointF> points = series->points();
  return {points.begin(), points.end()};
}

TEST(LastRunWindow, TheViewMenuBesideFileOpensIt) {
  ConsoleModel model;
  IgnoredConsoleEvents events;
  EventBoundary boundary;
  ConsoleWindow window(model, events, boundary, ConsoleWindow::Options{false, false});
  LastRunWindow lastRun(&window);
  AddViewMenu(window, lastRun);

  QStringList titles;
  for (QAction* a : window.menuBar()->actions()) titles << a->text();
  EXPECT_EQ(titles, (QStringList{QStringLiteral("&File"), QStringLiteral("&View")}));
  auto* open = window.findChild<QAction*>(QStringLiteral("ViewLastRun"));
  ASSERT_NE(open, nullptr);
  EXPECT_FALSE(lastRun.isVisible());
  open->trigger();
  EXPECT_TRUE(lastRun.isVisible());
  EXPECT_EQ(lastRun.windowTitle(), QStringLiteral("Last run"));
}

TEST(LastRunWindow, DrawsTheScansSamplesAsTheyComeOnALogAxis) {
  LastRunWindow w;
  w.show();
  RunWatcher& watcher = w.Collector();
  const ScanChart& chart = w.Chart();

  watcher.RunStarted(4);
  // The first dark's samples come before any scan: not a spectrum.
  watcher.SampleMeasured(1, 1, 350.0f, 0.002);
  watcher.DarkMeasured(1, 0.002);
  EXPECT_TRUE(chart.Forward()->points().isEmpty());

  // The reverse scan runs down; the one sample beyond the scan is dropped,
  // and zero and negative volts are drawn on the floor.
  watcher.ScanStarted(-1, "2026 12 21  10 02 03.4");
  watcher.SampleMeasured(-1, 5, 292.0f, 9.0);
  watcher.SampleMeasured(-1, 4, 291.5f, 0.5);
  watcher.SampleMeasured(-1, 3, 291.0f, 0.0);
  watcher.SampleMeasured(1, 2, 290.5f, 7.0);  // not the scan in progress
  watcher.SampleMeasured(-1, 2, 290.5f, -0.1);
  const double floor = ScanChart::kLogFloorVolts;
  EXPECT_EQ(PointsOf(chart.Reverse()),
            (std::vector<QPointF>{{290.5, floor}, {291.0, floor}, {291.5, 0.5}}));
  EXPECT_TRUE(chart.Forward()->points().isEmpty());
  EXPECT_EQ(chart.chart()->title(), QStringLiteral("Run at 2026 12 21  10 02 03.4"));

  // The complete scan fills in the sample the panel never showed.
  watcher.ScanMeasured(-1, 290.0f, 0.5f, {0.25, -0.1, 0.0, 0.5});
  EXPECT_EQ(chart.Reverse()->count(), 4);
  EXPECT_EQ(chart.Reverse()->at(0), QPointF(290.0, 0.25));

  watcher.ScanStarted(1, "2026 12 21  10 03 00.0");
  watcher.SampleMeasured(1, 1, 290.0f, 0.125);
  EXPECT_EQ(PointsOf(chart.Forward()), (std::vector<QPointF>{{290.0, 0.125}}));
  EXPECT_EQ(chart.chart()->title(), QStringLiteral("Run at 2026 12 21  10 02 03.4"));
  watcher.DarkMeasured(2, 0.003);
  EXPECT_EQ(PointsOf(chart.FirstDark()), (std::vector<QPointF>{{290.0, 0.002}, {291.5, 0.002}}));
  EXPECT_EQ(chart.SecondDark()->at(0).y(), 0.003);

  // Every series is drawn against the log axis, whose range holds them all.
  QLogValueAxis* y = chart.VoltsAxis();
  EXPECT_EQ(y->base(), 10.0);
  for (QLineSeries* s : {chart.Forward(), chart.Reverse(), chart.FirstDark()})
    EXPECT_TRUE(s->attachedAxes().contains(y));
  EXPECT_LE(y->min(), floor);
  EXPECT_GE(y->max(), 0.5);

  // The next run starts empty.
  watcher.RunStarted(4);
  EXPECT_TRUE(chart.Reverse()->points().isEmpty());
  EXPECT_TRUE(chart.FirstDark()->points().isEmpty());
}

TEST(ScanChartPng, IsWrittenAtItsSizeOrSaysWhyNot) {
  testing::TempDir dir;
  RunScans spectra;
  ResetRunScans(spectra, "Run at 2026 12 21  10 02 03.4", 3);
  for (int i = 1; i <= 3; ++i) {
    AddRunSample(spectra, 1, i, 290.0 + i, 0.1 * i);
    AddRunSample(spectra, -1, i, 290.0 + i, 0.2 * i);
  }
  const std::string path = (dir / "run.png").string();
  std::string error;
  ASSERT_TRUE(WriteScanChartPng(spectra, path, error, 1000, 600)) << error;
  QImageReader reader(QString::fromStdString(path));
  EXPECT_EQ(reader.format(), QByteArray("png"));
  const QImage image = reader.read();
  EXPECT_EQ(image.size(), QSize(1000, 600));

  EXPECT_FALSE(WriteScanChartPng(spectra, (dir / "no-such-dir/run.png").string(), error));
  EXPECT_NE(error.find("no-such-dir/run.png"), std::string::npos) << error;
}

// The real program on the simulated box, the window watching it: both scans
// end up whole in the chart, as the data file has them.
TEST(LastRunWindow, AWholeRunFillsBothScans) {
  testing::StationRun t;
  t.Start("PTime=9\r\n");
  LastRunWindow w;
  w.show();
  t.sim_->program().runWatcher = &w.Collector();
  ASSERT_EQ(t.sim_->Run(600), "time");
  ASSERT_EQ(t.sim_->program().scheduler.Shared.LastResultCode, 0);

  const int n = t.sim_->program().settings.SpectSize;
  const ScanChart& chart = w.Chart();
  ASSERT_EQ(chart.Forward()->count(), n);
  ASSERT_EQ(chart.Reverse()->count(), n);
  EXPECT_EQ(chart.FirstDark()->count(), 2);
  EXPECT_EQ(chart.SecondDark()->count(), 2);
  EXPECT_EQ(chart.chart()->title().left(7), QStringLiteral("Run at "));
  const std::string month = t.dir_.Read("UVx26DEC.FPN");
  for (int i = 1; i <= n; i += 100) {
    const auto k = static_cast<qsizetype>(i - 1);
    for (const auto& [series, column] : {std::pair{chart.Forward(), 1}, {chart.Reverse(), 2}}) {
      const double filed = testing::Cell(month, n + 50, 1, i, column);
      EXPECT_NEAR(series->at(k).y(), std::max(filed, ScanChart::kLogFloorVolts), 1e-6)
          << "sample " << i << " column " << column;
    }
  }
}

}  // namespace
}  // namespace uv
