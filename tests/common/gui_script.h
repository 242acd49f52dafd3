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
};

// A script that also lets one dialog class pass whenever it opens, closing it
// and counting it: for a window whose opening depends on how far a stopped
// run got (a run stopped early may or may not have stored a report).
class GuiScriptAllowing : public GuiScript {
 public:
  explicit GuiScriptAllowing(const char* className) : m_className(QString::fromLatin1(className)) {}
  Verdict OnDialog(QDialog& dialog) override {
    if (m_className == QLatin1String(dialog.metaObject()->className())) {
      ++m_allowed;
      return Reject;
    }
    return GuiScript::OnDialog(dialog);
  }
  int Allowed() const { return m_allowed; }

 private:
  QString m_className;
  int m_allowed = 0;
};
