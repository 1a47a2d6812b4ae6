// The application object of a program that draws charts only into files or
// bytes (uvexport's --png, uvsim's status page): the widgets' application on
// the offscreen platform when it draws, Qt's core application otherwise, so
// a program that draws nothing needs no platform at all.
#pragma once

#include <QCoreApplication>
#include <memory>

namespace uv {

std::unique_ptr<QCoreApplication> MakeChartApplication(int& argc, char** argv, bool draws);

}  // namespace uv
