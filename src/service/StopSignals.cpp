#include "service/StopSignals.h"

#include <pthread.h>

#include <csignal>
#include <cstdlib>

namespace uv {
namespace {

// SIGINT, SIGTERM, and SIGUSR2 by which the destructor wakes the thread.
sigset_t Signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGUSR2);
  return set;
}

}  // namespace

StopSignals::StopSignals() {
  const sigset_t set = Signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  thread_ = std::thread([this] { Take(); });
}

StopSignals::~StopSignals() {
  closing_ = true;
  pthread_kill(thread_.native_handle(), SIGUSR2);
  thread_.join();
}

void StopSignals::OnStop(std::function<void(int)> handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
}

void StopSignals::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  arrived_.wait(lock, [this] { return requested_.load(); });
}

void StopSignals::Take() {
  const sigset_t set = Signals();
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    if (signal == SIGUSR2) {
      if (closing_) return;
      continue;
    }
    // A second request while the first is still being served: the program
    // does not end by itself, so it ends here.
    if (requested_.load()) std::_Exit(128 + signal);
    {
      // The handler runs under the lock, so once OnStop has replaced it the
      // old one can no longer be running on what its owner takes down.
      std::lock_guard<std::mutex> lock(mutex_);
      requested_ = true;
      signal_ = signal;
      if (handler_) handler_(signal);
    }
    arrived_.notify_all();
  }
}

}  // namespace uv
