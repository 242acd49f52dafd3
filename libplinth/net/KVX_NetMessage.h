#pragma once
// One message of the control transport: a name (the command of a request,
// "OK" or "ERR" of a reply), a control code, control flags, the request's
// sequence number and a data node whose children are the message's fields.
#include <cstddef>
#include <cstdint>
#include <string>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

// Name buffer: at most 63 bytes and the terminator.
constexpr size_t KVX_NETMSG_NAME_SIZE = 64;

// Control codes. 1 is an ordinary request or reply, handed to the server's
// DoCommand; 2 to 10 belong to the transport itself (session set-up and file
// transfer) and never reach DoCommand.
constexpr uint32_t KVX_NETCTL_MESSAGE = 1;
constexpr uint32_t KVX_NETCTL_SETUP_REQUEST = 2;   // client's two session times
constexpr uint32_t KVX_NETCTL_SETUP_REPLY = 3;     // server's two session times and login mode
constexpr uint32_t KVX_NETCTL_DOWNLOAD = 4;        // client asks for a server file
constexpr uint32_t KVX_NETCTL_UPLOAD = 5;          // client offers a file for a server path
constexpr uint32_t KVX_NETCTL_TRANSFER_ANSWER = 6; // accepted (with the size) or refused (with a status)
constexpr uint32_t KVX_NETCTL_DATA = 7;            // one chunk of file bytes (raw payload)
constexpr uint32_t KVX_NETCTL_DATA_END = 8;        // all chunks sent
constexpr uint32_t KVX_NETCTL_TRANSFER_DONE = 9;   // receiver's final status of an upload
constexpr uint32_t KVX_NETCTL_TRANSFER_ABORT = 10; // sender gives up mid-transfer (with a status)

class KVX_NetMessage : public KVX_Object {
 public:
  KVX_NetMessage();
  ~KVX_NetMessage() override;
  KVX_NetMessage(const KVX_NetMessage&) = delete;
  KVX_NetMessage& operator=(const KVX_NetMessage&) = delete;

  // Sets the name, empties the data (destroying every child still linked in)
  // and resets control code (KVX_NETCTL_MESSAGE), flags and sequence number.
  // A null name or one over 63 bytes leaves the name empty and gives 0.
  int Init(const char* name);

  const char* GetCommandName() const { return m_name; }
  // Copies name; a null name or one over 63 bytes is refused (0, name unchanged).
  int SetCommandName(const char* name);
  KVX_ConfigObj* GetData() { return &m_data; }
  const KVX_ConfigObj* GetData() const { return &m_data; }

  uint32_t GetControlCode() const { return m_controlCode; }
  void SetControlCode(uint32_t code) { m_controlCode = code; }
  uint32_t GetControlFlags() const { return m_controlFlags; }
  void SetControlFlags(uint32_t flags) { m_controlFlags = flags; }
  // The request's number; a reply carries the number of the request it answers.
  uint32_t GetSequence() const { return m_sequence; }
  void SetSequence(uint32_t sequence) { m_sequence = sequence; }

 private:
  char m_name[KVX_NETMSG_NAME_SIZE] = {};
  uint32_t m_controlCode = KVX_NETCTL_MESSAGE;
  uint32_t m_controlFlags = 0;
  uint32_t m_sequence = 0;
  KVX_ConfigObj m_data;
};

// The field of a reply that says why a request was refused or a check failed.
#define KVX_NETMSG_REASON "Reason"
// A handler that refuses a request for a reason its peer can act on (a
// setting the server cannot use), or answers that a check failed, says why
// here, on its connection's thread: KVX_NETMSG_REASON of the reply (an "ERR"
// holds nothing else; an "OK" holds its results too). Never a secret.
void KVX_SetRefusalReason(const char* text);
// The reason set on this thread since the last take ("" when none).
std::string KVX_TakeRefusalReason();
// The reason a reply gives ("" when it gives none).
std::string KVX_GetRefusalReason(const KVX_NetMessage& reply);
