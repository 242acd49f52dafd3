#pragma once
// The client's application object.
#include <QApplication>
#include <cstdint>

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
