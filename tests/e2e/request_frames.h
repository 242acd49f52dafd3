#pragma once
// Requests written frame by frame to a real server by a scripted peer, the
// answers it reads back, and the request budget a server takes at its
// start: what the tests of the bounds on requests share.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/net_raw_peer.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/net/KVX_NetMessage.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/config/KVP_Config.h"

// A request named GetStatusEx whose data pads it to about bytes, in few fields.
inline std::string QvPaddedRequest(uint32_t sequence, size_t bytes) {
  KVX_ConfigObj data;
  const std::string pad(32768, 'x');
  for (size_t held = 0; held < bytes; held += pad.size() + 16)
    data.AddField(("Pad" + std::to_string(held)).c_str(), pad.c_str(), 0);
  return NetRawFrame(sequence, KVX_NETCTL_MESSAGE, "GetStatusEx", NetEncode(data));
}

// The answer's name ("OK", "ERR") and its reason from a frame the peer read.
inline std::string QvAnswerOf(const std::string& frame, std::string* reason) {
  KVX_ConfigObj data;
  char text[512] = "";
  if (frame.size() > 88 && NetRawData(frame, &data)) data.GetField(KVX_NETMSG_REASON, text, sizeof(text));
  *reason = text;
  return frame.size() >= 88 ? std::string(frame.data() + 24, strnlen(frame.data() + 24, 64)) : std::string();
}

// The request budget (MiB) in the product configuration of $QUORVELLA_HOME,
// taken by the server's next start.
inline bool QvSetFrameBudget(uint32_t mib) {
  KVP_Config config(KVP_PRODUCT_TYPE);
  uint32_t error = 0;
  if (!config.Init("quorvl", &error) || !config.LoadConfig(&error)) return false;
  config.SetFrameBudgetMiB(mib);
  return config.SaveConfig(&error) != 0;
}
