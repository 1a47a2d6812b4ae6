#include "console/qt/ScanChart.h"

#include <QBuffer>
#include <QByteArray>
#include <QChart>
#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QImage>
#include <QImageWriter>
#include <QLineSeries>
#include <QList>
#include <QLogValueAxis>
#include <QPainter>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace uv {
namespace {

double OnLogAxis(double volts) { return std::max(volts, ScanChart::kLogFloorVolts); }

// The measured samples of one scan, clamped to the floor.
QList<QPointF> Points(const std::vector<double>& wavelength, const std::vector<double>& volts) {
  QList<QPointF> points;
  const size_t n = std::min(wavelength.size(), volts.size());
  points.reserve(static_cast<qsizetype>(n));
  for (size_t i = 0; i < n; ++i) {
    if (std::isfinite(wavelength[i]) && std::isfinite(volts[i]))
      points.append(QPointF(wavelength[i], OnLogAxis(volts[i])));
  }
  return points;
}

// The range of the points' x or y, or none when there are no points.
struct Span {
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  void Add(double v) {
    low = std::min(low, v);
    high = std::max(high, v);
  }
  bool Empty() const { return low > high; }
};

QLineSeries* AddSeries(QChart& chart, const QString& name, const QColor& colour,
                       Qt::PenStyle style) {
  auto* series = new QLineSeries(&chart);
  series->setName(name);
  QPen pen(colour);
  pen.setWidthF(style == Qt::SolidLine ? 1.5 : 1.0);
  pen.setStyle(style);
  series->setPen(pen);
  chart.addSeries(series);
  return series;
}

}  // namespace

ScanChart::ScanChart(QWidget* parent) : QChartView(parent) {
  auto* chart = new QChart();
  setChart(chart);  // the view owns it
  setRenderHint(QPainter::Antialiasing);
  forward_ = AddSeries(*chart, tr("Forward"), QColor(0, 90, 200), Qt::SolidLine);
  reverse_ = AddSeries(*chart, tr("Reverse"), QColor(200, 60, 0), Qt::SolidLine);
  firstDark_ = AddSeries(*chart, tr("First dark"), QColor(90, 90, 90), Qt::DashLine);
  secondDark_ = AddSeries(*chart, tr("Second dark"), QColor(90, 90, 90), Qt::DotLine);

  x_ = new QValueAxis(chart);
  x_->setTitleText(tr("Wavelength (nm)"));
  x_->setLabelFormat(QStringLiteral("%.0f"));
  y_ = new QLogValueAxis(chart);
  y_->setTitleText(tr("Signal (V)"));
  y_->setBase(10.0);
  y_->setLabelFormat(QStringLiteral("%.0e"));
  chart->addAxis(x_, Qt::AlignBottom);
  chart->addAxis(y_, Qt::AlignLeft);
  for (QLineSeries* s : {forward_, reverse_, firstDark_, secondDark_}) {
    s->attachAxis(x_);
    s->attachAxis(y_);
  }
  Show(RunScans{});
}

void ScanChart::Show(const RunScans& spectra) {
  const QList<QPointF> forward = Points(spectra.wavelength, spectra.forward);
  const QList<QPointF> reverse = Points(spectra.wavelength, spectra.reverse);
  Span x, y;
  for (const QList<QPointF>* points : {&forward, &reverse}) {
    for (const QPointF& p : *points) {
      x.Add(p.x());
      y.Add(p.y());
    }
  }
  if (x.Empty()) {
    for (double w : spectra.wavelength) {
      if (std::isfinite(w)) x.Add(w);
    }
  }
  if (x.Empty() || x.low == x.high) {
    x.Add(x.Empty() ? 0.0 : x.low - 1.0);
    x.Add(x.low + 2.0);
  }
  auto darkLine = [&](QLineSeries* series, double level) {
    QList<QPointF> line;
    if (std::isfinite(level)) {
      line = {QPointF(x.low, OnLogAxis(level)), QPointF(x.high, OnLogAxis(level))};
      y.Add(OnLogAxis(level));
    }
    series->replace(line);
  };
  darkLine(firstDark_, spectra.firstDark);
  darkLine(secondDark_, spectra.secondDark);
  forward_->replace(forward);
  reverse_->replace(reverse);

  if (y.Empty()) {
    y.Add(1e-3);
    y.Add(10.0);
  }
  // Whole decades around the values, so the ends of the curves stay clear.
  x_->setRange(x.low, x.high);
  x_->applyNiceNumbers();
  y_->setRange(std::pow(10.0, std::floor(std::log10(y.low))),
               std::pow(10.0, std::floor(std::log10(y.high)) + 1.0));
  chart()->setTitle(QString::fromStdString(spectra.title));
}

namespace {

// The chart of the spectra drawn into an image of width x height pixels.
QImage ScanChartImage(const RunScans& spectra, int width, int height) {
  ScanChart view;
  view.resize(width, height);
  view.Show(spectra);
  // A hidden view hands its size to the chart only when it is shown: the
  // chart is sized and its scene drawn directly.
  view.chart()->resize(width, height);
  // The chart lays out its title, legend and axes on a posted request that
  // no event loop delivers here: send it now, for this chart alone.
  QCoreApplication::sendPostedEvents(view.chart(), QEvent::LayoutRequest);
  if (QGraphicsLayout* layout = view.chart()->layout()) layout->activate();
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    const QRectF all(0, 0, width, height);
    view.scene()->render(&painter, all, all);
  }
  return image;
}

}  // namespace

bool WriteScanChartPng(const RunScans& spectra, const std::string& path, std::string& error,
                       int width, int height) {
  QImageWriter writer(QString::fromStdString(path), "png");
  if (writer.write(ScanChartImage(spectra, width, height))) return true;
  error = "cannot write " + path + ": " + writer.errorString().toStdString();
  return false;
}

std::string ScanChartPng(const RunScans& spectra, int width, int height) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(ScanChartImage(spectra, width, height))) return "";
  return bytes.toStdString();
}

}  // namespace uv
