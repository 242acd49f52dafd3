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
