#pragma once
// One database step of a window (a connect, a query, a row loop) on a
// thread of its own under a wait window that names what it waits for and
// its bound. The window's event loop goes on meanwhile. A connect is given
// up at its bound whatever the driver does. Closing the wait gives the step
// up at once: its gate is closed (nothing commits after) and
// the window says "Operation Canceled"; the thread finishes alone, at the
// driver's own time, owning everything it touches: the manager (held
// shared) and what the step captures (rows are copied out of the widgets
// before the step starts; a step never touches a widget). A step that ends
// leaves its outcome to the caller, who shows it as before.
//
// A manager whose step was given up belongs to that step's thread from
// then on: the caller drops it and never calls it again.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "libtrestleui/KVX_GuiExport.h"

class KVX_SqlManager;
class QWidget;

class QVG_EXPORT KVX_DatabaseWait {
 public:
  // What a step sees on its thread.
  class Step {
   public:
    virtual ~Step() = default;
    // 1 once the window gave the step up: a loop ends at its next row.
    virtual int IsGivenUp() const = 0;
    // Before a commit: 1 when the step may commit (the window can no longer
    // give it up unseen), 0 when it was given up (nothing is committed).
    virtual int TakeCommit() = 0;
    // The wait window's progress bar, 0 to 100.
    virtual void SetProgress(uint32_t percent) = 0;
  };
  using Work = std::function<int(KVX_SqlManager& manager, Step& step)>;

  // How long the step may sit in the driver: a connect ends at the login
  // bound; a statement at the database's statement bound, which a host that
  // no longer answers never applies (closing the wait is the way out then).
  enum Bound { kConnect, kStatement };
  // What a window says when it was closed after its step's commit had gone
  // to the database: whether the database took it is the database's to say.
  static constexpr const char* kCanceledWhileCommitting =
      "Operation Canceled while the database was committing it; what was sent may have been stored.";
  // The words for a step given up through gate: kCanceledWhileCommitting
  // when its commit had gone, "Operation Canceled" otherwise.
  static const char* GiveUp(std::atomic<int>* gate);
  enum Outcome { kEnded, kGivenUp, kNotStarted };

  // Runs work with manager on a thread of its own under the wait window of
  // parent; what names the wait ("Connecting to ..."), the bound is added.
  // kEnded: work returned (its value in *result, may be null). kGivenUp:
  // the user closed the wait (said). kNotStarted: no thread (said).
  static Outcome Run(QWidget* parent, const std::shared_ptr<KVX_SqlManager>& manager, const std::string& what,
                     Bound bound, Work work, int* result = nullptr);
  // Connects manager to source as a step of Run (bound kConnect), named
  // what. kEnded: *connected is 1, or 0 with the driver's words in *error.
  static Outcome Connect(QWidget* parent, const std::shared_ptr<KVX_SqlManager>& manager, const std::string& what,
                         const std::string& source, const std::string& user, const std::string& password,
                         int* connected, std::string* error);
  // The wait text Run shows for what and bound.
  static std::string WaitText(const std::string& what, Bound bound);
  // What Run says of a connect given up at its bound.
  static std::string OverdueText(const std::string& what);
};
