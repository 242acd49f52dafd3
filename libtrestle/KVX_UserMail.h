#pragma once
// Mail from a user configuration's settings: the one place that turns the
// configured mail server into a sent message, used by post-analysis actions,
// the space monitors and the e-mailed report of a finished analysis.
#include <mutex>
#include <string>
#include <vector>

class KVP_ConfigUser;

// Sends one message through the user configuration's mail server, read
// under lock (may be null). 0 with *why when e-mail notifications are off
// ("E-Mail Notifications are disabled"), the settings are unusable or the
// server refused the message.
int KVX_SendUserMail(KVP_ConfigUser* user, std::mutex* lock, const char* recipients, const char* subject,
                     const char* body, int html, const std::vector<std::string>& attachments, std::string* why);
