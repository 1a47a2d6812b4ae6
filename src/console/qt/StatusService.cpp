/*
 * Start reads the address and then the token file, and opens the server only when both succeed.
 * Publish hands the server all forms of a snapshot in one call, reusing the cached picture while
 * the newest report line stays the same.
 */
#include "console/qt/StatusService.h"

#include "console/qt/ScanChart.h"
#include "service/StatusPage.h"

namespace uv {

bool StatusService::Start(const StatusServiceOptions& options, std::string& error,
                          std::string& warning) {
  warning.clear();
  StatusServerOptions server;
  if (!ParseListenAddress(options.listen, server.address, server.port, error)) {
    error = "--status: " + error;
    return false;
  }
  if (!options.tokenFile.empty() && !ReadTokenFile(options.tokenFile, server.token, error)) {
    error = "--status-token-file: " + error;
    return false;
  }
  if (!server_.Start(server, error)) return false;
  address_ = server.address;
  // The server is already listening here, so the warning does not make the start fail.
  if (!IsLoopbackAddress(server.address) && server.token.empty()) {
    warning = "the status on " + server.address +
              " is open to the network without a token; give one with --status-token-file";
  }
  return true;
}

std::string StatusService::Url() const {
  const bool v6 = address_.find(':') != std::string::npos && address_.front() != '[';
  const std::string host = v6 ? "[" + address_ + "]" : address_;
  return "http://" + host + ":" + std::to_string(server_.Port()) + "/";
}

void StatusService::Publish(const StatusSnapshot& s, const std::string& json,
                            const RunScans& scans) {
  // The picture of a run that has ended; while none has, there is none.
  if (!drawn_ || s.lastReport != drawnFor_) {
    drawn_ = true;
    // Recorded before drawing, so a picture that came out empty is not tried again until the
    // report line changes.
    drawnFor_ = s.lastReport;
    png_ = s.lastReport.empty() || scans.Size() == 0 ? "" : ScanChartPng(scans, 800, 480);
  }
  server_.Publish(json, StatusMetrics(s), StatusPageHtml(s, png_));
}

}  // namespace uv
