#pragma once
// The client's reporter of the reports database: stores a report (mode 16)
// and loads one (mode 8) as KVX_SizeReporter does, but what waits on the
// database runs on a thread of its own that owns everything it touches (the
// manager, held shared, and copies of what it writes or a file of its own
// it reads into). A stop while the database does not answer gives that
// thread up (its gate closed: nothing commits after) and ends the
// reporter's own thread at once, so closing a progress window over it never
// waits on the database. The manager is the given-up thread's from then on.
#include <functional>
#include <memory>

#include "libqvcore/export/KVX_SizeReporter.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVX_SizeConfigUser;

class QVG_EXPORT KVX_DatabaseReporter : public KVX_SizeReporter {
 public:
  // manager: the connected manager the operations work on (StartProcess is
  // given manager.get()).
  KVX_DatabaseReporter(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options,
                       std::shared_ptr<KVX_SqlManager> manager);
  ~KVX_DatabaseReporter() override;

 protected:
  int DoProcess() override;

 private:
  int StoreReport();
  int LoadReport();
  // Runs job on a thread of its own and waits for it or for the stop;
  // 1 when job ran to its end, 0 (status text said) when it was given up,
  // -1 (said) when no thread could be had (job never runs). tick (when
  // given) runs on this thread at each look at the job (about every 100 ms).
  int WaitOnDatabase(std::function<void(KVX_SqlManager&)> job, const std::function<void()>& tick = {});

  std::shared_ptr<KVX_SqlManager> m_database;
};
