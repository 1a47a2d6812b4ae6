// A program's status served over HTTP (--status ADDR:PORT): each snapshot the
// status keeper takes becomes status.json, the metrics and the status page,
// whose picture is the chart of the last run, drawn again only when a run
// has ended. Needs a QApplication for the chart (the offscreen platform will
// do).
#pragma once

#include <cstdint>
#include <string>

#include "run/RunScans.h"
#include "service/StatusServer.h"
#include "status/StatusSnapshot.h"

namespace uv {

struct StatusServiceOptions {
  // "8080", "0.0.0.0:8080", "[::1]:8080": see ParseListenAddress.
  std::string listen;
  // A file whose first line is the bearer token every request must carry.
  std::string tokenFile;
};

class StatusService {
 public:
  // Listens as asked. False with the reason in error. A warning (else "")
  // when the status is open to the network without a token.
  bool Start(const StatusServiceOptions& options, std::string& error, std::string& warning);
  // "http://127.0.0.1:8080/"
  std::string Url() const;

  // Serves this snapshot from now on; scans are the spectra of the run in
  // progress or of the last one.
  void Publish(const StatusSnapshot& s, const std::string& json, const RunScans& scans);

 private:
  StatusServer server_;
  std::string address_;
  std::string png_;
  bool drawn_ = false;
  // The run table's newest line the picture was drawn for.
  std::string drawnFor_;
};

}  // namespace uv
