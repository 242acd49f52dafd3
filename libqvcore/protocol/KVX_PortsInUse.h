#pragma once
// The ports a server listens on at this start, sent with the copy of its
// configuration it hands a client: the command line may give others than
// the saved ones, and a client's options show what is so beside what they
// edit. A server of an older build sends none (all 0).
#include <cstdint>

#include "libplinth/KVX_ConfigObj.h"

#define KVX_KEY_CONTROL_PORT_IN_USE "ControlPortInUse"
#define KVX_KEY_WEB_PORT_IN_USE "WebPortInUse"
#define KVX_KEY_CONTROL_PORT_OPTION "ControlPortOption"
#define KVX_KEY_WEB_PORT_OPTION "WebPortOption"

struct tagKVX_PORTS_IN_USE {
  uint16_t control = 0;        // the control port listened on
  uint16_t web = 0;            // the web port, 0 while the web interface is off
  uint16_t controlOption = 0;  // -control_port of the command line, 0: none
  uint16_t webOption = 0;      // -web_access_port, 0: none
};

inline tagKVX_PORTS_IN_USE KVX_ReadPortsInUse(KVX_ConfigObj* object) {
  tagKVX_PORTS_IN_USE ports;
  if (object == nullptr) return ports;
  const auto port = [object](const char* key) {
    uint32_t value = 0;
    return object->GetField(key, &value) && value <= 65535 ? static_cast<uint16_t>(value) : uint16_t{0};
  };
  ports.control = port(KVX_KEY_CONTROL_PORT_IN_USE);
  ports.web = port(KVX_KEY_WEB_PORT_IN_USE);
  ports.controlOption = port(KVX_KEY_CONTROL_PORT_OPTION);
  ports.webOption = port(KVX_KEY_WEB_PORT_OPTION);
  return ports;
}
