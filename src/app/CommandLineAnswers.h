// What each program does once Qt's parser has read its command line: a
// command line that was refused is said in one line with the usage after
// it (status 2), --help and --version are answered (status 0); otherwise the
// program goes on.
#pragma once

#include <QCommandLineParser>
#include <iostream>
#include <optional>
#include <string>

#include "console/ConsoleModel.h"

namespace uv {

inline std::optional<int> AnswerCommandLine(const char* program, const QCommandLineParser& parser,
                                            bool parsed, const std::string& error) {
  if (!parsed) {
    std::cerr << program << ": " << error << "\n" << parser.helpText().toStdString();
    return 2;
  }
  if (parser.isSet("help")) {
    std::cout << parser.helpText().toStdString();
    return 0;
  }
  if (parser.isSet("version")) {
    std::cout << program << " " << kProgramVersion << "\n";
    return 0;
  }
  return std::nullopt;
}

}  // namespace uv
