#pragma once
// One time series of a report view's history analysis: the view's reports
// of one host name, input signature and report label, in view order.
#include <cstdint>
#include <string>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"

class KVX_ConfigObj;
class KVX_SizeReportView;
class KVX_SqlManager;

class KVX_SizeHistoryChart : public KVX_Object {
 public:
  KVX_SizeHistoryChart();
  KVX_SizeHistoryChart(const char* name, const char* hostName, const char* inputSignature,
                       const char* inputDescription, const char* reportLabel);
  ~KVX_SizeHistoryChart() override;
  KVX_SizeHistoryChart(const KVX_SizeHistoryChart&) = delete;
  KVX_SizeHistoryChart& operator=(const KVX_SizeHistoryChart&) = delete;

  int IsValid() const { return m_valid; }
  uint32_t GetChartId() const { return m_chartId; }
  void SetChartId(uint32_t id) { m_chartId = id; }
  int IsSelected() const { return m_selected; }
  void SetSelected(int selected) { m_selected = selected; }
  const char* GetName() const { return m_name; }
  void SetName(const char* name);
  // Title and footer are kept whole: the title holds a command name of its
  // own record's 259 bytes after its words, the footer a host, the inputs
  // and a label of 259 bytes each.
  const char* GetTitle() const { return m_title.c_str(); }
  void SetTitle(const char* title);
  const char* GetFooter() const { return m_footer.c_str(); }
  void SetFooter(const char* footer);
  const char* GetHostName() const { return m_hostName; }
  const char* GetInputSignature() const { return m_inputSignature; }
  const char* GetInputDescription() const { return m_inputDescription; }
  uint32_t GetInputId() const { return m_inputId; }
  void SetInputId(uint32_t id) { m_inputId = id; }
  const char* GetReportLabel() const { return m_reportLabel; }
  uint32_t GetReportLabelId() const { return m_reportLabelId; }
  void SetReportLabelId(uint32_t id) { m_reportLabelId = id; }
  // The view's records of the series (not owned).
  KVX_List<KVX_SizeReportInfo*>* GetReports() { return &m_reports; }

  // Takes the record when host name, input signature and label are the
  // chart's (byte-exact).
  int ProcessReport(KVX_SizeReportInfo* record);
  // Title and footer from the chart's last report; sqlManager is not used.
  int Init(KVX_SqlManager* sqlManager);
  int InitTitle();
  // Removes the report items, not the records.
  int ClearAll();
  // One value per report in order: total files when files is nonzero, else total space.
  int BuildValueList(uint32_t files, KVX_List<uint64_t>* out);

  int Serialize(KVX_ConfigObj* object);
  // The chart's reports must be records of owner, read before the charts.
  int Deserialize(KVX_ConfigObj* object, KVX_SizeReportView* owner);

 protected:
  int SerializeReports(KVX_ConfigObj* node);
  int DeserializeReports(KVX_ConfigObj* node, KVX_SizeReportView* owner);

 private:
  int m_valid = 1;
  uint32_t m_chartId = KVX_NO_ID;
  int m_selected = 1;
  char m_name[KVX_NAME_SIZE] = {};
  std::string m_title;
  std::string m_footer;
  char m_hostName[KVX_NAME_SIZE] = {};
  char m_inputSignature[KVX_NAME_SIZE] = {};
  char m_inputDescription[KVX_NAME_SIZE] = {};
  uint32_t m_inputId = KVX_NO_ID;
  char m_reportLabel[KVX_NAME_SIZE] = {};
  uint32_t m_reportLabelId = KVX_NO_ID;
  KVX_List<KVX_SizeReportInfo*> m_reports;
};
