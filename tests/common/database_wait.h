#pragma once
// The wait windows of the client's database steps in dialog scripts, and a
// data source of a database host given by address.
#include <QDialog>
#include <QFile>
#include <QString>
#include <QTest>

#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_StatusLabel.h"

// Lets count wait windows of database steps run until their step ends.
inline void ExpectDatabaseWaits(KVX_DialogScript& script, int count = 1) {
  for (int i = 0; i < count; ++i)
    script.ExpectDialog("KVX_ProgressDlg", "", [](QDialog&) { return KVX_DialogHandler::RunLoop; });
}

// The text of a wait window once it shows one that holds part.
inline QString DatabaseWaitText(QDialog& d, const QString& part) {
  auto* label = d.findChild<KVX_StatusLabel*>();
  if (label == nullptr) return QString();
  (void)QTest::qWaitFor([&] { return label->GetText().contains(part); }, 30000);
  return label->GetText();
}

// Writes odbc.ini with the PostgreSQL data source dsn at 127.0.0.1:port.
inline bool WritePostgresSource(const QString& ini, const QString& dsn, uint16_t port, const QString& database,
                                const QString& user) {
  QFile file(ini);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const QString text = "[" + dsn + "]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so\nServername=127.0.0.1\n" +
                       "Port=" + QString::number(port) + "\nDatabase=" + database + "\nUsername=" + user +
                       "\nSSLMode=disable\nByteaAsLongVarBinary=1\n";
  return file.write(text.toUtf8()) > 0;
}
