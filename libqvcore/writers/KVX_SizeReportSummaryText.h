/*
 * Supplies the wording and layout of each line for KVX_SizeReportSummaryLines through protected
 * overrides, and adds no state of its own, so the order of the calls rests with the base class.
 */
#pragma once
// The summary report as plain text: aligned columns under underlined titles.
#include <cstdint>
#include <string>

#include "libqvcore/writers/KVX_SizeReportSummaryLines.h"

class KVX_SizeReportSummaryText : public KVX_SizeReportSummaryLines {
 public:
  KVX_SizeReportSummaryText(KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options,
                            KVX_Event* stopEvent);
  ~KVX_SizeReportSummaryText() override;

 protected:
  int AddTitle(const std::string& title) override;
  int AddSummaryRow(KVX_Field* field) override;
  int AddHostHeader() override;
  int AddHostRow(const tagKVX_HOST_ROW& row) override;
  int AddReportHeader() override;
  int AddReportRow(KVX_SizeReportInfo* info) override;
  int AddLevelHeader() override;
  int AddLevelRow(const Entry& entry, uint64_t levelSpace) override;
  int AddLevelRest(uint32_t shown, uint32_t total) override;
  // Writes the title too, through AddTitle, unlike the other header methods, which write just
  // their column names.
  int AddCategoryHeader(const char* title, const char* word) override;
  int AddCategoryRow(uint32_t kind, const tagKVX_CATEGORY_ROW& row) override;
};
