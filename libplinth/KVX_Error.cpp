/*
 * Turns an error code into text by trying sources in a fixed order: the program's own messages,
 * then the PAM range, then the C library's errno messages, then a numbered fallback. The first
 * source that has a text wins, and its text is copied into the caller's buffer, cut to the size
 * given. A code that no source knows still yields its number, so a log line keeps something to
 * search for.
 */
#include "libplinth/KVX_Error.h"

#include <cstdio>
#include <cstring>

#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_SafePath.h"
#include "libplinth/KVX_SaveNames.h"
#include "libplinth/KVX_DlPam.h"
#include "libplinth/KVX_LogonUser.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Types.h"

namespace {

// Codes above this are no errno value.
constexpr uint32_t kLastErrno = 4095;

// Gives a string literal, so nothing is to be freed, or null for a code it does not list, which
// sends KVX_GetErrorDescr on to its other sources. Two constants with one value would not compile
// as cases here, which keeps the listed codes distinct.
const char* OwnText(uint32_t code) {
  switch (code) {
    case KVX_ERR_STOPPED: return "Operation stopped";
    case KVX_ERR_NO_FILE_OBJECT: return "Cannot create file object";
    case KVX_ERR_BAD_CONTENT: return "Invalid or damaged file";
    case KVX_ERR_REPORT_EXISTS: return "Report already exists";
    case KVX_ERR_UNREADABLE: return "Content this version cannot read";
    case KVX_ERR_NO_ACCOUNT_DB: return "User account database is not available";
    case KVX_ERR_NOT_REGULAR: return "Not a regular file (a link or special file is neither read nor written through)";
    case KVX_ERR_NO_READER: return "Nobody is reading it";
    case KVX_ERR_NOT_OWNER: return "The file belongs to another user";
    case KVX_ERR_TEMP_SWAPPED:
      return "The temporary file was moved or replaced by another user; nothing was saved (save into a folder "
             "only you may write)";
    case KVX_ERR_UNSAFE_LINK:
      return "Refused: a folder on the way is a link that another user made or swapped in";
    case KVX_ERR_KIND_CHANGED: return "Refused: the entry is no longer the kind of entry that was listed";
    case KVX_ERR_NOT_LISTED: return "Refused: not the entry the report lists";
    case KVX_ERR_DEST_CHANGED:
      return "Refused: the destination folder is no longer the one chosen (renamed or replaced since)";
    case KVX_ERR_DEST_NOT_OWN:
      return "Refused: the destination folder is another user's, in a folder other users may write";
    case KVX_ERR_FOLDER_REFUSED:
      return "The folder is refused: other users may change it or a folder above it, or the server lost its lock";
    case KVX_ERR_ROOT_LOGON:
      return "The system's superuser (uid 0) does not log in through operating-system logons";
    case KVX_ERR_NET_TLS: return "Secure connection failed";
    case KVX_ERR_NET_CERT_CHANGED: return "Server certificate has changed";
    case KVX_ERR_NET_CERT_UNKNOWN: return "Server certificate not accepted";
    // Two limits have their own codes: this one is about the connections of one address, the next
    // about those of the whole server.
    case KVX_ERR_NET_ADDRESS_FULL:
      return "The server holds the most connections it takes from this address, all of them in use: try again once "
             "one of them has ended";
    case KVX_ERR_NET_SERVER_FULL:
      return "The server holds the most connections it takes, all of them in use: try again once one of them has "
             "ended";
    case KVX_ERR_NET_NOT_CONTROL:
      return "No control port of the server answers there (is it the web port?); the server was not stored as "
             "known";
    // Silence until the time ran out and a closed connection are told apart, since a longer
    // -reply_timeout is advice for the first alone.
    case KVX_ERR_NET_SETUP_SILENT:
      return "The server did not answer the set-up in time at the first contact: a slow line (give -reply_timeout "
             "more seconds) or no control port there (is it the web port?); the server was not stored as known";
    case KVX_ERR_NET_SETUP_CLOSED:
      return "The connection was closed during the set-up at the first contact (a line that was cut, or no control "
             "port there); the server was not stored as known";
    case KVX_ERR_NET_BUDGET:
      return "The server holds the most request bytes it takes from all its connections together: the request was "
             "read past and not served; try again once the others' requests are done";
    case KVX_ERR_NET_TRANSFER_TOO_LARGE:
      return "The file is larger than a report file may be: the transfer was refused before any of it was written";
    case KVX_ERR_NET_BAD_FRAME: return "Invalid message received";
    case KVX_ERR_NET_TOO_LARGE: return "Message too large";
    case KVX_ERR_NET_TRANSFER_REFUSED: return "File transfer refused";
    case KVX_ERR_NET_CLOSED: return "Connection closed";
    case KVX_ERR_NET_NOT_CONNECTED: return "Not connected";
    case KVX_ERR_NET_HOST: return "Unknown or invalid host name";
    case KVX_ERR_NET_CERTIFICATE: return "Server certificate cannot be created";
    default: return nullptr;
  }
}

}  // namespace

const char* KVX_GetErrorDescr(uint32_t code, char* buf, size_t size) {
  // This is a literal and not buf, so even a caller that passed a null buffer can print the
  // returned pointer.
  if (!buf || size == 0) return "";
  if (const char* own = OwnText(code)) return KVX_StrnCpy(buf, own, size);
  // Scratch space apart from buf, so a short buf cuts only the final copy and not the message that
  // the prefix test below reads.
  char text[256] = {};
  // PAM's texts need no handle (a PAM code comes from a logon, which loaded
  // the library).
  if (code >= KVX_ERR_PAM_BASE && code <= KVX_ERR_PAM_LAST) {
    if (const tagKVX_DL_PAM* pam = KVX_LoadPam())
      return KVX_StrnCpy(buf, pam->pam_strerror(nullptr, static_cast<int>(code - KVX_ERR_PAM_BASE)), size);
    // Without the library the number within the range takes the place of the text:
    // KVX_ERR_PAM_BASE + 7 gives "PAM error 7".
    snprintf(text, sizeof(text), "PAM error %u", code - KVX_ERR_PAM_BASE);
    return KVX_StrnCpy(buf, text, size);
  }
  if (code <= kLastErrno) {
    // GNU strerror_r: returns a message, which may or may not be our buffer.
    const char* message = strerror_r(static_cast<int>(code), text, sizeof(text));
    // glibc starts its answer for a number it does not know with the 13 characters compared here.
    // Code 2 (ENOENT) passes with its own message; 4000 does not and gets the fallback below,
    // "Unknown error 4000".
    if (message && strncmp(message, "Unknown error", 13) != 0) return KVX_StrnCpy(buf, message, size);
  }
  snprintf(text, sizeof(text), "Unknown error %" PRIu32, code);
  return KVX_StrnCpy(buf, text, size);
}
