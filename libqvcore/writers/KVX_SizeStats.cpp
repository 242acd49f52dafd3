/*
 * Groups report records under one host object per host name and sums the hosts' totals. AddReport
 * finds or creates the host and passes the record on; UpdateStats then has each host recompute
 * before its totals are added up. SortHosts by space or files compares those totals, so it needs
 * UpdateStats first, while sorting by name does not. The host objects are owned here and end in
 * ClearAll.
 */
#include "libqvcore/writers/KVX_SizeStats.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Saturate.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"

KVX_SizeStats::KVX_SizeStats() = default;

KVX_SizeStats::~KVX_SizeStats() { ClearAll(); }

int KVX_SizeStats::AddReportList(KVX_List<KVX_SizeReportInfo*>* list) {
  if (list == nullptr) return 0;
  for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext())
    if (!AddReport(item->GetPayload())) return 0;
  return 1;
}

int KVX_SizeStats::AddReport(KVX_SizeReportInfo* report) {
  if (report == nullptr) return 0;
  const char* name = report->GetHostName();
  KVX_SizeStatsHost* host = nullptr;
  for (auto* item = m_hosts.GetHead(); item != nullptr; item = item->GetNext()) {
    if (strcmp(item->GetPayload()->GetHostName(), name) == 0) {
      host = item->GetPayload();
      break;
    }
  }
  // A new host joins the list before it gets the record, so later records with this name find it.
  if (host == nullptr) {
    host = new (std::nothrow) KVX_SizeStatsHost(name);
    if (host == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeStats::AddReport: cannot create host object");
      return 0;
    }
    if (!m_hosts.AddItemToTail(host, name)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeStats::AddReport: cannot add host object");
      // The list did not take the host, so ClearAll would never reach it and it is destroyed here.
      host->Destroy();
      return 0;
    }
  }
  int result = host->AddReport(report);
  if (!result) return result;
  ++m_reportCount;
  return 1;
}

int KVX_SizeStats::UpdateStats() {
  // Starting from zero lets the method be called again: hosts with 10 and 5 files give 15 each
  // time, not 30 on the second call.
  m_totalFiles = 0;
  m_totalSpace = 0;
  for (auto* item = m_hosts.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeStatsHost* host = item->GetPayload();
    if (!host->UpdateStats()) return 0;
    KVX_SatAddTo(&m_totalFiles, host->GetTotalFiles());
    KVX_SatAddTo(&m_totalSpace, host->GetTotalSpace());
  }
  return 1;
}

int KVX_SizeStats::SortHosts(uint32_t order) {
  if (order > 5) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeStats::SortHosts: invalid sorting mode - %" PRIu32, order);
    return 0;
  }
  uint32_t count = m_hosts.Count();
  if (count < 2) return 1;
  std::unique_ptr<KVX_SizeStatsHost*[]> hosts(new (std::nothrow) KVX_SizeStatsHost*[count]);
  if (!hosts) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeStats::SortHostss: Cannot alloc %" PRIu32 " bytes of memory",
               count * 8);
    return 0;
  }
  uint32_t n = 0;
  for (auto* item = m_hosts.GetHead(); item != nullptr; item = item->GetNext()) hosts[n++] = item->GetPayload();

  auto less = [order](const KVX_SizeStatsHost* a, const KVX_SizeStatsHost* b) {
    switch (order) {
      case 0: return strcmp(a->GetHostName(), b->GetHostName()) < 0;
      case 1: return strcmp(a->GetHostName(), b->GetHostName()) > 0;
      case 2: return a->GetTotalSpace() < b->GetTotalSpace();
      case 3: return a->GetTotalSpace() > b->GetTotalSpace();
      case 4: return a->GetTotalFiles() < b->GetTotalFiles();
      default: return a->GetTotalFiles() > b->GetTotalFiles();
    }
  };
  // With order 3, spaces 10, 30, 30 become 30, 30, 10, and the two equal hosts stay in the order
  // in which they were listed.
  std::stable_sort(hosts.get(), hosts.get() + n, less);

  // Host names are unique in the list, so moving each to the tail in turn
  // relinks the sorted order without a new allocation.
  for (uint32_t i = 0; i < n; ++i) m_hosts.MoveItemToTail(hosts[i]->GetHostName());
  return 1;
}

int KVX_SizeStats::ClearAll() {
  // The hosts are destroyed while the list still holds their pointers; after Clear they could no
  // longer be reached.
  for (auto* item = m_hosts.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  m_hosts.Clear();
  return 1;
}
