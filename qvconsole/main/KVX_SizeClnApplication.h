#pragma once
// The client's application object and the run modes other than the main
// window.
#include <QApplication>
#include <cstdint>

class KVX_ConfigObj;
class KVX_QuorvellaCln;

class KVX_SizeClnApplication : public QApplication {
  Q_OBJECT
 public:
  KVX_SizeClnApplication(int& argc, char** argv);
  ~KVX_SizeClnApplication() override;

  // The main window while the main window mode runs, else null.
  KVX_QuorvellaCln* GetMainWindow() const { return m_mainWindow; }
  void SetMainWindow(KVX_QuorvellaCln* window) { m_mainWindow = window; }

 private:
  KVX_QuorvellaCln* m_mainWindow = nullptr;
};

// The reports browser (or the one report reportId) and the space monitors
// dialog on their own; they come with their windows. 1 after the run.
int KVX_RunReportsMode(KVX_SizeClnApplication* application, KVX_ConfigObj* params, uint32_t reportId);
int KVX_RunMonitorsMode(KVX_SizeClnApplication* application, KVX_ConfigObj* params);
