/*
 * Works out a server's sizes, free percentages and selection from its list of shares. ForShares is
 * the common loop under the sums, the count and the path list. Results are computed afresh on each
 * call, so they follow a changed selection at once. No lock is taken here, so the list must not
 * change during a call.
 */
#include "libtrestle/net/KVX_NetEnumServer.h"

#include <algorithm>
#include <cstring>

// Between the loop and Clear the items hold pointers to freed shares, so nothing may read the list
// in between.
void KVX_NetEnumShares::DeleteAll() {
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) delete item->GetPayload();
  Clear();
}

// buffer must have room for 260 bytes. If a two-byte character sits at bytes 258 and 259, the cut
// moves back to 258 and the whole character is dropped.
void KVX_NetEnumServer::Copy(char* buffer, const char* text) {
  if (text == nullptr) text = "";
  // At most 259 bytes, never the first byte of a cut UTF-8 sequence.
  size_t length = std::min<size_t>(strlen(text), 259);
  if (length < strlen(text))
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  memcpy(buffer, text, length);
  buffer[length] = 0;
}

namespace {

template <typename F>
void ForShares(const KVX_NetEnumShares& shares, int selectedOnly, F f) {
  for (auto* item = shares.GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_NetEnumShare* share = item->GetPayload();
    if (share == nullptr || (selectedOnly && !share->m_selected)) continue;
    f(*share);
  }
}

// Capping free at the size keeps size minus free from wrapping, so used plus free equals the
// total.
uint64_t FreeOf(const KVX_NetEnumShare& share) { return std::min(share.m_freeSpace, share.m_totalSpace); }

}  // namespace

uint64_t KVX_NetEnumServer::GetTotalDiskSpace(int selectedOnly) const {
  uint64_t total = 0;
  ForShares(m_shares, selectedOnly, [&](const KVX_NetEnumShare& share) { total += share.m_totalSpace; });
  return total;
}

uint64_t KVX_NetEnumServer::GetFreeDiskSpace(int selectedOnly) const {
  uint64_t free = 0;
  ForShares(m_shares, selectedOnly, [&](const KVX_NetEnumShare& share) { free += FreeOf(share); });
  return free;
}

uint64_t KVX_NetEnumServer::GetUsedDiskSpace(int selectedOnly) const {
  uint64_t used = 0;
  ForShares(m_shares, selectedOnly, [&](const KVX_NetEnumShare& share) { used += share.m_totalSpace - FreeOf(share); });
  return used;
}

// Weighted by size: 50 free of 100 and 30 free of 300 give 80 of 400, or 20 percent.
double KVX_NetEnumServer::GetFreeSpacePercent() const {
  const uint64_t total = GetTotalDiskSpace(0);
  if (total == 0) return 0.0;
  return static_cast<double>(GetFreeDiskSpace(0)) * 100.0 / static_cast<double>(total);
}

double KVX_NetEnumServer::GetMinFreeSpacePercent() const {
  // -1 means no share counted yet, which keeps a full share's true 0 percent distinct.
  double lowest = -1.0;
  ForShares(m_shares, 0, [&](const KVX_NetEnumShare& share) {
    if (!share.m_measured || share.m_totalSpace == 0) return;
    const double percent = static_cast<double>(FreeOf(share)) * 100.0 / static_cast<double>(share.m_totalSpace);
    if (lowest < 0 || percent < lowest) lowest = percent;
  });
  return lowest < 0 ? 0.0 : lowest;
}

uint32_t KVX_NetEnumServer::GetSelectedShareCount() const {
  uint32_t count = 0;
  ForShares(m_shares, 1, [&](const KVX_NetEnumShare&) { ++count; });
  return count;
}

void KVX_NetEnumServer::SelectAllShares(int select) {
  for (auto* item = m_shares.GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload() != nullptr) item->GetPayload()->m_selected = select ? 1 : 0;
}

int KVX_NetEnumServer::GetSelectedShares(KVX_List<unsigned long int>* list) const {
  if (list == nullptr) return 0;
  // ForShares cannot stop early, so after a failure ok turns the remaining calls into no-ops.
  // Paths already added stay in the list.
  int ok = 1;
  ForShares(m_shares, 1, [&](const KVX_NetEnumShare& share) {
    if (ok && !list->AddItemToTail(0UL, share.m_path.c_str())) ok = 0;
  });
  return ok;
}
