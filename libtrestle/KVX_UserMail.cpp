/*
 * Works in two steps: the settings are read and handed to the mail client under the caller's lock,
 * then the message is sent with the lock released. Each failure returns 0 with a reason in why,
 * which must therefore point to a string.
 */
#include "libtrestle/KVX_UserMail.h"

#include "libplinth/mail/KVX_SmtpClient.h"
#include "libqvmodel/config/KVP_ConfigUser.h"

int KVX_SendUserMail(KVP_ConfigUser* user, std::mutex* lock, const char* recipients, const char* subject,
                     const char* body, int html, const std::vector<std::string>& attachments, std::string* why) {
  if (user == nullptr) {
    *why = "no user configuration";
    return 0;
  }
  KVX_SmtpClient client;
  std::string source;
  {
    // Clients may change the settings meanwhile: read them once, together.
    std::unique_lock<std::mutex> hold;
    // A default unique_lock owns nothing, so a null lock simply means no locking. Otherwise the
    // mutex is held until the block ends, early returns included.
    if (lock != nullptr) hold = std::unique_lock<std::mutex>(*lock);
    if (!user->GetEnableEmail()) {
      *why = "E-Mail Notifications are disabled";
      return 0;
    }
    uint32_t error = 0;
    if (!client.SetServer(user->GetEmailServer(), user->GetEmailServerPort(), user->GetEmailAccount(),
                          user->GetEmailPassword(), user->GetEmailLogin(), user->GetEmailSecureConnect(),
                          user->GetEmailConnectMode(), &error)) {
      *why = std::string("invalid e-mail server - ") + user->GetEmailServer();
      return 0;
    }
    // Copied because Send runs after the lock is gone, when the configuration may already have
    // changed.
    source = user->GetEmailAddress();
  }
  uint32_t error = 0;
  if (!client.Send(source.c_str(), recipients, subject, body, html, attachments, &error)) {
    *why = std::string("cannot send e-mail to ") + (recipients != nullptr ? recipients : "") + " (" +
           client.GetErrorText() + ")";
    return 0;
  }
  return 1;
}
