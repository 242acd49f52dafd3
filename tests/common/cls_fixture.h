#pragma once
// A small tree on disk for the file category tests, scanned by the scan
// engine into a report: files of every size class, modification and access
// times spread over ages, months, years and hours around a reference time,
// hidden, read-only, sparse, link and fifo entries, two owners when the
// tests run as root (the owners are recorded as numbers: the report asks
// for its owner names later), and a set of custom rule lists.
#include <cstdint>
#include <memory>
#include <string>

class KVX_SearchRuleFactory;
class KVX_SearchRuleSet;
class KVX_SizeManager;
class KVX_SizeReport;
class KVX_SizeTree;
class QvScanTempDir;

class QvClsFixture {
 public:
  // The categorize modes of the results window, in the order it offers them.
  static const uint32_t kModes[18];

  // Builds and scans the tree; Error() tells what failed.
  QvClsFixture();
  ~QvClsFixture();
  QvClsFixture(const QvClsFixture&) = delete;
  QvClsFixture& operator=(const QvClsFixture&) = delete;

  // "" when the tree was built and scanned.
  const std::string& Error() const { return m_error; }
  // The scanned folder.
  const std::string& Root() const { return m_root; }
  // The report (owned by the fixture) and the node of the scanned folder.
  KVX_SizeReport* Report();
  KVX_SizeTree* Input();
  // The custom rule lists: "Text Files" (txt and log), "Big Files" (over
  // 1 MB) and "Old Files" (modified more than a year before the reference).
  KVX_SearchRuleSet* CustomRules() { return m_custom.get(); }
  KVX_SearchRuleFactory* Factory() { return m_factory.get(); }
  // The "now" the file times were set against (absolute time): the last
  // second of the local day ten minutes after the fixture was made.
  uint64_t RefTime() const { return m_ref; }
  // Files below the folder, as the scan counts them.
  uint32_t FileCount() const { return m_files; }

 private:
  int Build();

  std::unique_ptr<QvScanTempDir> m_dir;
  std::unique_ptr<KVX_SizeManager> m_engine;
  std::unique_ptr<KVX_SearchRuleFactory> m_factory;
  std::unique_ptr<KVX_SearchRuleSet> m_custom;
  std::string m_root;
  std::string m_error;
  uint64_t m_ref = 0;
  uint32_t m_files = 0;
};
