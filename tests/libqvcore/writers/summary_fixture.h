#pragma once
// Reports, configuration and a clock for the summary writers' tests: two
// hosts, three reports whose items carry characters every format must escape
// ("Tom & Jerry's", "a,b", "<b>x", a name holding the byte 0xFF), and a
// category table of 50, 30, 19.5, 0.3 and 0.2 percent.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_List.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"

class KVX_SizeReportSummary;

// A folder under /tmp removed with its content.
class QvWriterDir {
 public:
  QvWriterDir();
  ~QvWriterDir();
  QvWriterDir(const QvWriterDir&) = delete;
  QvWriterDir& operator=(const QvWriterDir&) = delete;
  std::string File(const std::string& name) const { return m_path + "/" + name; }
  const std::string& Path() const { return m_path; }
  // Entry names, sorted.
  std::vector<std::string> List() const;

 private:
  std::string m_path;
};

// 2025-10-09 08:53:20 UTC; the tests run with TZ=UTC.
constexpr int64_t kQvWriterNow = 1760000000;

class QvSummaryFixture {
 public:
  QvSummaryFixture();
  ~QvSummaryFixture();

  // Fixed clock, host "testhost", user "tester", and the category table.
  void Prepare(KVX_SizeReportSummary* writer, int withCategories = 1);

  // A report of its own (not in the list), filled by the caller.
  KVX_SizeReport* NewReport(const char* host, const char* command, const char* title, uint64_t absTime);

  KVP_Config config{135};
  KVX_ConfigObj options{"Params"};
  KVX_SizeConfigUser user{&config, &options};
  KVX_Event stop{1, 0};
  std::vector<std::unique_ptr<KVX_SizeReport>> reports;
  KVX_List<KVX_SizeReportInfo*> list;
};

// Adds a directory (null parent: an input under the root) or a file.
KVX_SizeTree* QvAddDir(KVX_SizeReport* report, KVX_SizeTree* parent, const char* name);
void QvAddFile(KVX_SizeReport* report, KVX_SizeTree* parent, const char* name, uint64_t size,
               uint32_t owner = 0);

// Golden files: compared byte for byte with tests/data/writers/<name>; the
// output is kept in the build tree beside the test. QV_UPDATE_GOLDEN=1
// writes the golden file instead.
std::string QvGoldenDiff(const std::string& name, const std::string& produced);
std::string QvReadAll(const std::string& path);
// Output of a command line with its exit status.
int QvRunCommand(const std::string& command, std::string* output);
