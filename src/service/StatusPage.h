// The station's status page: one self-contained HTML page (inline style, no
// script, the last run's picture inline as a data: URI) that reloads itself
// every ten seconds. It shows what the console shows (status line, Start
// button, panels, the time and angle, analog and counter fields, run table,
// information box) and how the program fares (state, next and last run, run
// counts, settings report, last fatal message, last tick, mains).
//
// Elements a reader can look for: state, status-line, start-button,
// next-run, last-report, last-filed, last-run (the picture, or "No run yet"
// when there is none), run-counts, panels, time-angle, analog, counters,
// run-table, info, settings-report, last-fatal (only when there is one),
// last-tick, mains.
#pragma once

#include <string>
#include <string_view>

#include "status/StatusSnapshot.h"

namespace uv {

// The page; lastRunPng is the last run's picture as PNG bytes, empty when
// there is none.
std::string StatusPageHtml(const StatusSnapshot& s, std::string_view lastRunPng);

// The text with & < > " ' written as HTML character references.
std::string HtmlEscape(std::string_view text);

// Base64 with padding (RFC 4648), for the data: URI of the picture.
std::string Base64(std::string_view bytes);

}  // namespace uv
