// The layer's own widgets: status lines, buttons, progress, the rule list
// editor and the whole image bundle.
#include <QDirIterator>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "libqvcore/model/rules/KVX_SearchRuleFactory.h"
#include "libqvcore/model/rules/KVX_SearchRuleList.h"
#include "libtrestleui/KVX_CheckBox.h"
#include "libtrestleui/KVX_ProgressBar.h"
#include "libtrestleui/KVX_SearchRules.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "tools/qv_shots/shots.h"

namespace {

void AddSample(KVX_SearchRuleList* list, KVX_SearchRuleFactory* factory, uint32_t type, const char* code,
               std::vector<std::string> values, uint32_t unit = 0) {
  KVX_SearchRule* rule = nullptr;
  if (!list->AddRule(factory, type, &rule, static_cast<uint32_t>(-1), static_cast<uint32_t>(-1))) return;
  tagKVX_RULE_VALUES v;
  rule->GetValues(&v);
  v.code = code;
  v.values = std::move(values);
  v.unit = unit;
  char message[256];
  rule->SetValues(v, message, sizeof(message));
}

// Owns the sample list the editor shows.
class RulesShot : public QWidget {
 public:
  RulesShot() : m_list(nullptr), m_factory(nullptr, 1) {
    m_list.SetRuleLogic(KVX_LOGIC_AND);
    AddSample(&m_list, &m_factory, KVX_RULE_EXTENSION, "EQ", {"mp4;mkv;avi"});
    AddSample(&m_list, &m_factory, KVX_RULE_SIZE, "GT", {"100", "0"}, 2);
    KVX_SearchRuleList* nested = nullptr;
    m_list.AddRuleList(&nested);
    nested->SetRuleLogic(KVX_LOGIC_NOT);
    AddSample(nested, &m_factory, KVX_RULE_FILE_NAME, "BW", {"backup_"});
    AddSample(nested, &m_factory, KVX_RULE_MODIFICATION_AGE, "LT", {"30"}, 0);
    auto* layout = new QVBoxLayout(this);
    auto* editor = new KVX_SearchRules(this, nullptr, &m_list, "Custom Filter Rules");
    editor->UpdateWidget();
    layout->addWidget(editor);
    resize(520, 320);
  }

 private:
  KVX_SearchRuleList m_list;
  KVX_SearchRuleFactory m_factory;
};

}  // namespace

QV_SHOT(layer_status_lines) {
  auto* w = new QWidget;
  w->setWindowTitle("Status lines");
  auto* layout = new QVBoxLayout(w);
  const struct {
    uint32_t kind;
    const char* text;
  } rows[] = {{0, "Plain reading"},        {1, "Ready"},          {3, "File Classification Results"},
              {4, "Scanning, 1,204 files"}, {5, "Cannot open the report"}, {7, "No Periodic Jobs Configured"}};
  for (const auto& row : rows) {
    auto* label = new KVX_StatusLabel(w);
    label->SetStatusString(row.kind, row.text);
    layout->addWidget(label);
  }
  auto* big = new KVX_StatusLabel(w);
  big->m_fontSize = 13;
  big->SetStatusStringEx(3, "Top %u Files by File Size", 1000u);
  big->setFixedHeight(48);
  layout->addWidget(big);
  auto* active = new KVX_StatusLabelEx(w);
  active->SetStatusString(3, "Monitor running");
  active->SetActive(1);
  layout->addWidget(active);
  w->resize(420, 0);
  return w;
}

QV_SHOT(layer_buttons) {
  auto* w = new QWidget;
  auto* layout = new QVBoxLayout(w);
  auto* row = new QHBoxLayout;
  const char* buttons[][2] = {{"Add", ":/images/add_blue_16px.png"},
                              {"Edit", ":/images/options_16px.png"},
                              {"Delete", ":/images/close_16px.png"},
                              {"Start", ":/images/play_16px.png"},
                              {"Stop", ":/images/stop_16px.png"},
                              {"Close", ":/images/ok_16px.png"}};
  for (const auto& b : buttons) {
    auto* button = new KVX_ToolButton(w, 60, b[0]);
    button->SetIcon(b[1]);
    row->addWidget(button);
  }
  layout->addLayout(row);
  auto* check = new KVX_CheckBox(w, "Show Files User Names");
  check->SetCheck(1);
  layout->addWidget(check);
  auto* bar = new KVX_ProgressBar(w);
  bar->SetProgress(62);
  layout->addWidget(bar);
  return w;
}

QV_SHOT(layer_search_rules) { return new RulesShot; }

QV_SHOT(layer_images) {
  auto* w = new QWidget;
  auto* grid = new QGridLayout(w);
  grid->setSpacing(4);
  QStringList names;
  QDirIterator it(":/images", QDir::Files);
  while (it.hasNext()) names << it.next();
  names.sort();
  int k = 0;
  for (const QString& name : names) {
    auto* icon = new QLabel(w);
    icon->setPixmap(QPixmap(name));
    icon->setToolTip(name);
    icon->setAlignment(Qt::AlignCenter);
    icon->setFixedSize(68, 68);
    grid->addWidget(icon, k / 16, k % 16);
    ++k;
  }
  return w;
}
