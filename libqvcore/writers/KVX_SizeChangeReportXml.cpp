/*
 * Writes the change report as XML, line by line, through the base class's WriteString. The base
 * SaveReport opens the output and calls DoSaveReport, which writes the declaration and root
 * element, the summary, the changes and the closing root tag in that order. The first line that
 * fails ends the chain with 0, and the base then drops the unfinished output.
 */
#include "libqvcore/writers/KVX_SizeChangeReportXml.h"

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Field.h"
#include "libplinth/KVX_OutputFormat.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvcore/writers/KVX_SizeChangeReport.h"

namespace {

// Takes a std::string, which cannot be built from a null pointer, so AddSummary replaces a null
// title with an empty one first.
std::string Xml(const std::string& text) { return KVX_FormatXmlString(text.c_str()); }

// "First Report Date" -> "first-report-date".
std::string ElementName(const char* name) {
  std::string out = name != nullptr ? name : "";
  // Only ASCII capitals and spaces change; other bytes go into the element name as they are.
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    else if (c == ' ') c = '-';
  }
  return out;
}

}  // namespace

KVX_SizeChangeReportXml::KVX_SizeChangeReportXml(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options)
    : KVX_SizeChangeWriter("KVX_SizeChangeReportXml", config, user, options) {}

KVX_SizeChangeReportXml::~KVX_SizeChangeReportXml() = default;

int KVX_SizeChangeReportXml::DoSaveReport(KVX_SizeChangeReport* report) {
  return AddHeader() && AddSummary(report->GetReportTitle(), report->GetResults()) && AddChangeList(report) &&
         WriteString("</report>");
}

int KVX_SizeChangeReportXml::AddHeader() {
  // A "--" would end the comment early.
  std::string product = Format("%s v%s - %s", ProductName(), KVP_PRODUCT_VERSION, ProductUrl());
  // Each pass parts the first pair of hyphens: "a---b" becomes "a- -b", which holds no pair, and
  // the loop ends. The space written after the product text also keeps a final hyphen apart from
  // the comment's end.
  for (size_t at = product.find("--"); at != std::string::npos; at = product.find("--")) product.replace(at, 2, "- ");
  return WriteString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") &&
         WriteString("<!-- " + KVX_RepairUtf8(product.c_str()) + " -->") && WriteString("") &&
         WriteStringEx("<report date='%s'>", DateTimeString().c_str()) && WriteString("");
}

int KVX_SizeChangeReportXml::AddSummary(const char* title, KVX_ConfigObj* results) {
  if (!WriteString("<summary>") || !WriteString("\t<title>" + Xml(title != nullptr ? title : "") + "</title>"))
    return 0;
  for (KVX_Field* field = results->GetHead(); field != nullptr; field = field->GetNext()) {
    std::string name = ElementName(field->GetName());
    if (!WriteString("\t<" + name + ">" + Xml(field->GetValue()) + "</" + name + ">")) return 0;
  }
  // WriteString adds its own line end, so this extra one leaves an empty line before the changes.
  return WriteString("</summary>\r\n");
}

int KVX_SizeChangeReportXml::AddChangeList(KVX_SizeChangeReport* report) {
  if (!WriteString("<changes>")) return 0;
  for (auto* item = report->GetChangeList()->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeChange* change = item->GetPayload();
    if (!WriteString("\t<change amount='" + Xml(change->GetChangeString()) + "' percent='" +
                     Xml(change->GetPercentString()) + "'>" + Xml(change->GetDescription()) + "</change>"))
      return 0;
  }
  return WriteString("</changes>");
}
