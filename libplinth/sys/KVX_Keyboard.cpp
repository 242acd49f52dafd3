/*
 * Switches the terminal to unechoed single-key input and turns SIGINT into a flag plus a readable
 * pipe for the length of a wait. The first live object saves the terminal settings and signal
 * handlers, and the last one to end puts them back; g_depth counts them under g_lock. The signal
 * handlers take no lock and work through sig_atomic_t flags, the pipe and the saved settings.
 */
#include "libplinth/sys/KVX_Keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex g_lock;
int g_depth = 0;
struct termios g_saved;
volatile sig_atomic_t g_termSaved = 0;
volatile sig_atomic_t g_keyMode = 0;
volatile sig_atomic_t g_interrupted = 0;
struct sigaction g_oldInt;
struct sigaction g_oldTerm;
bool g_atExitSet = false;

// Async-signal-safe: tcsetattr only.
void RestoreTerminal() {
  if (g_termSaved) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
}

// Written by the handler, so a wait hears SIGINT as an event.
int g_wake[2] = {-1, -1};

void OnInterrupt(int) {
  g_interrupted = 1;
  if (g_wake[1] >= 0) {
    // write may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const char byte = 1;
    (void)!write(g_wake[1], &byte, 1);
    errno = saved;
  }
}

void DrainWake() {
  char drain[64];
  if (g_wake[0] >= 0)
    while (read(g_wake[0], drain, sizeof(drain)) > 0) {
    }
}

// A terminated wait must not leave the user's terminal without echo.
void OnTerminate(int sig) {
  RestoreTerminal();
  signal(sig, SIG_DFL);
  // The signal stays blocked while its handler runs, so the default action ends the process once
  // this returns.
  raise(sig);
}

// A stop first; a second SIGTERM ends the process as OnTerminate does.
void OnTerminateAsStop(int sig) {
  if (g_interrupted) {
    OnTerminate(sig);
    return;
  }
  OnInterrupt(sig);
}

void AtExit() {
  // Once the last object has ended, settings changed since then are left alone.
  if (g_keyMode) RestoreTerminal();
}

}  // namespace

KVX_Keyboard::KVX_Keyboard() {
  std::lock_guard<std::mutex> lock(g_lock);
  // A nested object shares the mode already set and keeps a pending interrupt, so the inner wait
  // sees it too.
  if (g_depth++ > 0) {
    m_active = g_keyMode ? 1 : 0;
    return;
  }
  g_interrupted = 0;
  if (g_wake[0] < 0 && pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
  DrainWake();
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &g_oldInt);
  action.sa_handler = OnTerminate;
  sigaction(SIGTERM, &action, &g_oldTerm);

  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_saved) != 0) return;
  g_termSaved = 1;
  if (!g_atExitSet) {
    atexit(AtExit);
    g_atExitSet = true;
  }
  struct termios keys = g_saved;
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  // With both at 0 a read returns at once, even without a key.
  keys.c_cc[VMIN] = 0;
  keys.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) != 0) return;
  g_keyMode = 1;
  m_active = 1;
}

KVX_Keyboard::~KVX_Keyboard() {
  std::lock_guard<std::mutex> lock(g_lock);
  if (--g_depth > 0) return;
  if (g_keyMode) {
    RestoreTerminal();
    g_keyMode = 0;
  }
  sigaction(SIGTERM, &g_oldTerm, nullptr);
  sigaction(SIGINT, &g_oldInt, nullptr);
}

void KVX_Keyboard::StopOnTerminate() {
  std::lock_guard<std::mutex> lock(g_lock);
  struct sigaction action = {};
  action.sa_handler = OnTerminateAsStop;
  sigemptyset(&action.sa_mask);
  // The previous handler is not asked for, so g_oldTerm still holds the one from before the wait.
  sigaction(SIGTERM, &action, nullptr);
}

int KVX_Keyboard::IsInterrupted() { return g_interrupted ? 1 : 0; }

// Flag and pipe are cleared together; a leftover byte would wake the next poll.
void KVX_Keyboard::ClearInterrupt() {
  g_interrupted = 0;
  DrainWake();
}

int KVX_Keyboard::GetInterruptFd() { return g_wake[0]; }

int KVX_KbHit() {
  if (!g_keyMode) return 0;
  struct pollfd input = {STDIN_FILENO, POLLIN, 0};
  return (poll(&input, 1, 0) == 1 && (input.revents & POLLIN)) ? 1 : 0;
}

int KVX_GetChar() {
  if (!KVX_KbHit()) return -1;
  unsigned char key = 0;
  return read(STDIN_FILENO, &key, 1) == 1 ? key : -1;
}
