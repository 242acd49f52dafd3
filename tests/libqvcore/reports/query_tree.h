#pragma once
// Small report trees for the query tests: directories and files added by
// path below one input, owners by name, totals made at the end.
#include <cstdint>
#include <map>
#include <string>

#include "libqvmodel/base/KVX_UserInfo.h"
#include "libqvmodel/base/KVX_UserList.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"

class QvQueryTree {
 public:
  // input is the input's full name ("/r").
  explicit QvQueryTree(const std::string& input = "/r") : m_report(nullptr, nullptr, nullptr) {
    tagKVX_FILE_DATE dates = {0, 0, 0};
    m_report.AddTreeDir(m_report.GetSizeTree(), input.c_str(), &dates, 0x10, 0, 0, &m_input);
    m_dirs[""] = m_input;
  }
  KVX_SizeReport* Report() { return &m_report; }
  KVX_SizeTree* Input() { return m_input; }
  KVX_SizeTree* Dir(const std::string& rel) { return m_dirs.at(rel); }

  // rel "a/b": parents must exist. owner "" for none.
  KVX_SizeTree* AddDir(const std::string& rel, const std::string& owner = "", uint64_t created = 0) {
    tagKVX_FILE_DATE dates = {created, created, created};
    KVX_SizeTree* node = nullptr;
    m_report.AddTreeDir(Parent(rel), Leaf(rel).c_str(), &dates, 0x10, OwnerId(owner), 0, &node);
    m_dirs[rel] = node;
    return node;
  }
  void AddFile(const std::string& rel, uint64_t size, const std::string& owner = "", uint64_t time = 0) {
    tagKVX_FILE_DATE dates = {time, time, time};
    m_report.AddTreeFile(Parent(rel), Leaf(rel).c_str(), size, &dates, 0x20, OwnerId(owner), 0);
  }
  // Totals of every node and of the report.
  void Finish() {
    m_report.UpdateTotals();
    m_report.SetTotalFiles(m_report.GetSizeTree()->GetTotalFiles());
    m_report.SetTotalSpace(m_report.GetSizeTree()->GetTotalSpace());
  }
  tagKVX_SIZE_LIST_ITEM* Item(const std::string& rel) {
    tagKVX_SIZE_LIST_ITEM* item = nullptr;
    Parent(rel)->GetItem(Leaf(rel).c_str(), &item);
    return item;
  }

 private:
  uint32_t OwnerId(const std::string& owner) {
    if (owner.empty()) return 0;
    KVX_UserInfo* user = nullptr;
    m_report.GetUserList()->AddUser(owner.c_str(), &user);
    return user->GetUserId();
  }
  KVX_SizeTree* Parent(const std::string& rel) {
    const size_t slash = rel.rfind('/');
    return slash == std::string::npos ? m_input : m_dirs.at(rel.substr(0, slash));
  }
  static std::string Leaf(const std::string& rel) {
    const size_t slash = rel.rfind('/');
    return slash == std::string::npos ? rel : rel.substr(slash + 1);
  }

  KVX_SizeReport m_report;
  KVX_SizeTree* m_input = nullptr;
  std::map<std::string, KVX_SizeTree*> m_dirs;
};
