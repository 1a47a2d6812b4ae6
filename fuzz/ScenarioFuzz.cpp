// Feeds arbitrary bytes to the scenario parser as a scenario file, then checks
// what must hold for any input: errors name a line of the text, sizes stay in
// their bounds, and every step accepted reads back as itself from its
// canonical line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sim/Scenario.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

size_t CountLines(std::string_view text) {
  size_t lines = 0;
  for (size_t start = 0; start < text.size(); ++lines) {
    const size_t lf = text.find('\n', start);
    start = lf == std::string_view::npos ? text.size() : lf + 1;
  }
  return lines;
}

// "scenario line N: why" with N a line of the text, or "scenario: why".
bool NamesALine(const std::string& error, size_t lines) {
  constexpr std::string_view kLine = "scenario line ";
  if (error.rfind("scenario: ", 0) == 0) return error.size() > 10;
  if (error.rfind(kLine, 0) != 0) return false;
  size_t i = kLine.size();
  size_t n = 0;
  for (; i < error.size() && error[i] >= '0' && error[i] <= '9' && n <= lines; ++i) {
    n = n * 10 + static_cast<size_t>(error[i] - '0');
  }
  return n >= 1 && n <= lines && error.compare(i, 2, ": ") == 0 && error.size() > i + 2;
}

bool IsOperatorAction(uv::ScenarioAction a) {
  using A = uv::ScenarioAction;
  return a == A::Click || a == A::DoubleClick || a == A::Type || a == A::SetText || a == A::Close;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const uv::ScenarioParse parsed = uv::ParseScenario(text);

  const size_t lines = CountLines(text);
  Check(parsed.errors.size() <= uv::kScenarioMaxErrors + 1);
  for (const std::string& error : parsed.errors) Check(NamesALine(error, lines));

  const auto& steps = parsed.scenario.steps;
  Check(steps.size() <= uv::kScenarioMaxSteps);
  int lastLine = 0;
  std::string canonical;
  for (const uv::ScenarioStep& step : steps) {
    Check(step.line > lastLine && static_cast<size_t>(step.line) <= lines);
    lastLine = step.line;
    Check(!step.atNs || (*step.atNs >= 0 && *step.atNs <= uv::kScenarioMaxNs));
    Check(step.afterNs >= 0 && step.afterNs <= uv::kScenarioMaxNs);
    Check(step.afterNs == 0 || step.when.has_value());
    Check(!IsOperatorAction(step.action) || step.atNs || step.when);

    const std::string line = uv::ScenarioLine(step);
    Check(line.find('\n') == std::string::npos && line.find('\r') == std::string::npos);
    const uv::ScenarioParse again = uv::ParseScenario(line);
    Check(again.ok() && again.scenario.steps.size() == 1);
    uv::ScenarioStep back = again.scenario.steps[0];
    back.line = step.line;
    Check(back == step);
    canonical += line + "\n";
  }
  // The canonical text of a whole scenario reads back step for step (when it
  // is not larger than a scenario may be: escapes and absolute times can make
  // it longer than the input).
  if (canonical.size() <= uv::kScenarioMaxBytes) {
    const uv::ScenarioParse whole = uv::ParseScenario(canonical);
    Check(whole.ok() && whole.scenario.steps.size() == steps.size());
  }
  return 0;
}
