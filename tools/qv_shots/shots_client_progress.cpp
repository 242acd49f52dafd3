// The progress window of one analysis command, running and completed, over
// a sample server that answers from fixed values.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "qvconsole/dialogs/KVX_SizeProcessDlgEx.h"
#include "tools/qv_shots/shots.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Answers the window's status calls from fixed values.
class SampleServer : public KVX_QuorvellaInterface {
 public:
  SampleServer(uint32_t status, Fields values) : m_status(status), m_values(std::move(values)) {}

  // The report id is real only when the status is 1; otherwise it is set to all ones, so a running
  // command has no report to open. The list is a new object on every call, and this class keeps no
  // pointer to it.
  int GetCommandStatusFull(uint32_t, uint32_t* status, uint32_t* taskId, uint32_t* reportId, uint32_t* files,
                           uint32_t* errors, uint32_t* perfMode, KVX_ConfigObj** list) override {
    *status = m_status;
    *taskId = 1;
    *reportId = m_status == 1 ? 1 : 0xFFFFFFFFu;
    *files = 48215;
    *errors = 0;
    *perfMode = 1;
    auto* object = new KVX_ConfigObj("StatusList");
    // The field names are numbers written as text, and they match the numbers that open the label
    // names.
    for (const auto& [name, value] : m_values) object->AddField(name.c_str(), value.c_str(), 0);
    *list = object;
    return 1;
  }
  int GetTaskStatusLabelsEx(uint32_t, uint32_t, KVX_ConfigObj** labels) override {
    // The number at the start of a label equals the name of the value it belongs to: "32 Processed
    // Files" goes with the field "32". The samples also hold the fields 2, 4 and 8, which have no
    // label here. The text after the number is the caption, and the second member is its icon
    // file.
    static const Fields kLabels = {
        {"1 Current Dir", "folder_16px.png"},          {"32 Processed Files", "file_attr_16px.png"},
        {"64 Processed Space", "hard_disk_16px.png"},  {"1024 Process Time", "time_16px.png"},
        {"2048 Performance", "performance_16px.png"},  {"4096 Excluded Dirs", "lock_center_16px.png"},
        {"8192 Excluded Files", "file_attr_16px.png"}, {"16384 Excluded Space", "hard_disk_16px.png"},
        {"131072 Errors", "file_action_16px.png"}};
    // As with the status list, each call builds a fresh object, while the table behind it is made
    // once.
    auto* object = new KVX_ConfigObj("StatusLabels");
    for (const auto& [name, icon] : kLabels) object->AddField(name.c_str(), icon.c_str(), 0);
    *labels = object;
    return 1;
  }

 private:
  // The samples use 11 for a running command and 1 for a completed one.
  uint32_t m_status;
  Fields m_values;
};

QWidget* Progress(uint32_t status, Fields values) {
  // The window borrows its server for its whole life: the sample stays.
  static std::vector<std::unique_ptr<SampleServer>> servers;
  // The server must exist before the window, which gets its bare address. Holding it by pointer
  // keeps that address valid when a second progress shot makes the vector grow.
  servers.push_back(std::make_unique<SampleServer>(status, std::move(values)));
  auto* dialog =
      new KVX_SizeProcessDlgEx(nullptr, nullptr, nullptr, nullptr, servers.back().get(), 1, 0, "Home Directories");
  // The answers do not change between calls, so the window looks the same however often it asks.
  dialog->FillDialog();
  return dialog;
}

}  // namespace

QV_SHOT(client_progress_running) {
  // The values are ready text and have to agree with each other: 18,530 files in 12 seconds make
  // the 1544 files per second shown. Fields 4 and 32 repeat one file count, and 8 and 64 repeat
  // one size.
  return Progress(11, {{"1", "/home/vovad/projects/archive/2025"},
                       {"2", "1,204"},
                       {"4", "18,530"},
                       {"8", "4.27 GB"},
                       {"32", "18,530"},
                       {"64", "4.27 GB"},
                       {"1024", "00:00:12"},
                       {"2048", "1544 Files/Sec"},
                       {"4096", "0"},
                       {"8192", "0"},
                       {"16384", "0 Bytes"},
                       {"131072", "0"}});
}

QV_SHOT(client_progress_completed) {
  // A finished command has no current directory, so field 1 is empty. The rate again follows from
  // the rest: 48,215 files in 31 seconds give 1555. The excluded counts are above zero here,
  // unlike in the running sample.
  return Progress(1, {{"1", ""},
                      {"2", "3,311"},
                      {"4", "48,215"},
                      {"8", "12.4 GB"},
                      {"32", "48,215"},
                      {"64", "12.4 GB"},
                      {"1024", "00:00:31"},
                      {"2048", "1555 Files/Sec"},
                      {"4096", "2"},
                      {"8192", "17"},
                      {"16384", "310 MB"},
                      {"131072", "0"}});
}
