// Feeds arbitrary bytes to the Mode file reader as the contents of Mode.Dat:
// builds the Mode text, looks every key up and converts the values, then
// checks what must hold for any input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/ModeFile.h"
#include "config/ModeSettings.h"

namespace {

// The text is a run of CR-free lines, each followed by CR LF.
bool WellFormed(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) return false;
  }
  return text.empty() || (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0);
}

// A looked-up value has lost its blanks, ends before any comment and never
// spans a line end.
bool CleanValue(const std::string& value) {
  return !value.empty() && value.find_first_of(" '\r") == std::string::npos;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  std::string text = uv::ModeTextFromBytes(bytes);
  Check(WellFormed(text));
  Check(text.size() >= bytes.size());

  uv::ModeSettings settings;
  uv::ApplyModeText(text, settings);
  Check(WellFormed(text));
  Check(CleanValue(settings.Identity));
  Check(CleanValue(settings.RunOption));
  Check(CleanValue(settings.SourceOption));
  return 0;
}
