#pragma once
// The dialog script of QtTest programs: every unexpected dialog, box or
// chooser, and every expectation left unmet at the end of the scope, fails the
// running test function at once with its class and title.
#include <QTest>

#include "libtrestleui/KVX_DialogRunner.h"

class GuiScript : public KVX_DialogScript {
 public:
  GuiScript() {
    SetFailHook([](const QString& message) { QTest::qFail(qPrintable(message), __FILE__, __LINE__); });
  }
  // Every report the client fetches comes under the loader's progress
  // window, which runs until the fetch ends.
  GuiScript& ExpectFetch() {
    ExpectDialog("KVX_ProgressDlg", "", [](QDialog&) { return KVX_DialogHandler::RunLoop; });
    return *this;
  }
};

// A script that also lets one dialog class pass whenever it opens, closing it
// and counting it: for a window whose opening depends on how far a stopped
// run got (a run stopped early may or may not have stored a report). With
// fetches, the progress window of a report's fetch before it runs to its end.
class GuiScriptAllowing : public GuiScript {
 public:
  explicit GuiScriptAllowing(const char* className, bool fetches = false)
      : m_className(QString::fromLatin1(className)), m_fetches(fetches) {}
  Verdict OnDialog(QDialog& dialog) override {
    const QLatin1String shown(dialog.metaObject()->className());
    if (m_className == shown) {
      ++m_allowed;
      return Reject;
    }
    if (m_fetches && shown == QLatin1String("KVX_ProgressDlg")) return RunLoop;
    return GuiScript::OnDialog(dialog);
  }
  int Allowed() const { return m_allowed; }

 private:
  QString m_className;
  bool m_fetches = false;
  int m_allowed = 0;
};
