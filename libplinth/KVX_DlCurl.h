#pragma once
// The SMTP stack (curl), opened at its first use: see
// libplinth/KVX_DlLibrary.h. Types come from the library's own header;
// calls go through the table.
#include <curl/curl.h>

#include <string>

#include "libplinth/KVX_DlLibrary.h"

#define KVX_DL_CURL_FUNCTIONS(X) \
  X(curl_easy_cleanup)           \
  X(curl_easy_escape)            \
  X(curl_easy_init)              \
  X(curl_easy_perform)           \
  X(curl_easy_setopt)            \
  X(curl_easy_strerror)          \
  X(curl_free)                   \
  X(curl_global_init)            \
  X(curl_mime_addpart)           \
  X(curl_mime_data)              \
  X(curl_mime_encoder)           \
  X(curl_mime_filedata)          \
  X(curl_mime_free)              \
  X(curl_mime_init)              \
  X(curl_mime_type)              \
  X(curl_slist_append)           \
  X(curl_slist_free_all)

struct tagKVX_DL_CURL {
  KVX_DL_CURL_FUNCTIONS(KVX_DL_MEMBER)
};

// The table, the library opened at the first call; null when it cannot
// be (*error, may be null, says why: "SMTP library cannot be loaded: ...").
const tagKVX_DL_CURL* KVX_LoadCurl(std::string* error = nullptr);
// The table for code that already holds an object of the library, which
// only a successful KVX_LoadCurl gives.
const tagKVX_DL_CURL& KVX_Curl();
