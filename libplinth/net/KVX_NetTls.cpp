#include "libplinth/net/KVX_NetTls.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/file.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "libplinth/KVX_AppFolders.h"
#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_FolderLock.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_QvxFile.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Types.h"

namespace {

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct BnFree {
  void operator()(BIGNUM* bn) const { BN_free(bn); }
};
struct CtxFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using CtxPtr = std::unique_ptr<SSL_CTX, CtxFree>;

int Fail(uint32_t* error, uint32_t code) {
  if (error) *error = code;
  return 0;
}

// The server's own key, certificate and pin files: replaced whole, never
// written through a link or into anything but a regular file.
int WriteFileAtomic(const std::string& path, const std::string& bytes, uint32_t* error) {
  KVX_AtomicFile file;
  uint32_t code = 0;
  if (!file.Open(path.c_str(), &code, KVX_ATOMIC_STORE) || !file.Write(bytes.data(), bytes.size(), &code) ||
      !file.Commit(&code))
    return Fail(error, code != 0 ? code : static_cast<uint32_t>(EIO));
  return 1;
}

// Only a regular file, never waiting on a FIFO, no link followed at the name.
int ReadWholeFile(const char* path, std::string* out, uint32_t* error) {
  uint32_t code = 0;
  int fd = KVX_OpenToRead(path, KVX_ATOMIC_STORE, &code);
  if (fd < 0) return Fail(error, code);
  out->clear();
  char buffer[8192];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int saved = errno;
      close(fd);
      return Fail(error, static_cast<uint32_t>(saved));
    }
    if (n == 0) break;
    out->append(buffer, static_cast<size_t>(n));
    // The pin file is a few lines per server; refuse anything absurd.
    if (out->size() > 16u * 1024 * 1024) {
      close(fd);
      return Fail(error, EFBIG);
    }
  }
  close(fd);
  return 1;
}

std::string BioText(BIO* bio) {
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  return length > 0 && data ? std::string(data, static_cast<size_t>(length)) : std::string();
}

int MakeCertificate(const std::string& keyPath, const std::string& certPath, uint32_t* error) {
  KeyPtr key(EVP_EC_gen("P-256"));
  X509Ptr cert(X509_new());
  std::unique_ptr<BIGNUM, BnFree> serial(BN_new());
  if (!key || !cert || !serial) return Fail(error, KVX_ERR_NET_CERTIFICATE);

  char host[KVX_NAME_SIZE] = {};
  if (gethostname(host, sizeof(host) - 1) != 0 || !host[0]) KVX_StrnCpy(host, "localhost", sizeof(host));
  // A common name holds at most 64 characters.
  char commonName[64];
  KVX_StrnCpy(commonName, host, sizeof(commonName));

  X509_NAME* name = X509_get_subject_name(cert.get());
  int ok = X509_set_version(cert.get(), 2) &&
           BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) &&
           BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) &&
           X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) &&
           X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3650L * 24 * 3600) &&
           X509_set_pubkey(cert.get(), key.get()) &&
           X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                      reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0) &&
           X509_set_issuer_name(cert.get(), name) && X509_sign(cert.get(), key.get(), EVP_sha256()) > 0;
  if (!ok) {
    ERR_clear_error();
    return Fail(error, KVX_ERR_NET_CERTIFICATE);
  }

  BioPtr keyBio(BIO_new(BIO_s_mem()));
  BioPtr certBio(BIO_new(BIO_s_mem()));
  if (!keyBio || !certBio ||
      !PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) ||
      !PEM_write_bio_X509(certBio.get(), cert.get())) {
    ERR_clear_error();
    return Fail(error, KVX_ERR_NET_CERTIFICATE);
  }
  // The key first: a certificate without its key would be kept aside next start.
  if (!WriteFileAtomic(keyPath, BioText(keyBio.get()), error)) return 0;
  if (!WriteFileAtomic(certPath, BioText(certBio.get()), error)) return 0;
  KVX_REPORT(KVX_LEVEL_INFO, "Created the server certificate %s", certPath.c_str());
  return 1;
}

const char kTls12Ciphers[] =
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-CHACHA20-POLY1305:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-CHACHA20-POLY1305";
const char kTls13Suites[] = "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256";
const char kSignatures[] =
    "ECDSA+SHA256:ECDSA+SHA384:ECDSA+SHA512:ed25519:ed448:rsa_pss_rsae_sha256:rsa_pss_rsae_sha384:"
    "rsa_pss_rsae_sha512:rsa_pss_pss_sha256:rsa_pss_pss_sha384:rsa_pss_pss_sha512:RSA+SHA256:RSA+SHA384:"
    "RSA+SHA512";

// Whether a failed read of a file of the pair found it wrong (missing, not
// a regular file, absurdly large), not unreadable: only such a file is kept
// aside for a new pair.
int ReadFoundWrong(uint32_t code) {
  return code == ENOENT || code == EISDIR || code == EFBIG || code == KVX_ERR_NOT_REGULAR;
}

// A context with the pair loaded and checked, or null; *readError is set
// (the errno code, the file in *readPath) when a file of the pair is there
// but could not be read.
SSL_CTX* LoadServerContext(const std::string& keyPath, const std::string& certPath, uint32_t* readError = nullptr,
                           std::string* readPath = nullptr) {
  std::string keyText;
  std::string certText;
  for (const auto& [path, text] : {std::pair{&keyPath, &keyText}, std::pair{&certPath, &certText}}) {
    uint32_t code = 0;
    if (ReadWholeFile(path->c_str(), text, &code)) continue;
    if (!ReadFoundWrong(code)) {
      if (readError != nullptr) *readError = code;
      if (readPath != nullptr) *readPath = *path;
    }
    return nullptr;
  }
  BioPtr keyBio(BIO_new_mem_buf(keyText.data(), static_cast<int>(keyText.size())));
  BioPtr certBio(BIO_new_mem_buf(certText.data(), static_cast<int>(certText.size())));
  KeyPtr key(keyBio ? PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr) : nullptr);
  X509Ptr cert(certBio ? PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr) : nullptr);
  CtxPtr ctx(SSL_CTX_new(TLS_server_method()));
  // TLS 1.2 and 1.3, forward-secret key exchange with AEAD ciphers only
  // (no CBC), no SHA-1 signatures.
  int ok = key && cert && ctx && SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) &&
           SSL_CTX_set_max_proto_version(ctx.get(), TLS1_3_VERSION) &&
           SSL_CTX_set_cipher_list(ctx.get(), kTls12Ciphers) == 1 &&
           SSL_CTX_set_ciphersuites(ctx.get(), kTls13Suites) == 1 &&
           SSL_CTX_set1_sigalgs_list(ctx.get(), kSignatures) == 1 &&
           SSL_CTX_use_certificate(ctx.get(), cert.get()) == 1 &&
           SSL_CTX_use_PrivateKey(ctx.get(), key.get()) == 1 && SSL_CTX_check_private_key(ctx.get()) == 1;
  ERR_clear_error();
  if (!ok) return nullptr;
  SSL_CTX_set_options(ctx.get(), SSL_OP_NO_RENEGOTIATION);
  // Idle connections give their read and write buffers back.
  SSL_CTX_set_mode(ctx.get(), SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE);
  SSL_CTX_set_session_cache_mode(ctx.get(), SSL_SESS_CACHE_OFF);
  return ctx.release();
}

int FileExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::mutex g_pinLock;
std::atomic<KVX_NetFirstContactFn> g_firstContact{nullptr};

}  // namespace

int KVX_NetTlsFingerprint(x509_st* cert, char* out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = '\0';
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!cert || size < 65 || X509_digest(cert, EVP_sha256(), digest, &length) != 1 || length != 32) return 0;
  static const char hex[] = "0123456789abcdef";
  for (unsigned int i = 0; i < length; ++i) {
    out[2 * i] = hex[digest[i] >> 4];
    out[2 * i + 1] = hex[digest[i] & 15];
  }
  out[64] = '\0';
  return 1;
}

int KVX_NetTlsServerContext(const char* folder, ssl_ctx_st** out, uint32_t* error) {
  if (!folder || !*folder || !out) return Fail(error, EINVAL);
  *out = nullptr;
  if (mkdir(folder, 0700) != 0 && errno != EEXIST) return Fail(error, static_cast<uint32_t>(errno));
  std::string keyPath = std::string(folder) + "/server.key";
  std::string certPath = std::string(folder) + "/server.crt";

  int keyThere = FileExists(keyPath);
  int certThere = FileExists(certPath);
  if (keyThere || certThere) {
    uint32_t readError = 0;
    std::string unread;
    if (SSL_CTX* ctx = LoadServerContext(keyPath, certPath, &readError, &unread)) {
      *out = ctx;
      return 1;
    }
    // An I/O error is no damage: a new pair would make every client that
    // knows this server refuse it as another's.
    if (readError != 0) {
      char reason[KVX_NAME_SIZE];
      KVX_REPORT(KVX_LEVEL_ERROR, "The server certificate's file %s cannot be read: %s; it is left as it is",
                 unread.c_str(), KVX_GetErrorDescr(readError, reason, sizeof(reason)));
      return Fail(error, readError);
    }
    KVX_REPORT(KVX_LEVEL_WARNING, "The server certificate in %s cannot be loaded; making a new one",
               folder);
    // Never overwrite what failed: keep it for a look, then start afresh.
    if (keyThere && !KVX_KeepFileAside(keyPath.c_str(), nullptr, 0)) return Fail(error, KVX_ERR_NET_CERTIFICATE);
    if (certThere && !KVX_KeepFileAside(certPath.c_str(), nullptr, 0))
      return Fail(error, KVX_ERR_NET_CERTIFICATE);
  }
  if (!MakeCertificate(keyPath, certPath, error)) return 0;
  SSL_CTX* ctx = LoadServerContext(keyPath, certPath);
  if (!ctx) return Fail(error, KVX_ERR_NET_CERTIFICATE);
  *out = ctx;
  return 1;
}

int KVX_NetTlsClientContext(ssl_ctx_st** out, uint32_t* error) {
  if (!out) return Fail(error, EINVAL);
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx || !SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION)) {
    SSL_CTX_free(ctx);
    ERR_clear_error();
    return Fail(error, KVX_ERR_NET_TLS);
  }
  // The server's certificate is self-signed: trust comes from the pin.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE);
  *out = ctx;
  return 1;
}

KVX_NetFirstContactFn KVX_NetTlsSetFirstContact(KVX_NetFirstContactFn decide) {
  return g_firstContact.exchange(decide);
}

namespace {
thread_local KVX_NetPinChange t_lastChange = {};
thread_local int t_hasChange = 0;
}  // namespace

int KVX_NetTlsLastPinChange(KVX_NetPinChange* out) {
  if (t_hasChange) {
    *out = t_lastChange;
  } else {
    *out = KVX_NetPinChange{};
  }
  return t_hasChange;
}

namespace {

// The pin file's text ("" when there is none yet); 0 with the errno code.
int ReadPinFile(const char* file, std::string* text, uint32_t* status) {
  uint32_t readError = 0;
  if (ReadWholeFile(file, text, &readError)) return 1;
  if (readError != ENOENT) return Fail(status, readError);
  text->clear();
  return 1;
}

// Why the last pin this thread was to store was not stored; "" when it was.
thread_local std::string t_pinNotStored;

// Every process of the user that stores a pin holds an flock on the file
// "<pin file>.lock" from its read to its replace, so two first contacts at
// once both land. Waits a bounded time for another holder.
class PinFileLock {
 public:
  ~PinFileLock() {
    if (m_fd >= 0) close(m_fd);  // lets the lock go
  }
  int Take(const char* file, uint32_t* status) {
    const std::string name = std::string(file) + ".lock";
    // Only a regular file of this user's own: no one else decides when it
    // is free. What is wrong with it is said (KVX_NetTlsPinNotStored).
    m_fd = KVX_OpenOwnLockFile(name.c_str(), &t_pinNotStored);
    if (m_fd < 0) return Fail(status, KVX_ERR_NOT_REGULAR);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) {
        t_pinNotStored = name + ": " + strerror(errno);
        return Fail(status, static_cast<uint32_t>(errno));
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        t_pinNotStored = name + " stayed locked by another process for 10 seconds";
        return Fail(status, EWOULDBLOCK);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 1;
  }

 private:
  int m_fd = -1;
};

// Appends key's line to the pin file as it is now, under the pin file's
// lock (g_pinLock held): a line another process stored meanwhile stays,
// and one stored already is not added again.
int StorePinLine(const char* file, const char* key, const char* fingerprint, uint32_t* status) {
  PinFileLock lock;
  std::string text;
  if (!lock.Take(file, status)) return 0;
  if (!ReadPinFile(file, &text, status)) {
    char reason[KVX_NAME_SIZE];
    t_pinNotStored = std::string(file) + ": " + KVX_GetErrorDescr(*status, reason, sizeof(reason));
    return 0;
  }
  const std::string line = std::string(key) + " " + fingerprint;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    if (text.compare(pos, end - pos, line) == 0) return 1;
    pos = end + 1;
  }
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += std::string(key) + " " + fingerprint + "\n";
  uint32_t writeError = 0;
  if (!WriteFileAtomic(file, text, &writeError)) {
    char reason[KVX_NAME_SIZE];
    t_pinNotStored = std::string(file) + ": " + KVX_GetErrorDescr(writeError, reason, sizeof(reason));
    return Fail(status, writeError);
  }
  KVX_REPORT(KVX_LEVEL_INFO, "First connection to %s: its certificate %s is now trusted (stored in %s).",
             key, fingerprint, file);
  return 1;
}

}  // namespace

std::string KVX_NetTlsPinNotStored() { return t_pinNotStored; }

std::string KVX_NetTlsNotStoredText(const char* server) {
  if (t_pinNotStored.empty()) return std::string();
  return std::string(server != nullptr ? server : "The server") +
         " answered, but its certificate cannot be stored, so it is not trusted and nothing was done: " +
         t_pinNotStored;
}

int KVX_NetTlsStorePin(const char* file, const char* key, const char* fingerprint, uint32_t* status) {
  t_pinNotStored.clear();
  if (!file || !key || !*key || !fingerprint || !*fingerprint) return Fail(status, EINVAL);
  std::lock_guard<std::mutex> guard(g_pinLock);
  return StorePinLine(file, key, fingerprint, status);
}

int KVX_NetTlsCheckPin(const char* file, const char* key, const char* fingerprint, uint32_t* status,
                       int* firstContact) {
  if (firstContact != nullptr) *firstContact = 0;
  t_hasChange = 0;
  t_pinNotStored.clear();
  if (!file || !key || !*key || !fingerprint || !*fingerprint) return Fail(status, EINVAL);
  std::lock_guard<std::mutex> guard(g_pinLock);
  std::string text;
  if (!ReadPinFile(file, &text, status)) return 0;
  size_t keyLength = strlen(key);
  size_t pos = 0;
  unsigned lineNumber = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    if (line.size() > keyLength && line.compare(0, keyLength, key) == 0 && line[keyLength] == ' ') {
      std::string stored = line.substr(keyLength + 1);
      while (!stored.empty() && (stored.back() == '\r' || stored.back() == ' ')) stored.pop_back();
      if (stored == fingerprint) return 1;
      KVX_REPORT(KVX_LEVEL_ERROR,
                 "The certificate of server %s has changed (known %s, offered %s). If the server was given a new "
                 "certificate, remove line %u of %s and connect again.",
                 key, stored.c_str(), fingerprint, lineNumber, file);
      KVX_StrnCpy(t_lastChange.key, key, sizeof(t_lastChange.key));
      KVX_StrnCpy(t_lastChange.stored, stored.c_str(), sizeof(t_lastChange.stored));
      KVX_StrnCpy(t_lastChange.offered, fingerprint, sizeof(t_lastChange.offered));
      KVX_StrnCpy(t_lastChange.file, file, sizeof(t_lastChange.file));
      t_hasChange = 1;
      return Fail(status, KVX_ERR_NET_CERT_CHANGED);
    }
  }
  KVX_NetFirstContactFn decide = g_firstContact.load();
  if (decide == nullptr || !decide(file, key, fingerprint)) return Fail(status, KVX_ERR_NET_CERT_UNKNOWN);
  // Stored by the caller once the server has answered as one.
  if (firstContact != nullptr) {
    *firstContact = 1;
    return 1;
  }
  return StorePinLine(file, key, fingerprint, status);
}

int KVX_NetTlsPinFile(char* out, size_t size, uint32_t* error) {
  char root[KVX_PATH_SIZE];
  if (!KVX_GetAppRootDir(root, sizeof(root), error)) return 0;
  if (!KVX_JoinPath(root, "known_servers", out, size)) return Fail(error, ENAMETOOLONG);
  return 1;
}
