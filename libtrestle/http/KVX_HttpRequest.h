#pragma once
// One HTTP request as the web pages see it: the method, the request target
// exactly as it came (its length rule is the dispatcher's), a few header
// fields for display (each cut at 260 bytes on a character boundary), the
// client's address, the cookies, and the body: urlencoded POST fields
// decoded into a configuration object, multipart parts as a list.
//
// POST fields: '+' reads as a blank and %XX as its byte, in names and
// values; a field posted several times becomes a node of that name holding
// one leaf per value (named like the field, in posted order), at the place
// of its first value. A text read for a fixed buffer is never cut: a value
// too long for it is refused (GetPostField).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Types.h"
#include "libtrestle/http/KVX_HttpPart.h"

// Methods.
constexpr uint32_t KVX_HTTP_GET = 0;
constexpr uint32_t KVX_HTTP_POST = 1;
constexpr uint32_t KVX_HTTP_HEAD = 2;
constexpr uint32_t KVX_HTTP_OTHER = 3;

// Bodies taken: a form before a login (a name and a password of 4,095
// characters of four bytes, each byte posted as three), a form of a
// session (above what the longest field takes the same way), and a
// multipart body (the configuration restore alone, KVX_HttpServer::AdmitBody).
constexpr size_t KVX_HTTP_MAX_BODY = 64 * 1024;
constexpr size_t KVX_HTTP_MAX_FORM_BODY = 512 * 1024;
// The restore takes the server's whole configuration: a backup of one at
// its total (32 MiB stored) with room for what goes beside its lists.
constexpr size_t KVX_HTTP_MAX_MULTIPART_BODY = 40 * 1024 * 1024;
// A form body past its bound is read on to this many times the bound and
// dropped: the page comes back naming the field it cut. Past that, 413.
constexpr size_t KVX_HTTP_CUT_BODY_FACTOR = 4;

class KVX_HttpRequest {
 public:
  KVX_HttpRequest();
  KVX_HttpRequest(const KVX_HttpRequest&) = delete;
  KVX_HttpRequest& operator=(const KVX_HttpRequest&) = delete;

  // KVX_HTTP_GET, _POST, _HEAD or _OTHER.
  uint32_t GetMethod() const { return m_method; }
  // The request target as sent ("/status?sid=..."), whole.
  const char* GetUrl() const { return m_url.c_str(); }
  size_t GetUrlLength() const { return m_url.size(); }
  const char* GetUserAgent() const { return m_userAgent; }
  const char* GetHost() const { return m_host; }
  const char* GetReferer() const { return m_referer; }
  const char* GetContentType() const { return m_contentType; }
  const char* GetPartBoundary() const { return m_partBoundary; }
  // The peer's address, without port.
  const char* GetClientAddress() const { return m_clientAddress.c_str(); }
  // Who the request comes from as its places, budgets and login waits are
  // counted: the address, and for a peer on this machine the local user
  // owning its socket ("127.0.0.1 (local user nobody)", KVX_PeerSourceOf)
  // when that is another than root or the server's own user, "(local user
  // unknown)" when it cannot be told.
  const char* GetSource() const { return m_source.empty() ? m_clientAddress.c_str() : m_source.c_str(); }
  // The account of the request's session, once the server knew it from the
  // headers (AdmitBody); "" before or without one.
  const char* GetAccount() const { return m_account.c_str(); }
  // 1 when the request came over TLS.
  int IsSecure() const { return m_secure; }

  // The value of cookie name (the first when sent twice); 0 when absent.
  int GetCookie(const char* name, std::string* value) const;

  // The POST fields (a node named "PostData"); empty without a form body.
  KVX_ConfigObj* GetPostData() { return &m_postData; }
  const KVX_ConfigObj* GetPostData() const { return &m_postData; }
  // The text of POST field name into buffer. 1 when present and whole in
  // buffer; 0 when absent (*error ENOENT), when the field was posted
  // several times (EINVAL) or when the text needs more than size - 1 bytes
  // (E2BIG: refused, never cut). error may be null.
  int GetPostField(const char* name, char* buffer, size_t size, uint32_t* error) const;
  // Every value of POST field name in posted order (one for a single field);
  // 0 when absent.
  int GetPostValues(const char* name, std::vector<std::string>* values) const;

  // The multipart parts in body order.
  const std::vector<KVX_HttpPart>& GetPartList() const { return m_parts; }

  // ---- filling (the server, and tests without a socket)

  void SetMethod(uint32_t method) { m_method = method; }
  // From the method's name ("GET", "POST", "HEAD", anything else: other).
  void SetMethodName(const char* name);
  void SetUrl(const char* url) { m_url = url != nullptr ? url : ""; }
  void SetUserAgent(const char* text);
  void SetHost(const char* text);
  void SetReferer(const char* text);
  void SetContentType(const char* text);
  void SetClientAddress(const char* address) { m_clientAddress = address != nullptr ? address : ""; }
  // The source when it is more than the address (GetSource).
  void SetSource(const std::string& source) { m_source = source; }
  void SetAccount(const char* account) { m_account = account != nullptr ? account : ""; }
  void SetSecure(int secure) { m_secure = secure; }
  // One "Cookie:" header line's value ("a=1; b=2"); may be called per line.
  void AddCookieHeader(const char* value);
  // Takes a body of the request's content type: urlencoded fields become
  // the POST fields; other types are ignored. 0 for a body over
  // KVX_HTTP_MAX_FORM_BODY (*error E2BIG; error may be null). A field name or
  // value holding NUL is dropped. Call once, after SetContentType.
  int ParseBody(const std::string& body, uint32_t* error);
  // The same for the first bytes of a form body that went past its bound:
  // the fields it holds whole, and the one it cut, which GetPostField then
  // refuses as too long (E2BIG) whatever the buffer, and GetPostValues gives
  // as far as it came (never cut inside a character). Fields after it are
  // absent. 0 for a body that is not a form.
  int ParseCutBody(const std::string& head, uint32_t* error);
  // The field a body over its bound was cut in ("" when none was).
  const std::string& GetCutField() const { return m_cutField; }
  // A multipart body of the request's boundary (SetContentType): its parts
  // in order, through AddPart. 0 (EINVAL) for a body that does not follow
  // the format or a part AddPart refuses. The caller bounds the body.
  int ParseMultipart(const std::string& body, uint32_t* error);
  // One part of a multipart body (ParseMultipart hands them over in
  // order); a part without a file name is also a POST field. 0 (EINVAL) for
  // an empty name, or a name or file name over 259 bytes or holding NUL:
  // names are never cut, the request is refused.
  int AddPart(const std::string& name, const std::string& fileName, const std::string& contentType,
              std::string data, uint32_t* error);

 private:
  // Collects one decoded field; BuildPostData makes the POST fields of all.
  void AddPostField(const std::string& name, const std::string& value);
  int BuildPostData();
  void ParseUrlEncoded(const std::string& body);

  uint32_t m_method = KVX_HTTP_GET;
  std::string m_url;
  char m_userAgent[KVX_NAME_SIZE] = {};
  char m_host[KVX_NAME_SIZE] = {};
  char m_referer[KVX_NAME_SIZE] = {};
  std::string m_fullContentType;
  char m_contentType[KVX_NAME_SIZE] = {};
  char m_partBoundary[KVX_NAME_SIZE] = {};
  std::string m_clientAddress;
  std::string m_source;
  std::string m_account;
  int m_secure = 0;
  std::vector<std::pair<std::string, std::string>> m_cookies;
  // Names in order of their first value, each with its values.
  std::vector<std::pair<std::string, std::vector<std::string>>> m_fields;
  KVX_ConfigObj m_postData;
  std::vector<KVX_HttpPart> m_parts;
  std::string m_cutField;
};
