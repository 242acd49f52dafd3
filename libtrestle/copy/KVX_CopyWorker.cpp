/*
 * Runs one thread's share of a copy or move: it draws file tasks from a queue, claims a
 * destination for the file and passes both paths to the inherited CopyOne. That copier calls back
 * into the overrides below for parent folders, errors, progress and stopping, which go on to the
 * manager. The manager is not owned here and must outlive the worker.
 */
#include "libtrestle/copy/KVX_CopyWorker.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/rules/KVX_FileTask.h"
#include "libtrestle/copy/KVX_CopyManager.h"

KVX_CopyWorker::KVX_CopyWorker(KVX_CopyManager* manager, uint32_t id)
    : KVX_FileCopier(manager->GetCopyCommand()), m_manager(manager), m_id(id) {
  SetListing(manager->GetListing());
  SetDestRoot(manager->GetDestRoot());
}

KVX_CopyWorker::~KVX_CopyWorker() {
  Unlock("~KVX_CopyWorker");
  // ThreadFunc uses the copier base's buffer and this object's overrides, so it must be over
  // before they are torn down.
  Wait(KVX_INFINITE);
}

void KVX_CopyWorker::ThreadFunc() {
  KVX_FastDataQueue<KVX_FileTask*>* work = m_manager->GetWorkQueue();
  KVX_FastDataQueue<KVX_FileTask*>* free = m_manager->GetFreeQueue();
  for (;;) {
    if (!m_manager->WaitIfPaused()) break;
    KVX_FileTask* task = nullptr;
    if (work->Get(&task, 100) != KVX_WAIT_OK || task == nullptr) {
      if (m_manager->IsStopping()) break;
      // The scan has handed over everything: what is queued now is all.
      if (!m_manager->IsScanDone() || work->Get(&task, 0) != KVX_WAIT_OK || task == nullptr) {
        if (m_manager->IsScanDone()) break;
        continue;
      }
    }
    const std::string source = task->GetFullName();
    const uint64_t size = task->GetSize();
    // Name and size are taken out first, as the task may be reused once it is in the free queue.
    free->Put(task);
    if (m_manager->IsStopping()) break;
    m_manager->AddTotalFile(size);
    if (m_manager->IsAcrossMount(source)) continue;
    std::string dest;
    if (!m_manager->BuildDestPath(source.c_str(), &dest)) {
      m_manager->AddError(source.c_str(), "File outside the copy inputs", EINVAL);
      continue;
    }
    // Files of two inputs copied flat may meet: the first keeps the place,
    // the later one (and, in a move, its source) stays where it is.
    if (!m_manager->ClaimDest(dest)) {
      m_manager->AddError(source.c_str(), ("Skipped: another file of this copy goes to " + dest).c_str(), 0);
      continue;
    }
    uint64_t bytes = 0;
    if (CopyOne(source.c_str(), dest.c_str(), &bytes) == kCopied) m_manager->AddCopiedFile(bytes, source);
  }
}

// CopyFile gives up on 0 without a message of its own, so each failure is reported here.
int KVX_CopyWorker::MakeDestParent(const char* dest) {
  char parent[KVX_PATH_SIZE];
  if (!KVX_GetDirName(dest, parent, sizeof(parent))) {
    m_manager->AddError(dest, "Destination path is too long", ENAMETOOLONG);
    return 0;
  }
  uint32_t error = 0;
  if (!m_manager->CreateDestDir(nullptr, parent, &error)) {
    m_manager->AddError(parent, "Cannot create directory", error);
    return 0;
  }
  return 1;
}

void KVX_CopyWorker::CopyError(const char* path, const char* what, uint32_t code) {
  m_manager->AddError(path, what, code);
}

void KVX_CopyWorker::CopyProgress(uint64_t bytes) { m_manager->AddProgressBytes(bytes); }

// Polled between blocks and during pauses; once it is nonzero, an unfinished data copy fails and
// CopyRegular removes its temporary file.
int KVX_CopyWorker::CopyStopping() { return m_manager->IsStopping(); }

