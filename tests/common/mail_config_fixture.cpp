/*
 * Joins the user settings to the configuration and parameters held beside them; Init applies the
 * mail settings last, once loading and defaults have succeeded.
 */
#include "common/mail_config_fixture.h"

QvMailUserConfig::QvMailUserConfig() : params("Params"), config(135), user(&config, &params) {}

bool QvMailUserConfig::Init(uint16_t port, const char* sender, uint32_t* error) {
  if (!config.Init("quorvl", error) || !user.Init(&config, nullptr, error) || !user.InitDefConfig(&config))
    return false;
  user.SetEnableEmail(1);
  user.SetEmailServer("127.0.0.1");
  user.SetEmailServerPort(port);
  user.SetEmailAddress(sender);
  return true;
}
