// The signals that interrupt a run on POSIX systems.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>

#include "platform/file_system.h"
#include "platform/platform.h"

namespace {

const int INTERRUPTIONS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int INTERRUPTION_COUNT = sizeof INTERRUPTIONS / sizeof INTERRUPTIONS[0];
volatile std::sig_atomic_t g_iInterruption = 0;
// Which of them the run catches: one ignored from the start (nohup) stays ignored.
volatile std::sig_atomic_t g_abCaught[INTERRUPTION_COUNT] = {};

extern "C" void OnInterruption(int iSignal) {
  if (g_iInterruption == 0) g_iInterruption = iSignal;
  // The next one ends the process at once: every move is a single rename.
  for (int i = 0; i < INTERRUPTION_COUNT; ++i) {
    if (g_abCaught[i]) signal(INTERRUPTIONS[i], SIG_DFL);
  }
}

}  // namespace

void KeepInterruptionsFromThisThread() {
  sigset_t set;
  sigemptyset(&set);
  for (int iSignal : INTERRUPTIONS) sigaddset(&set, iSignal);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void CatchInterruptions() {
  struct sigaction sa = {};
  sa.sa_handler = OnInterruption;
  sigemptyset(&sa.sa_mask);
  for (int iSignal : INTERRUPTIONS) sigaddset(&sa.sa_mask, iSignal);
  // Calls under way go on: the console and the files see no interrupted call.
  sa.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int i = 0; i < INTERRUPTION_COUNT; ++i) {
    struct sigaction before;
    if (sigaction(INTERRUPTIONS[i], nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;  // nohup, say
    g_abCaught[i] = sigaction(INTERRUPTIONS[i], &sa, nullptr) == 0;
  }
}

bool Interrupted() { return g_iInterruption != 0; }

void EndAsInterrupted() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  int iSignal = g_iInterruption != 0 ? static_cast<int>(g_iInterruption) : SIGINT;
  signal(iSignal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, iSignal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(iSignal);
  _exit(128 + iSignal);
}
