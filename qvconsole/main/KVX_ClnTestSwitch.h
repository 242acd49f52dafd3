#pragma once
// The client's test switch: with QVCONSOLE_TEST_RECORD naming a file, the
// client appends a line for each top-level window it shows ("window<TAB>
// title") and each message box ("box<TAB>kind<TAB>title<TAB>text", line
// breaks of the text written as "\n"), answers every box with its default
// button (else OK), lets a wait window follow its work to the end and
// then closes it, refuses its other dialogs and file choosers, starts no
// program, and quits once its first window is shown unless
// QVCONSOLE_TEST_STAY is 1. Without the variable nothing changes.
#include <QObject>
#include <QString>
#include <memory>

class KVX_ClnTestSwitch : public QObject {
  Q_OBJECT
 public:
  KVX_ClnTestSwitch();
  ~KVX_ClnTestSwitch() override;

  // Installs the switch when the environment asks for it; 1 when installed.
  int Install();
  // Appends one record line (and flushes it).
  void Record(const QString& line);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Handler;
  QString m_file;
  bool m_stay = false;
  bool m_quitting = false;
  std::unique_ptr<Handler> m_handler;
};
