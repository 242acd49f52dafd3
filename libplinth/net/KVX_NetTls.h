#pragma once
// TLS set-up of the control transport: the server's own certificate and the
// client's pinned fingerprints.
#include <cstddef>
#include <cstdint>
#include <string>

struct ssl_ctx_st;
struct x509_st;

// The SHA-256 fingerprint of cert: 64 lower-case hex digits, the form the pin
// file keeps and a client shows at the first contact. 1, or 0 with out empty.
int KVX_NetTlsFingerprint(x509_st* cert, char* out, size_t size);

// The server context from "<folder>/server.key" (0600) and
// "<folder>/server.crt". A missing pair is made (self-signed EC P-256); a
// pair that was read and fails to load or does not match is kept aside as
// ".corrupt-<time>" and a new one made; a file of it that is there but
// cannot be read (an I/O error) is left as it is and fails the call. The caller frees *out with
// SSL_CTX_free. It speaks TLS 1.2 and 1.3 with AEAD ciphers and no SHA-1
// signatures. 1, or 0 with the errno code or KVX_ERR_NET_CERTIFICATE.
int KVX_NetTlsServerContext(const char* folder, ssl_ctx_st** out, uint32_t* error);

// A client context: TLS 1.2 or newer; the server's certificate is not checked
// against any authority but pinned (KVX_NetTlsCheckPin). The caller frees
// *out with SSL_CTX_free.
int KVX_NetTlsClientContext(ssl_ctx_st** out, uint32_t* error);

// Checks fingerprint against the line of key ("host:port") in the pin file
// (lines "<key> <fingerprint>"). Without a line the first-contact decider
// is asked (none set: refused, so no program trusts a server it was not told
// to); an accepted fingerprint is stored (level 3 message). A changed one is reported with the file and the line to remove.
// 1, or 0 with KVX_ERR_NET_CERT_CHANGED, KVX_ERR_NET_CERT_UNKNOWN (refused
// first contact) or the errno code of reading or writing the file.
// With firstContact given, an accepted first contact is not stored here
// (*firstContact 1): the caller stores it with KVX_NetTlsStorePin once the
// server has answered as the server it looked for.
int KVX_NetTlsCheckPin(const char* file, const char* key, const char* fingerprint,
                       uint32_t* status, int* firstContact = nullptr);
// Stores key's fingerprint in the pin file (kept as it is when the line is
// there). 1, or 0 with the errno code of reading or writing the file.
int KVX_NetTlsStorePin(const char* file, const char* key, const char* fingerprint, uint32_t* status);

// Decides whether a server met for the first time is trusted: 1 accepts
// (the fingerprint is then stored), 0 refuses before anything is sent.
// Called with the pin file locked; it may ask a user.
using KVX_NetFirstContactFn = int (*)(const char* file, const char* key, const char* fingerprint);
// Sets the decider of this process and returns the one it replaces; null
// restores refusing every first contact.
KVX_NetFirstContactFn KVX_NetTlsSetFirstContact(KVX_NetFirstContactFn decide);

// What the last KVX_NetTlsCheckPin of this thread refused for a changed
// certificate: "host:port", the stored and the offered fingerprints and
// the pin file. 1 when that call was such a refusal, else 0 (all empty).
struct KVX_NetPinChange {
  char key[272];
  char stored[80];
  char offered[80];
  char file[4096];
};
int KVX_NetTlsLastPinChange(KVX_NetPinChange* out);

// Why this thread's last first contact could not store the certificate of
// the server, which had answered: its lock file or the known servers file
// ("/root/.q/known_servers.lock is a link (to /tmp/x); a lock file is used
// only as the file itself, never through a link"); "" when it was stored or
// no such store was tried since the last check.
std::string KVX_NetTlsPinNotStored();
// What a client says then of server ("Quorvella Server @ h:1"): "<server>
// answered, but its certificate cannot be stored, so it is not trusted and
// nothing was done: <why>"; "" when KVX_NetTlsPinNotStored is.
std::string KVX_NetTlsNotStoredText(const char* server);

// "<configuration folder>/known_servers" of this process.
int KVX_NetTlsPinFile(char* out, size_t size, uint32_t* error);
