#include "tools/interrupt.h"

#include <signal.h>
#include <time.h>

namespace tarvelle::platform {
namespace {

volatile sig_atomic_t g_interrupted = 0;
struct sigaction g_old_int;
struct sigaction g_old_term;

void OnSignal(int) { g_interrupted = 1; }

}  // namespace

InterruptWatch::InterruptWatch() {
  g_interrupted = 0;
  struct sigaction sa = {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a sleep ends at once
  sigaction(SIGINT, &sa, &g_old_int);
  sigaction(SIGTERM, &sa, &g_old_term);
}

InterruptWatch::~InterruptWatch() {
  sigaction(SIGINT, &g_old_int, nullptr);
  sigaction(SIGTERM, &g_old_term, nullptr);
}

bool InterruptWatch::interrupted() const { return g_interrupted != 0; }

bool InterruptWatch::Wait(int milliseconds) const {
  if (milliseconds > 0 && !interrupted()) {
    struct timespec t = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    // A signal cuts the sleep short with EINTR.
    nanosleep(&t, nullptr);
  }
  return interrupted();
}

}  // namespace tarvelle::platform
