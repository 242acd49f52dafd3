#pragma once
// The summary report as comma-separated rows under plain titles; a field holding a comma, a quote or a line break is quoted.
#include <cstdint>
#include <string>

#include "libqvcore/writers/KVX_SizeReportSummaryLines.h"

class KVX_SizeReportSummaryCsv : public KVX_SizeReportSummaryLines {
 public:
  KVX_SizeReportSummaryCsv(KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options,
                           KVX_Event* stopEvent);
  ~KVX_SizeReportSummaryCsv() override;

 protected:
  int AddTitle(const std::string& title) override;
  int AddSummaryRow(KVX_Field* field) override;
  int AddHostHeader() override;
  int AddHostRow(const tagKVX_HOST_ROW& row) override;
  int AddReportHeader() override;
  int AddReportRow(KVX_SizeReportInfo* info) override;
  int AddLevelHeader() override;
  int AddLevelRow(const Entry& entry, uint64_t levelSpace) override;
  int AddCategoryHeader(const char* title, const char* word) override;
  int AddCategoryRow(uint32_t kind, const tagKVX_CATEGORY_ROW& row) override;
};
