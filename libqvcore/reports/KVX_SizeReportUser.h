#pragma once
// One file owner of a report view's users analysis, with the totals of its
// files summed over the view's hosts and inputs.
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_ConfigObj;

class KVX_SizeReportUser : public KVX_Object {
 public:
  // Names are cut at a UTF-8 boundary to fit 259 bytes.
  explicit KVX_SizeReportUser(const char* userName);
  ~KVX_SizeReportUser() override;
  KVX_SizeReportUser(const KVX_SizeReportUser&) = delete;
  KVX_SizeReportUser& operator=(const KVX_SizeReportUser&) = delete;

  int IsValid() const { return m_valid; }
  uint32_t GetUserId() const { return m_userId; }
  void SetUserId(uint32_t id) { m_userId = id; }
  const char* GetUserName() const { return m_userName; }
  void SetUserName(const char* name);
  const char* GetDisplayName() const { return m_displayName; }
  void SetDisplayName(const char* name);
  int IsSelected() const { return m_selected; }
  void SetSelected(int selected) { m_selected = selected; }
  uint32_t GetTotalFiles() const { return m_totalFiles; }
  void SetTotalFiles(uint32_t files) { m_totalFiles = files; }
  uint64_t GetTotalSpace() const { return m_totalSpace; }
  void SetTotalSpace(uint64_t space) { m_totalSpace = space; }
  uint32_t GetSelectedFiles() const { return m_selectedFiles; }
  void SetSelectedFiles(uint32_t files) { m_selectedFiles = files; }
  uint64_t GetSelectedSpace() const { return m_selectedSpace; }
  void SetSelectedSpace(uint64_t space) { m_selectedSpace = space; }
  // Adds to the totals; the file count stops at its largest value.
  void AddTotals(uint32_t files, uint64_t space);

  int Serialize(KVX_ConfigObj* object) const;
  // Fields absent from object keep their values; always 1 for an object.
  int Deserialize(KVX_ConfigObj* object);

 private:
  int m_valid = 1;
  uint32_t m_userId = KVX_NO_ID;
  char m_userName[KVX_NAME_SIZE] = {};
  char m_displayName[KVX_NAME_SIZE] = {};
  int m_selected = 1;
  uint32_t m_totalFiles = 0;
  uint64_t m_totalSpace = 0;
  uint32_t m_selectedFiles = 0;
  uint64_t m_selectedSpace = 0;
};
