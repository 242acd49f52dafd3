#pragma once
// The reporter of the disk space analysis reports database: the operations
// of KVX_SqlReporter over a connected KVX_SqlManager that the caller keeps
// (and leaves alone while an operation runs). Supported: delete.
#include <cstdint>

#include "libtrestle/sql/KVX_SqlReporter.h"

class KVX_SqlManager;

class KVX_SizeReporterSql : public KVX_SqlReporter {
 public:
  KVX_SizeReporterSql(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options, KVX_SqlManager* manager);
  ~KVX_SizeReporterSql() override;
  KVX_SizeReporterSql(const KVX_SizeReporterSql&) = delete;
  KVX_SizeReporterSql& operator=(const KVX_SizeReporterSql&) = delete;

  int IsOperationSupported(uint32_t operation) const override;
  void Destroy() override { delete this; }
  KVX_SqlManager* GetManager() const { return m_manager; }

 protected:
  int ProcessRecord(uint32_t operation, uint32_t reportId) override;

 private:
  KVX_SqlManager* m_manager;
};
