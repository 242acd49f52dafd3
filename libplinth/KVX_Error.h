#pragma once
// Texts of error codes: operating-system (errno) codes and our own 100000-range codes.
#include <cstddef>
#include <cstdint>

// Status codes of the control transport (errno values of failed socket calls
// are reported as they are).
constexpr uint32_t KVX_ERR_UNREADABLE = 100146;          // sound content this version cannot read
constexpr uint32_t KVX_ERR_NET_TLS = 100300;               // TLS handshake or channel failed
constexpr uint32_t KVX_ERR_NET_CERT_CHANGED = 100301;      // pinned certificate differs
constexpr uint32_t KVX_ERR_NET_BAD_FRAME = 100302;         // invalid frame or set-up
constexpr uint32_t KVX_ERR_NET_TOO_LARGE = 100303;         // message over the frame cap
constexpr uint32_t KVX_ERR_NET_TRANSFER_REFUSED = 100304;  // file transfer refused
constexpr uint32_t KVX_ERR_NET_CLOSED = 100305;            // connection closed
constexpr uint32_t KVX_ERR_NET_NOT_CONNECTED = 100306;     // no connection
constexpr uint32_t KVX_ERR_NET_HOST = 100307;              // host name unknown or too long
constexpr uint32_t KVX_ERR_NET_CERTIFICATE = 100308;       // server certificate cannot be made
constexpr uint32_t KVX_ERR_NET_CERT_UNKNOWN = 100319;      // first contact not accepted
constexpr uint32_t KVX_ERR_NET_ADDRESS_FULL = 100320;      // server refused: its places for the address are in use
constexpr uint32_t KVX_ERR_NET_SERVER_FULL = 100321;       // server refused: all its places are in use
constexpr uint32_t KVX_ERR_NET_NOT_CONTROL = 100322;       // first contact: no control port answered there
constexpr uint32_t KVX_ERR_NET_BUDGET = 100323;            // request refused: all connections' frames at their budget
constexpr uint32_t KVX_ERR_NET_TRANSFER_TOO_LARGE = 100324;  // a transfer declared more than a report file may be
constexpr uint32_t KVX_ERR_NET_SETUP_SILENT = 100325;      // first contact: no set-up answer in time
constexpr uint32_t KVX_ERR_NET_SETUP_CLOSED = 100326;      // first contact: closed during the set-up

// Writes the text of code into buf (cut to size) and returns buf, or "" when
// buf is null or size is 0. Codes without a text give "Unknown error <code>".
const char* KVX_GetErrorDescr(uint32_t code, char* buf, size_t size);
