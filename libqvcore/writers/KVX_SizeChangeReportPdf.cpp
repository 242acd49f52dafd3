/*
 * Lays the change report out as PDF pages in the member document, then saves them to the given
 * path. SaveReport sets the running header and footer, initializes the document, lets DoSaveReport
 * fill it and saves last, so a failure on the way returns before the save. AddSummary has to run
 * before AddChangeList, because it is the one that adds a page and the change table continues from
 * there. Titles, field texts and descriptions pass through Clean before they reach the document.
 */
#include "libqvcore/writers/KVX_SizeChangeReportPdf.h"

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Field.h"
#include "libplinth/KVX_OutputFormat.h"
#include "libplinth/KVX_SaveNames.h"
#include "libplinth/pdf/KVX_PdfTable.h"
#include "libqvmodel/config/KVP_ConfigUser.h"
#include "libqvcore/writers/KVX_SizeChangeReport.h"

namespace {

// Both overloads return a new string, so a c_str() taken straight from the result is good only
// until the end of that statement; SaveReport keeps named copies where it needs a text more than
// once.
std::string Clean(const char* text) { return KVX_RepairUtf8(text); }
std::string Clean(const std::string& text) { return KVX_RepairUtf8(text.c_str()); }

}  // namespace

KVX_SizeChangeReportPdf::KVX_SizeChangeReportPdf(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options)
    : KVX_SizeChangeWriter("KVX_SizeChangeReportPdf", config, user, options) {}

KVX_SizeChangeReportPdf::~KVX_SizeChangeReportPdf() = default;

int KVX_SizeChangeReportPdf::SaveReport(KVX_SizeChangeReport* report, const char* file) {
  // A missing argument gives 0 with no message, unlike the failures further down.
  if (report == nullptr || file == nullptr) return 0;
  std::string title = Clean(report->GetReportTitle());
  std::string product = Clean(ProductName());
  m_document.SetHeaderLeft(title.c_str());
  m_document.SetHeaderRight(DateString().c_str());
  m_document.SetFooterLeft(product.c_str());
  m_document.SetFooterRight(ProductPageUrl());
  // Without a user both fonts are passed as null.
  if (!m_document.Init(1, title.c_str(), product.c_str(), "File Classification",
                       m_user != nullptr ? m_user->GetDefaultFont() : nullptr,
                       m_user != nullptr ? m_user->GetCaptionFont() : nullptr)) {
    Error("SaveReport", "Cannot init PDF document.");
    return 0;
  }
  // No message here: the Add methods have already reported which step failed.
  if (!DoSaveReport(report)) return 0;
  uint32_t error = 0;
  if (!m_document.Save(file, &error)) {
    Error("SaveReport", "Cannot write report file - %s: %s", file, KVX_DescribeSaveFailure(file, error).c_str());
    return 0;
  }
  return 1;
}

int KVX_SizeChangeReportPdf::DoSaveReport(KVX_SizeChangeReport* report) {
  // The && keeps the summary ahead of the changes and skips the changes when the summary fails.
  return AddSummary(report->GetReportTitle(), report->GetResults()) && AddChangeList(report);
}

int KVX_SizeChangeReportPdf::AddSummary(const char* title, KVX_ConfigObj* results) {
  if (!m_document.AddPage()) {
    Error("AddSummary", "Cannot add PDF document page.");
    return 0;
  }
  KVX_PdfTable table(&m_document, Clean(title).c_str(), 1);
  if (!table.OpenHeader(18) || !table.AddColumn(140, "Property") || !table.AddColumn(160, "Value")) {
    Error("AddSummary", "Cannot open PDF table header.");
    return 0;
  }
  if (!table.CloseHeader()) {
    Error("AddSummary", "Cannot close PDF table header.");
    return 0;
  }
  // The rows follow the order of the field list; an empty list leaves a table of its header alone.
  for (KVX_Field* field = results->GetHead(); field != nullptr; field = field->GetNext()) {
    if (!table.OpenRow() || !table.AddDataText(Clean(field->GetName()).c_str()) ||
        !table.AddDataText(Clean(field->GetValue()).c_str())) {
      Error("AddSummary", "Cannot open PDF table row.");
      return 0;
    }
    if (!table.CloseRow()) {
      Error("AddSummary", "Cannot close PDF table row.");
      return 0;
    }
  }
  if (!table.Close()) {
    Error("AddSummary", "Cannot close PDF table.");
    return 0;
  }
  return 1;
}

int KVX_SizeChangeReportPdf::AddChangeList(KVX_SizeChangeReport* report) {
  std::string caption = Format("%" PRIu32 " Changes Detected", report->GetChangeCount());
  KVX_PdfTable table(&m_document, caption.c_str(), 1);
  // Four columns, the first with an empty heading for the status mark. The data calls of the loop
  // below must match them in number and order.
  if (!table.OpenHeader(18) || !table.AddColumn(20, "") || !table.AddColumn(0, "Description") ||
      !table.AddColumn(80, "Change") || !table.AddColumn(80, "Percent")) {
    Error("AddChangeList", "Cannot open changes table header.");
    return 0;
  }
  if (!table.CloseHeader()) {
    Error("AddChangeList", "Cannot close changes table header.");
    return 0;
  }
  for (auto* item = report->GetChangeList()->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeChange* change = item->GetPayload();
    if (!table.OpenRow() || !table.AddDataStatus(change->GetRepStatus()) ||
        !table.AddDataText(Clean(change->GetDescription()).c_str()) ||
        !table.AddDataText(change->GetChangeString().c_str()) ||
        !table.AddDataText(change->GetPercentString().c_str())) {
      Error("AddChangeList", "Cannot open changes table row.");
      return 0;
    }
    if (!table.CloseRow()) {
      Error("AddChangeList", "Cannot close changes table row.");
      return 0;
    }
  }
  if (!table.Close()) {
    Error("AddChangeList", "Cannot close changes table.");
    return 0;
  }
  return 1;
}
