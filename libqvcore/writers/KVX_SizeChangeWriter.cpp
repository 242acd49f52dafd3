/*
 * Gives the change report writers their shared text formatting, clock, product texts, error
 * messages and line output. SaveReport opens the output file, calls the derived DoSaveReport,
 * which sends its lines through WriteString, and then commits the file or aborts it. The flag
 * m_writeFailed is shared between SaveReport, which clears it for a new document, and WriteString,
 * which uses it to report a failed write once.
 */
#include "libqvcore/writers/KVX_SizeChangeWriter.h"

#include <charconv>
#include <cstdio>

#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_SaveNames.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/config/KVP_Config.h"

KVX_SizeChangeWriter::KVX_SizeChangeWriter(const char* className, KVP_Config* config, KVP_ConfigUser* user,
                                           KVX_ConfigObj* options)
    : m_className(className), m_config(config), m_user(user), m_options(options) {}

KVX_SizeChangeWriter::~KVX_SizeChangeWriter() = default;

std::string KVX_SizeChangeWriter::FormatV(const char* format, va_list args) {
  char small[512];
  va_list copy;
  // The first vsnprintf uses up the list it is given, so it works on a copy and args stays fresh
  // for a second pass.
  va_copy(copy, args);
  int n = vsnprintf(small, sizeof(small), format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  // The count excludes the final zero: 511 characters still fit the 512 bytes, while 512 take the
  // longer way below.
  if (static_cast<size_t>(n) < sizeof(small)) return std::string(small, static_cast<size_t>(n));
  // One byte more for the zero that vsnprintf writes; the resize afterwards takes it off again.
  std::string out(static_cast<size_t>(n) + 1, '\0');
  vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string KVX_SizeChangeWriter::Decimal2(double value) {
  char buffer[64];
  // 12.5 gives "12.50". A number too long for the buffer, such as 1e100 in fixed notation, sets an
  // error and comes out as "0.00".
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 2);
  if (result.ec != std::errc()) return "0.00";
  return std::string(buffer, result.ptr);
}

std::string KVX_SizeChangeWriter::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  return text;
}

std::string KVX_SizeChangeWriter::DateText(uint64_t absTime, const char* separator) {
  // Start values keep the fields defined even if the conversion sets none of them.
  tagKVX_DATE date{1970, 1, 1};
  KVX_ConvertAbsTime(absTime, &date, nullptr);
  char buffer[KVX_DATE_SIZE];
  return KVX_FormatDateString(&date, 0, separator, buffer, sizeof(buffer));
}

std::string KVX_SizeChangeWriter::TimeText(uint64_t absTime) {
  tagKVX_TIME time{0, 0, 0, 0};
  KVX_ConvertAbsTime(absTime, nullptr, &time);
  char buffer[KVX_DATE_SIZE];
  return KVX_FormatTimeString(&time, buffer, sizeof(buffer));
}

const char* KVX_SizeChangeWriter::ProductName(KVP_Config* config) {
  return config != nullptr ? config->GetProductName() : KVP_GetProductName(KVP_PRODUCT_TYPE);
}

const char* KVX_SizeChangeWriter::ProductUrl(KVP_Config* config) {
  return config != nullptr ? config->GetProductUrl() : "";
}

const char* KVX_SizeChangeWriter::ProductPageUrl() const {
  return m_config != nullptr ? m_config->GetProductPageUrl() : "";
}

// Zero cannot be used as a fixed time, since it selects the clock.
uint64_t KVX_SizeChangeWriter::Now() const { return m_fixedTime != 0 ? m_fixedTime : KVX_GetAbsTime(); }

void KVX_SizeChangeWriter::Error(const char* member, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  KVX_REPORT(KVX_LEVEL_ERROR, "%s::%s: %s", m_className, member, text.c_str());
}

int KVX_SizeChangeWriter::WriteString(const std::string& text) {
  uint32_t error = 0;
  if (m_output.WriteLine(text, &error)) return 1;
  // A derived writer may try further lines after a failure; those return 0 too if they fail, but
  // without another message.
  if (!m_writeFailed) {
    char reason[KVX_NAME_SIZE];
    Error("WriteString", "Cannot write report file - %s: %s", m_output.GetPath(),
          KVX_GetErrorDescr(error, reason, sizeof(reason)));
  }
  m_writeFailed = 1;
  return 0;
}

int KVX_SizeChangeWriter::WriteStringEx(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  return WriteString(text);
}

// A derived class that overrides neither this nor SaveReport gets its output aborted.
int KVX_SizeChangeWriter::DoSaveReport(KVX_SizeChangeReport*) { return 0; }

int KVX_SizeChangeWriter::SaveReport(KVX_SizeChangeReport* report, const char* file) {
  uint32_t error = 0;
  m_writeFailed = 0;
  // The null tests come first, so Open is not called without a path, and error stays 0 in that
  // case.
  if (report == nullptr || file == nullptr || !m_output.Open(file, &error)) {
    // A document already at the path stays as it was, and is named.
    if (report == nullptr || file == nullptr)
      Error("SaveReport", "Cannot create report file - %s", file != nullptr ? file : "");
    else
      Error("SaveReport", "Cannot create report file - %s: %s", file, KVX_DescribeSaveFailure(file, error).c_str());
    return 0;
  }
  if (!DoSaveReport(report)) {
    m_output.Abort();
    return 0;
  }
  // Copied before Commit, so the message below does not depend on what the file object holds
  // afterwards.
  std::string path = m_output.GetPath();
  if (!m_output.Commit(&error)) {
    Error("SaveReport", "Cannot write report file - %s: %s", path.c_str(),
          KVX_DescribeSaveFailure(path.c_str(), error).c_str());
    return 0;
  }
  return 1;
}
