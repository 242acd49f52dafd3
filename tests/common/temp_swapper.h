#pragma once
// Another user at a folder every user may write without the sticky bit: at
// every new name a saver makes there that starts with the prefix given (the
// saver's temporaries), he moves the file aside ("aside-N") and puts a file
// of his own at its name. Run as a child process under that user's ids,
// driven by inotify, so it answers each name as soon as the kernel tells it.
#include <sys/types.h>

#include <string>

class QvTempSwapper {
 public:
  // What his own files hold.
  static constexpr const char* kPlanted = "planted by another user\n";

  ~QvTempSwapper() { Stop(); }
  // True once the child watches folder.
  bool Start(const std::string& folder, const std::string& prefix, uid_t uid, gid_t gid);
  // Ends the child; the number of files it moved aside.
  int Stop();

 private:
  pid_t m_pid = -1;
  int m_stop = -1;    // closed to end the child
  int m_result = -1;  // the child's count, then end of file
  int m_swaps = 0;
};
