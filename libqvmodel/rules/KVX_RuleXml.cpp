/*
 * Saving has the list write itself into an exporter, which then writes the file; loading parses
 * the file into an element tree that the list imports from. Both return 1 or 0 and set *error only
 * on failure.
 */
#include "libqvmodel/rules/KVX_RuleXml.h"

#include <cerrno>

#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_XmlElement.h"
#include "libplinth/KVX_XmlExporter.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"

int KVX_SaveRulesXml(KVX_SearchRuleList* list, const char* path, uint32_t* error) {
  // EINVAL stays the answer when no file call is reached: a null argument or a list that fails to
  // export.
  uint32_t code = EINVAL;
  KVX_XmlExporter exporter;
  if (list != nullptr && path != nullptr && list->ExportXml(0, &exporter) && exporter.SaveFile(path, &code)) return 1;
  if (error != nullptr) *error = code;
  KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SaveRulesXml: cannot save rules file %s (ERR:%" PRIu32 ")",
             path != nullptr ? path : "", code);
  return 0;
}

int KVX_LoadRulesXml(KVX_SearchRuleList* list, const char* path, KVX_SearchRuleFactory* factory, uint32_t* error) {
  uint32_t code = EINVAL;
  KVX_XmlElement* root = nullptr;
  if (list == nullptr || path == nullptr || !KVX_XmlElement::LoadFile(path, &root, &code)) {
    if (error != nullptr) *error = code;
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_LoadRulesXml: cannot read rules file %s (ERR:%" PRIu32 ")",
               path != nullptr ? path : "", code);
    return 0;
  }
  int imported = list->ImportXml(root, factory);
  // The tree is destroyed on both outcomes, so the import result is kept first.
  root->Destroy();
  if (!imported && error != nullptr) *error = KVX_ERR_BAD_CONTENT;
  return imported;
}
