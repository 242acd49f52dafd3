#pragma once
// What the six change documents share: the settings they were made with,
// the clock (fixed for reproducible documents), the product texts, level 5
// messages named after the writer, and the line output of the text formats,
// written beside the target and renamed over it only when complete.
#include <cstdarg>
#include <cstdint>
#include <string>

#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_SizeChangeReport;

class KVX_SizeChangeWriter : public KVX_Object {
 public:
  // className begins every message ("KVX_SizeChangeReportCsv").
  KVX_SizeChangeWriter(const char* className, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options);
  ~KVX_SizeChangeWriter() override;
  KVX_SizeChangeWriter(const KVX_SizeChangeWriter&) = delete;
  KVX_SizeChangeWriter& operator=(const KVX_SizeChangeWriter&) = delete;

  // The text formats: header, summary, change list into the document, which
  // replaces the file only when every line was written. 1 on success.
  virtual int SaveReport(KVX_SizeChangeReport* report, const char* file);
  // An absolute time used as "now" (0: the clock).
  void SetFixedTime(uint64_t absTime) { m_fixedTime = absTime; }

  // Texts of an absolute time: "YYYY<sep>MM<sep>DD" and "HH:MM:SS".
  static std::string DateText(uint64_t absTime, const char* separator);
  static std::string TimeText(uint64_t absTime);
  // The product's name and addresses from the configuration (or defaults).
  static const char* ProductName(KVP_Config* config);
  static const char* ProductUrl(KVP_Config* config);
  // Two decimals with a ".", whatever the locale.
  static std::string Decimal2(double value);
  // printf into a string of any length.
  static std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static std::string FormatV(const char* format, va_list args);

 protected:
  virtual int DoSaveReport(KVX_SizeChangeReport* report);

  uint64_t Now() const;
  std::string DateString() const { return DateText(Now(), "-"); }
  std::string DateTimeString() const { return DateText(Now(), "-") + " " + TimeText(Now()); }
  const char* ProductName() const { return ProductName(m_config); }
  const char* ProductUrl() const { return ProductUrl(m_config); }
  const char* ProductPageUrl() const;

  // "<class>::<member>: <text>" at level 5.
  void Error(const char* member, const char* format, ...) __attribute__((format(printf, 3, 4)));

  // One line of the document (CR LF follows).
  int WriteString(const std::string& text);
  int WriteStringEx(const char* format, ...) __attribute__((format(printf, 2, 3)));

  const char* m_className;
  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_options;
  uint64_t m_fixedTime = 0;
  KVX_AtomicFile m_output;
  int m_writeFailed = 0;
};
