#pragma once
// Password verifiers: a password is never kept, only
// "pbkdf2-sha256$<iterations>$<salt>$<hash>" with a random 16-byte salt and
// the 32-byte PBKDF2-HMAC-SHA256 of the password, both in lower-case hex.
// The iteration count is read back from the verifier, so stored verifiers
// keep working when the count for new ones changes.
#include <cstddef>
#include <cstdint>
#include <string>

#define KVX_PASSWORD_VERIFIER_PREFIX "pbkdf2-sha256$"
constexpr uint32_t KVX_PASSWORD_ITERATIONS = 600000;
// Longest verifier text (prefix, 10 digits, two '$', 32 + 64 hex) and its terminator.
constexpr size_t KVX_PASSWORD_VERIFIER_SIZE = 160;

// The one limit of a password, wherever one is set or sent (web, tool,
// client, control port, the first password file): characters, of at most
// four bytes each, so a buffer of KVX_PASSWORD_SIZE holds any that fits.
constexpr size_t KVX_PASSWORD_LENGTH = 4095;
constexpr size_t KVX_PASSWORD_SIZE = 4 * KVX_PASSWORD_LENGTH + 1;

// 1 when password (UTF-8) is within KVX_PASSWORD_LENGTH characters.
int KVX_PasswordFits(const char* password);
// The refusal of a longer one, naming the field: "<field> is too long: at
// most 4,095 characters."
std::string KVX_PasswordTooLongText(const char* field);

// A new verifier of password (an empty one, or one over the limit, is
// refused: 0).
int KVX_MakePasswordVerifier(const char* password, std::string* verifier);
// The same with a chosen iteration count (1 or more).
int KVX_MakePasswordVerifier(const char* password, uint32_t iterations, std::string* verifier);

// 1 when password matches verifier; 0 for a wrong password and for a text
// that is not a well-formed verifier. The comparison takes constant time.
int KVX_CheckPasswordVerifier(const char* password, const char* verifier);

// 1 when text is a well-formed verifier (prefix, count, 32 + 64 hex digits).
int KVX_IsPasswordVerifier(const char* text);

// A well-formed verifier of the current iteration count that no password
// matches (random salt and hash). Checked in place of an account that has
// none, it costs what a real check costs, so the answer and its time do not
// tell whether the account exists. 0 when no random bytes could be had.
int KVX_MakeDummyPasswordVerifier(std::string* verifier);

// PBKDF2 iterations run by KVX_CheckPasswordVerifier in this process so far:
// what two checks cost, compared without a clock.
uint64_t KVX_GetPasswordCheckWork();
