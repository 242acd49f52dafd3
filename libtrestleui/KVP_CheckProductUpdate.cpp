/*
 * Shows an update record's product, version, date and release-notes address in a box, offers to
 * open the address when it is a web link, and returns 1 on every path, a null record included.
 */
#include "libtrestleui/KVP_CheckProductUpdate.h"

#include <QMessageBox>
#include <QString>
#include <QUrl>

#include "libtrestle/KVP_Update.h"
#include "libtrestleui/KVX_DialogRunner.h"

namespace {

QString OrDash(const char* text) { return text != nullptr && *text != '\0' ? QString::fromUtf8(text) : "-"; }

}  // namespace

int KVP_CheckProductUpdate(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVP_Update* update) {
  (void)config;
  (void)user;
  if (update == nullptr) return 1;
  const QString notes = QString::fromUtf8(update->GetReleaseNotesUrl());
  const QUrl url(notes, QUrl::StrictMode);
  const bool web = url.isValid() && !url.host().isEmpty() &&
                   (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
  QString text = QString("Product: %1\nVersion: %2\nDate: %3\nRelease notes: %4\n\n"
                         "Updates of this product come through the system's package manager.")
                     .arg(OrDash(update->GetProductName()), OrDash(update->GetVersion()), OrDash(update->GetDate()),
                          notes.isEmpty() ? "-" : notes);
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  if (web) {
    text += "\n\nOpen the release notes?";
    buttons = QMessageBox::Open | QMessageBox::Ok;
  }
  const QMessageBox::StandardButton answer =
      KVX_DialogRunner::Ask(parent, KVX_DialogRunner::Information, "Message", text, buttons, QMessageBox::Ok);
  if (web && answer == QMessageBox::Open) {
    const QByteArray link = url.toString(QUrl::FullyEncoded).toUtf8();
    KVX_DialogRunner::Launch(link.constData(), nullptr, 0);
  }
  return 1;
}
