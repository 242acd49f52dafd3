// The layer's own widgets: status lines, buttons, progress, the rule list
// editor and the whole image bundle.
#include <QDirIterator>
#include <QGridLayout>
#include <QLabel>
#include <QMenuBar>
#include <QVBoxLayout>

#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libtrestleui/KVP_MainWindow.h"
#include "libtrestleui/KVX_CheckBox.h"
#include "libtrestleui/KVX_DataLabelEx.h"
#include "libtrestleui/KVX_InputsWidget.h"
#include "libtrestleui/KVX_StatusList.h"
#include "libtrestleui/KVX_ProgressBar.h"
#include "libtrestleui/KVX_SearchRules.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "tools/qv_shots/shots.h"

namespace {

// Adds a rule, then fills it. A list that refuses the rule leaves the sample out without a word,
// so the editor shows one row fewer.
void AddSample(KVX_SearchRuleList* list, KVX_SearchRuleFactory* factory, uint32_t type, const char* code,
               std::vector<std::string> values, uint32_t unit = 0) {
  KVX_SearchRule* rule = nullptr;
  if (!list->AddRule(factory, type, &rule, static_cast<uint32_t>(-1), static_cast<uint32_t>(-1))) return;
  tagKVX_RULE_VALUES v;
  // Reads the rule's present values first, so fields not set below keep what the rule had when
  // SetValues writes the record back.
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
    // The outer list joins with AND and the nested one with NOT, so the editor has two levels of
    // different logic to draw.
    nested->SetRuleLogic(KVX_LOGIC_NOT);
    AddSample(nested, &m_factory, KVX_RULE_FILE_NAME, "BW", {"backup_"});
    AddSample(nested, &m_factory, KVX_RULE_MODIFICATION_AGE, "LT", {"30", "0"}, 0);
    auto* layout = new QVBoxLayout(this);
    auto* editor = new KVX_SearchRules(this, nullptr, &m_list, "Custom Filter Rules");
    // Called after the last rule is in the list, so the editor can draw all of them.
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
  // Set before the text, so that the size is in place when the label takes it. The Ex call formats
  // like printf, giving "Top 1000 Files by File Size"; the u suffix matches %u.
  big->m_fontSize = 13;
  big->SetStatusStringEx(3, "Top %u Files by File Size", 1000u);
  big->setFixedHeight(48);
  layout->addWidget(big);
  auto* active = new KVX_StatusLabelEx(w);
  active->SetStatusString(3, "Monitor running");
  active->SetActive(1);
  layout->addWidget(active);
  // A height of 0 leaves the height to the layout: Qt raises it to the minimum that the labels
  // need.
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
  // row has no parent until here; adding it hands it to the outer layout. The buttons already
  // belong to w, so deleting w frees them all.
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
  // Without a subdirectory flag this lists just the files directly in the image resource. next()
  // gives the full path, which QPixmap and the tooltip use as it is.
  QDirIterator it(":/images", QDir::Files);
  while (it.hasNext()) names << it.next();
  // The iterator promises no order; sorting keeps each image in the same cell from run to run.
  names.sort();
  int k = 0;
  for (const QString& name : names) {
    auto* icon = new QLabel(w);
    icon->setPixmap(QPixmap(name));
    icon->setToolTip(name);
    icon->setAlignment(Qt::AlignCenter);
    icon->setFixedSize(68, 68);
    // Sixteen to a row: k = 17 lands in row 1, column 1.
    grid->addWidget(icon, k / 16, k % 16);
    ++k;
  }
  return w;
}

QV_SHOT(layer_panels) {
  auto* w = new QWidget;
  auto* layout = new QHBoxLayout(w);
  auto* cpu = new KVX_DataLabelEx(w, "CPU Usage", 0, 3, 0xFFFFFFFF);
  // 37 is the sum of the user and kernel shares given below, 30 and 7; %% prints one percent sign.
  cpu->SetValueString(0, "%d%%", 37);
  cpu->GetStats()->SetStatsString("User: %d%%  Kernel: %d%%\nProcesses: %d", 30, 7, 212);
  auto* disk = new KVX_DataLabelEx(w, "Free Disk Space", 7, 3, 0xFFFFFFFF);
  disk->SetValueString(7, "%s", "---");
  disk->GetStats()->SetStatsString("%s", "Not connected");
  auto* list = new KVX_StatusList(w, 80, 1, "Status");
  const char* rows[][3] = {{"file_attr_16px.png", "Commands", "12"},
                           {"file_attr_16px.png", "Reports", "340"},
                           {"time_16px.png", "Process Time", "00:12:31"},
                           {"hard_disk_16px.png", "Total Space", "1.21 TB"}};
  for (int k = 0; k < 4; ++k) {
    list->AddStatusItem(rows[k][0], rows[k][1]);
    // Addresses the item by its position, so it relies on the list starting empty and the item
    // just added being number k.
    list->SetStatusValue(k, rows[k][2]);
  }
  layout->addWidget(cpu);
  layout->addWidget(disk);
  layout->addWidget(list);
  w->resize(720, 160);
  return w;
}

QV_SHOT(layer_inputs) {
  auto* w = new KVX_InputsWidget(nullptr, nullptr, nullptr, nullptr,
                                 "Analyze Disks, Directories and Network Shares", 0);
  w->AddInput("/", 0);
  w->AddInput("/home/shared/projects", 0);
  w->AddInput("//fileserver/public", 0);
  // The last argument is 1 for the one file and 0 for the directories and the share.
  w->AddInput("/var/log/syslog", 1);
  w->resize(420, 220);
  return w;
}

QV_SHOT(layer_main_window) {
  auto* w = new KVP_MainWindow;
  w->menuBar()->addMenu("File");
  w->menuBar()->addMenu("View");
  w->menuBar()->addMenu("Help");
  auto* status = new KVX_StatusLabel(w);
  status->SetStatusString(1, "Connected to 127.0.0.1:8135");
  // The window takes ownership of the label as its central widget. The three menus hold titles
  // only.
  w->setCentralWidget(status);
  w->ShowUpdateButton(1);
  w->resize(520, 120);
  return w;
}

namespace {

// Owns the rule its dialog edits.
class RuleDialogShot : public KVX_SearchRuleDlg {
 public:
  // Takes over the rule and the factory, which the caller must neither destroy nor hand to another
  // owner.
  RuleDialogShot(KVX_SearchRule* rule, KVX_SearchRuleFactory* factory)
      : KVX_SearchRuleDlg(nullptr, rule, factory), m_rule(rule), m_factory(factory) {}
  // The rule goes before the factory that made it.
  ~RuleDialogShot() override {
    m_rule->Destroy();
    m_factory->Destroy();
  }

 private:
  KVX_SearchRule* m_rule;
  KVX_SearchRuleFactory* m_factory;
};

}  // namespace

QV_SHOT(layer_rule_dialog) {
  // On the heap because both outlive this function; the RuleDialogShot returned below destroys
  // them with itself.
  auto* factory = new KVX_SearchRuleFactory(nullptr, 1);
  KVX_SearchRule* rule = nullptr;
  factory->CreateRule(KVX_RULE_SIZE, &rule);
  tagKVX_RULE_VALUES values;
  rule->GetValues(&values);
  values.code = "IN";
  values.values = {"10", "250"};
  values.unit = 2;
  char message[256];
  rule->SetValues(values, message, sizeof(message));
  return new RuleDialogShot(rule, factory);
}
