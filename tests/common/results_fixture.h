#pragma once
// Reports for the results window's tests: a small tree written to a
// temporary folder and scanned by the real scan engine, saved once and
// loaded into as many reports as a test needs (one with another host name
// and date too); and generated levels of any width built straight into a
// report. Header only: the QtTest programs link no test library.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "libplinth/KVX_Time.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libtrestle/scan/KVX_SizeManager.h"

// The scanned tree, below the input folder <tmp>/res:
//   only/deep/            the first level with more than a lone directory
//     a.txt 100, b.bin 5000, run.sh 30 (mode 755, "#!"), prog.exe 10,
//     odd:name.txt 7 (a name with a colon)
//     sub/  c.txt 2000, d.dat 70000
//     one/  x.log 10
//     empty/emptier/      no file below it
class QvResultsTree {
 public:
  QvResultsTree() {
    char pattern[] = "/tmp/qv-results-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    m_tmp = pattern;
    m_root = m_tmp + "/res";
    m_deep = m_root + "/only/deep";
    for (const char* dir : {"", "/only", "/only/deep", "/only/deep/sub", "/only/deep/one", "/only/deep/empty",
                            "/only/deep/empty/emptier"})
      if (mkdir((m_root + dir).c_str(), 0755) != 0) return;
    struct File {
      const char* path;
      size_t size;
      mode_t mode;
    };
    const File files[] = {{"a.txt", 100, 0644},    {"b.bin", 5000, 0644},   {"run.sh", 30, 0755},
                          {"prog.exe", 10, 0644},  {"odd:name.txt", 7, 0644}, {"sub/c.txt", 2000, 0644},
                          {"sub/d.dat", 70000, 0644}, {"one/x.log", 10, 0644}};
    for (const File& file : files) {
      std::string content(file.size, 'q');
      if (std::strcmp(file.path, "run.sh") == 0) content.replace(0, 10, "#!/bin/sh\n");
      if (!Write(m_deep + "/" + file.path, content, file.mode)) return;
    }
    KVX_SizeCommand command(nullptr);
    command.SetName("Results Fixture");
    command.AddInputDir(m_root.c_str());
    KVX_SizeManager engine(nullptr, nullptr, nullptr);
    if (!engine.Init(&command) || !engine.StartProcess()) return;
    engine.Wait(KVX_INFINITE);
    if (engine.GetProcessStatus() != KVX_PROC_COMPLETED) return;
    m_file = m_tmp + "/fixture.qvr";
    uint32_t error = 0;
    m_ok = engine.GetSizeReport()->Save(m_file.c_str(), nullptr, nullptr, &error) != 0;
  }
  ~QvResultsTree() {
    if (!m_tmp.empty()) std::system(("rm -rf '" + m_tmp + "'").c_str());
  }
  QvResultsTree(const QvResultsTree&) = delete;
  QvResultsTree& operator=(const QvResultsTree&) = delete;

  bool Ok() const { return m_ok; }
  // The input folder and the first level with more than a lone directory.
  const std::string& Root() const { return m_root; }
  const std::string& Deep() const { return m_deep; }

  // A fresh report of the scan; host and date replaced when given (with a
  // date, the report's time becomes unixTime).
  std::unique_ptr<KVX_SizeReport> NewReport(const char* host = nullptr, const char* date = nullptr,
                                            int64_t unixTime = 981201600) const {
    auto report = std::make_unique<KVX_SizeReport>(nullptr, nullptr, nullptr);
    uint32_t error = 0;
    if (!m_ok || report->Load(m_file.c_str(), 1, nullptr, &error) == 0) return nullptr;
    report->SetCommandName("Results Fixture");
    if (host != nullptr) report->SetHostName(host);
    if (date != nullptr) {
      report->SetDate(date);
      report->SetAbsTime(KVX_UnixToAbsTime(unixTime, 0));
    }
    return report;
  }

 private:
  static bool Write(const std::string& path, const std::string& content, mode_t mode) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0) return false;
    bool ok = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    close(fd);
    return ok && chmod(path.c_str(), mode) == 0;
  }

  std::string m_tmp;
  std::string m_root;
  std::string m_deep;
  std::string m_file;
  bool m_ok = false;
};

// A folder of `files` small files in subfolders of 500, written under /tmp
// and scanned by the real scan engine; the report of the scan, or null.
inline std::unique_ptr<KVX_SizeReport> QvScanGeneratedFolder(uint32_t files) {
  char pattern[] = "/tmp/qv-generated-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return nullptr;
  const std::string root = pattern;
  bool written = true;
  char path[4096];
  for (uint32_t i = 0; i < files && written; ++i) {
    if (i % 500 == 0) {
      std::snprintf(path, sizeof(path), "%s/part%u", root.c_str(), i / 500);
      written = mkdir(path, 0755) == 0;
    }
    std::snprintf(path, sizeof(path), "%s/part%u/file%u.dat", root.c_str(), i / 500, i);
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    written = written && fd >= 0 && write(fd, "0123456789abcdefghijklmnop", 1 + i % 26) == static_cast<ssize_t>(1 + i % 26);
    if (fd >= 0) close(fd);
  }
  std::unique_ptr<KVX_SizeReport> report;
  if (written) {
    KVX_SizeCommand command(nullptr);
    command.SetName("Generated Folder");
    command.AddInputDir(root.c_str());
    KVX_SizeManager engine(nullptr, nullptr, nullptr);
    if (engine.Init(&command) && engine.StartProcess()) {
      engine.Wait(KVX_INFINITE);
      const std::string file = root + ".qvr";
      uint32_t error = 0;
      if (engine.GetProcessStatus() == KVX_PROC_COMPLETED &&
          engine.GetSizeReport()->Save(file.c_str(), nullptr, nullptr, &error) != 0) {
        report = std::make_unique<KVX_SizeReport>(nullptr, nullptr, nullptr);
        if (report->Load(file.c_str(), 1, nullptr, &error) == 0) report.reset();
      }
      std::remove(file.c_str());
    }
  }
  std::system(("rm -rf '" + root + "'").c_str());
  return report;
}

// A report whose root holds the input "/gen" with `entries` files of sizes
// 1..entries (file i named "f<i>.dat"), and `dirs` subdirectories each
// holding one file. Built straight into the tree, no disk involved.
inline std::unique_ptr<KVX_SizeReport> QvWideReport(uint32_t entries, uint32_t dirs = 0) {
  auto report = std::make_unique<KVX_SizeReport>(nullptr, nullptr, nullptr);
  tagKVX_FILE_DATE dates = {0, 0, 0};
  KVX_SizeTree* input = nullptr;
  if (!report->AddTreeDir(report->GetSizeTree(), "/gen", &dates, 0x10, 0, 0, &input)) return nullptr;
  char name[64];
  for (uint32_t i = 1; i <= entries; ++i) {
    std::snprintf(name, sizeof(name), "f%u.dat", i);
    if (!report->AddTreeFile(input, name, i, &dates, 0x20, 0, 0)) return nullptr;
  }
  for (uint32_t i = 1; i <= dirs; ++i) {
    std::snprintf(name, sizeof(name), "d%u", i);
    KVX_SizeTree* dir = nullptr;
    if (!report->AddTreeDir(input, name, &dates, 0x10, 0, 0, &dir)) return nullptr;
    if (!report->AddTreeFile(dir, "x.dat", 10, &dates, 0x20, 0, 0)) return nullptr;
  }
  report->UpdateTotals();
  report->SetCommandName("Wide Level");
  return report;
}
