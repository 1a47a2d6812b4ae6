#include "console/qt/ChartApplication.h"

#include <QApplication>

namespace uv {

std::unique_ptr<QCoreApplication> MakeChartApplication(int& argc, char** argv, bool draws) {
  if (!draws) return std::make_unique<QCoreApplication>(argc, argv);
  // Nothing is shown: the offscreen platform draws as well as any.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  return std::make_unique<QApplication>(argc, argv);
}

}  // namespace uv
