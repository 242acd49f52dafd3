/*
 * Sets up a message's name and control fields, and passes along the text that explains a refusal.
 * That text waits in a slot of its own per thread, so it must be set and taken on the same thread.
 */
#include "libplinth/net/KVX_NetMessage.h"

#include <cstring>

KVX_NetMessage::KVX_NetMessage() = default;

KVX_NetMessage::~KVX_NetMessage() = default;

// Clears the data even when the name is refused, and then leaves the name empty.
int KVX_NetMessage::Init(const char* name) {
  m_data.Clear();
  m_controlCode = KVX_NETCTL_MESSAGE;
  m_controlFlags = 0;
  m_sequence = 0;
  if (SetCommandName(name)) return 1;
  m_name[0] = '\0';
  return 0;
}

int KVX_NetMessage::SetCommandName(const char* name) {
  // A longer name is refused, never cut: a cut name is another command.
  if (!name) return 0;
  size_t length = strnlen(name, KVX_NETMSG_NAME_SIZE);
  if (length >= KVX_NETMSG_NAME_SIZE) return 0;
  memcpy(m_name, name, length + 1);
  return 1;
}

namespace {
thread_local std::string t_refusalReason;
}  // namespace

void KVX_SetRefusalReason(const char* text) { t_refusalReason = text != nullptr ? text : ""; }

std::string KVX_TakeRefusalReason() {
  std::string text;
  // The swap empties the slot, so one reason cannot be taken twice.
  text.swap(t_refusalReason);
  return text;
}

std::string KVX_GetRefusalReason(const KVX_NetMessage& reply) {
  char text[KVX_PATH_SIZE * 2] = "";
  reply.GetData()->GetField(KVX_NETMSG_REASON, text, sizeof(text));
  return text;
}
