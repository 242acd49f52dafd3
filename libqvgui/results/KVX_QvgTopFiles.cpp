/*
 * Fills a menu with the top lists and turns a chosen list into search rules. The mode number ties
 * the two halves together: the menu stores it in the action's data, and the rules function
 * switches on the same number, using it minus the first mode of its group as an index into small
 * tables. A mode added to the menu therefore needs a matching case and table entry if it is to
 * filter files. The rules go into the caller's list as it stands; nothing here clears it first.
 */
#include "libqvgui/results/KVX_QvgTopFiles.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QString>
#include <QVariant>

#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/rules/KVX_FilterModes.h"
#include "libqvmodel/rules/KVX_SearchRuleCategory.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvmodel/rules/KVX_SearchRuleTime.h"

namespace {

struct TopFilesEntry {
  unsigned long mode;
  const char* text;
  const char* icon;
  bool separatorAfter;
};

const TopFilesEntry kMenu[] = {
    {0, "View Top Directories Sorted By the Used Space ...", ":/images/top_dirs_16px.png", true},
    {1, "View Top Files Sorted By the File Size ...", ":/images/top_files_16px.png", false},
    {9, "View Top Images Sorted By the File Size ...", ":/images/file_jpg_16px.png", false},
    {10, "View Top Documents Sorted By the File Size ...", ":/images/file_pdf_16px.png", false},
    {11, "View Top Music Files Sorted By the File Size ...", ":/images/sound_16px.png", false},
    {12, "View Top Video Files Sorted By the File Size ...", ":/images/video_16px.png", false},
    {13, "View Top Archive Files Sorted By the File Size ...", ":/images/size_16px.png", true},
    {2, "View Top Files Created or Modified Today ...", ":/images/date_16px.png", false},
    {3, "View Top Files Created or Modified This Week ...", ":/images/date_16px.png", false},
    {4, "View Top Files Created or Modified This Month ...", ":/images/date_16px.png", false},
    {5, "View Top Files Created or Modified This Year ...", ":/images/date_16px.png", true},
    {6, "View Top Files Accessed More Than 1 Year Ago ...", ":/images/time_16px.png", false},
    {7, "View Top Files Accessed More Than 3 Years Ago ...", ":/images/time_16px.png", false},
    {8, "View Top Files Accessed More Than 5 Years Ago ...", ":/images/time_16px.png", false},
};

// Modes 9 to 13: the category of the built-in classification.
const char* const kCategories[] = {
    "Images, Pictures and Graphic Files", "Documents, Books and Help Files", "Music and Audio Files",
    "Movies, Clips and Video Files",      "Archive, Backup and Disk Image Files",
};

int AddTimeRule(KVX_SearchRuleList* rules, KVX_SearchRuleFactory* factory, uint32_t type, uint32_t op,
                uint32_t amount, uint32_t unit) {
  KVX_SearchRule* rule = nullptr;
  if (!rules->AddRule(factory, type, &rule, static_cast<uint32_t>(-1), static_cast<uint32_t>(-1))) return 0;
  // The cast is unchecked: it holds because the callers pass the creation, modification or access
  // age type, which are handled as KVX_SearchRuleTime.
  auto* time = static_cast<KVX_SearchRuleTime*>(rule);
  time->SetOperator(op);
  time->SetValue(amount);
  time->SetUnit(unit);
  return 1;
}

}  // namespace

int KVX_QvgAddTopFilesAction(QMenu* menu, const char* icon, const char* text, unsigned long mode) {
  QAction* action = menu->addAction(QIcon(QString::fromUtf8(icon)), QString::fromUtf8(text));
  // Stored as qulonglong because unsigned long differs in width between platforms; toULongLong()
  // reads it back.
  action->setData(QVariant::fromValue(static_cast<qulonglong>(mode)));
  return 1;
}

int KVX_QvgInitTopFilesMenu(QMenu* menu) {
  for (const TopFilesEntry& entry : kMenu) {
    KVX_QvgAddTopFilesAction(menu, entry.icon, entry.text, entry.mode);
    if (entry.separatorAfter) menu->addSeparator();
  }
  return 1;
}

int KVX_QvgInitTopFilesRules(KVX_SizeConfigUser* user, KVX_SearchRuleList* rules, unsigned long mode) {
  KVX_SearchRuleFactory factory(user, 1);
  switch (mode) {
    case 2:
    case 3:
    case 4:
    case 5: {
      // Created or modified within the period: either date suffices.
      static const uint32_t kOps[] = {KVX_OP_EQ, KVX_OP_LE, KVX_OP_LE, KVX_OP_LE};
      // Indexed by mode - 2 together with kOps: mode 2 asks for an age equal to 0 days, mode 4
      // (index 2) for an age of at most 30 days.
      static const uint32_t kDays[] = {0, 7, 30, 365};
      rules->SetRuleLogic(KVX_LOGIC_OR);
      for (uint32_t type : {KVX_RULE_CREATION_AGE, KVX_RULE_MODIFICATION_AGE})
        if (!AddTimeRule(rules, &factory, type, kOps[mode - 2], kDays[mode - 2], 0)) return 0;
      return 1;
    }
    case 6:
    case 7:
    case 8: {
      // Mode 7 gives index 1, so it asks for an access age greater than 3 years.
      static const uint32_t kYears[] = {1, 3, 5};
      return AddTimeRule(rules, &factory, KVX_RULE_ACCESS_AGE, KVX_OP_GT, kYears[mode - 6], 3);
    }
    case 9:
    case 10:
    case 11:
    case 12:
    case 13: {
      KVX_SearchRule* rule = nullptr;
      if (!rules->AddRule(&factory, KVX_RULE_CATEGORY, &rule, static_cast<uint32_t>(-1), static_cast<uint32_t>(-1)))
        return 0;
      auto* category = static_cast<KVX_SearchRuleCategory*>(rule);
      category->SetPluginName(KVX_DEFAULT_CLS_PLUGIN);
      // Mode 9 takes the first text and mode 13 the fifth, so the order of kCategories must follow
      // the mode numbers.
      category->SetClassName(kCategories[mode - 9]);
      category->SetClassName2(kCategories[mode - 9]);
      return 1;
    }
    // Modes 0 and 1 end here with 0, the value a failed AddRule also gives, so a caller that must
    // tell the two apart has to look at the mode.
    default: return 0;
  }
}
