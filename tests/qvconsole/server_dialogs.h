#pragma once
// Helpers of the tests of the server dialogs: a main window connected to the
// loopback server, rows by name, buttons by text, one timer tick at once.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QTimerEvent>
#include <QTreeWidget>
#include <QtTest>
#include <memory>
#include <string>

#include "libplinth/KVX_Report.h"
#include "qvconsole/main/KVX_QuorvellaCln.h"
#include "tests/qvconsole/client_server.h"

inline constexpr int kDlgWaitMs = 60000;

// A window logged in to server over its saved connection; null on failure.
inline std::unique_ptr<KVX_QuorvellaCln> ConnectedWindow(QvClientServer& server) {
  if (!server.TrustInClient() || !server.SaveConnection()) return nullptr;
  auto window = std::make_unique<KVX_QuorvellaCln>();
  if (!window->InitConfig() || !window->InitGui(qApp)) return nullptr;
  if (!QTest::qWaitFor([&] { return window->GetInterface() != nullptr && window->GetCommandsView() != nullptr; },
                       kDlgWaitMs))
    return nullptr;
  return window;
}

// A window logged in to server through a relay in front of it on relayPort
// (pinned as the server); returned once its connection has read what it
// reads at the start (the status bar says it is connected), null on failure.
inline std::unique_ptr<KVX_QuorvellaCln> ConnectedWindowVia(QvClientServer& server, uint16_t relayPort) {
  if (!server.TrustRelayInClient(relayPort) || !server.SaveConnection()) return nullptr;
  auto window = std::make_unique<KVX_QuorvellaCln>();
  window->GetOptions()->AddField("port", std::to_string(relayPort).c_str(), 0);
  if (!window->InitConfig() || !window->InitGui(qApp)) return nullptr;
  if (!QTest::qWaitFor([&] { return window->GetStatusText()->text().startsWith("Connected To: "); }, kDlgWaitMs))
    return nullptr;
  return window;
}

// A folder (made here) whose path is exactly bytes bytes, below base, named
// in letter; empty on failure.
inline QString DeepFolder(const QString& base, const QString& letter, int bytes) {
  QString path = base;
  const int letterBytes = letter.toUtf8().size();
  while (bytes - path.toUtf8().size() > 250) path += "/" + letter.repeated(200 / letterBytes);
  path += "/" + QString(bytes - path.toUtf8().size() - 1, 'm');
  return path.toUtf8().size() == bytes && QDir().mkpath(path) ? path : QString();
}

inline QTreeWidgetItem* RowWithText(QTreeWidget* view, int column, const QString& text) {
  for (int i = 0; i < view->topLevelItemCount(); ++i)
    if (view->topLevelItem(i)->text(column) == text) return view->topLevelItem(i);
  return nullptr;
}

inline QStringList ColumnOf(const QTreeWidget* view, int column) {
  QStringList texts;
  for (int i = 0; i < view->topLevelItemCount(); ++i) texts << view->topLevelItem(i)->text(column);
  return texts;
}

inline QAbstractButton* ButtonWithText(QWidget* parent, const QString& text) {
  for (QAbstractButton* button : parent->findChildren<QAbstractButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

// One tick of a dialog's refresh timer, delivered at once.
inline void TickTimer(QObject* target, int timerId) {
  QTimerEvent event(timerId);
  QCoreApplication::sendEvent(target, &event);
}

// The row of the picker (or any list dialog) whose id is id made current and
// selected.
inline bool SelectRowById(QTreeWidget* view, uint32_t id) {
  for (int i = 0; i < view->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = view->topLevelItem(i);
    if (item->data(0, Qt::UserRole).toULongLong() != id) continue;
    view->setCurrentItem(item);
    item->setSelected(true);
    return true;
  }
  return false;
}

// A connection of the client's own (T a KVX_QuorvellaInterface, or a test
// subclass), logged in as the administrator; null on failure.
template <class T = KVX_QuorvellaInterface>
std::unique_ptr<T> LoginClient(QvClientServer& server) {
  if (!server.TrustInClient()) return nullptr;
  auto client = std::make_unique<T>();
  uint32_t status = 0, login = 0, userId = 0, permissions = 0;
  if (!client->Connect("127.0.0.1", server.Port(), 10000, &status) ||
      !client->Login(kQvClnAdmin, kQvClnPassword, &login, &userId, &permissions) || login != 1)
    return nullptr;
  return client;
}

// Collects the reported messages (level 5) while it lives.
class ReportedErrors {
 public:
  ReportedErrors() { KVX_SetErrorCallback(&ReportedErrors::Collect, this); }
  ~ReportedErrors() { KVX_SetErrorCallback(nullptr, nullptr); }
  bool Contains(const QString& text) const {
    for (const QString& line : m_lines)
      if (line.contains(text)) return true;
    return false;
  }
  const QStringList& Lines() const { return m_lines; }

 private:
  static int Collect(tagKVX_ERROR_DESCR* message, void* context) {
    if (message->level >= 5) static_cast<ReportedErrors*>(context)->m_lines << QString::fromUtf8(message->text);
    return 0;
  }
  QStringList m_lines;
};
