#pragma once
// Keys of a console wait. While a KVX_Keyboard lives and stdin is a terminal,
// the terminal gives keys one at a time without echo (Ctrl-C still raises
// SIGINT); the terminal's own settings come back when the last one ends, on
// SIGTERM, and at exit. Without a terminal no key is ever pressed.
#include <cstdint>

constexpr int KVX_KEY_ESC = 27;

class KVX_Keyboard {
 public:
  KVX_Keyboard();
  ~KVX_Keyboard();
  KVX_Keyboard(const KVX_Keyboard&) = delete;
  KVX_Keyboard& operator=(const KVX_Keyboard&) = delete;

  // 1 when this wait reads keys (stdin is a terminal in key mode).
  int IsActive() const { return m_active; }
  // For this wait SIGTERM is a stop as SIGINT is (a wait that cleans up
  // after itself, a download's partial file); a second one ends the process.
  void StopOnTerminate();
  // 1 once SIGINT arrived during a wait; a wait takes it as a stop.
  static int IsInterrupted();
  static void ClearInterrupt();
  // A descriptor that is readable once SIGINT arrived during a wait, until
  // ClearInterrupt: a wait polls it beside what it waits for. -1 when none
  // could be made (IsInterrupted still tells).
  static int GetInterruptFd();

 private:
  int m_active = 0;
};

// 1 when a key is waiting; always 0 outside a KVX_Keyboard wait.
int KVX_KbHit();
// The next key (a byte), or -1 when none is waiting.
int KVX_GetChar();
