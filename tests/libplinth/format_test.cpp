/*
 * Checks the text formatters for sizes, counts, percentages and times against tables of values and
 * expected texts. Each formatter writes into the caller's buffer and returns the text, so a test
 * can compare the return value directly. The last test covers what they share: results that don't
 * follow the locale, and output cut to the size of the buffer.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>
#include <vector>

#include "libplinth/KVX_Format.h"

namespace {

// A unit is 1024 of the one below, and just the value 1 gets the singular. 1048570 bytes are
// 1023.994 KB and stay in KB, while five bytes more round up into MB.
TEST(FormatSize, Table) {
  struct Case {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 Bytes"},
      {1, "1 Byte"},
      {2, "2 Bytes"},
      {1023, "1023 Bytes"},
      {1024, "1.00 KB"},
      {1536, "1.50 KB"},
      {1048570, "1023.99 KB"},
      {1048575, "1.00 MB"},  // rounds up to 1024.00 KB: shown in the next unit
      {5ull << 30, "5.00 GB"},
      {1ull << 40, "1.00 TB"},
      {1ull << 50, "1.00 PB"},
      {1ull << 60, "1.00 EB"},
      {UINT64_MAX, "16.00 EB"},
  };
  char buf[260];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_STREQ(KVX_FormatSize(c.bytes, buf, sizeof(buf)), c.text);
  }
}

// The suffix is added as given, with nullptr taken as no suffix. Groups of three count from the
// right, so 100000 has no leading comma.
TEST(FormatCount, Table) {
  struct Case {
    uint64_t value;
    const char* suffix;
    const char* text;
  } cases[] = {
      {0, " Files", "0 Files"},
      {999, "", "999"},
      {1000, nullptr, "1,000"},
      {1234567, " Files", "1,234,567 Files"},
      {100000, " Dirs", "100,000 Dirs"},
      {UINT64_MAX, "", "18,446,744,073,709,551,615"},
  };
  char buf[260];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_STREQ(KVX_FormatCount(c.value, c.suffix, buf, sizeof(buf)), c.text);
  }
}

TEST(FormatFileCount, Table) {
  struct Case {
    uint64_t count;
    const char* text;
  } cases[] = {{0, "0 Files"}, {1, "1 File"}, {2, "2 Files"}, {1234, "1,234 Files"}};
  char buf[260];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_STREQ(KVX_FormatFileCount(c.count, buf, sizeof(buf)), c.text);
  }
}

TEST(FormatPercent, Table) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{0.0, "0.00 %"}, {12.344, "12.34 %"}, {12.346, "12.35 %"}, {100.0, "100.00 %"}, {0.004, "0.00 %"}};
  char buf[260];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_STREQ(KVX_FormatPercent(c.value, buf, sizeof(buf)), c.text);
  }
}

// Parts of a second are dropped and not rounded: 59999 ms stay at 59 seconds.
TEST(FormatTime, Table) {
  struct Case {
    uint64_t ms;
    const char* text;
  } cases[] = {
      {0, "00:00:00"},
      {59999, "00:00:59"},
      {60000, "00:01:00"},
      {3600000, "01:00:00"},
      {86399999, "23:59:59"},
      {100ull * 3600000, "100:00:00"},  // hours do not wrap at a day
  };
  char buf[260];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    EXPECT_STREQ(KVX_FormatTime(c.ms, buf, sizeof(buf)), c.text);
  }
}

TEST(Formatters, IgnoreTheLocaleAndStayInTheirBuffer) {
  // A locale with a decimal comma must not change stored or shown texts.
  const char* old = setlocale(LC_ALL, nullptr);
  // A later setlocale may overwrite the string it returned, so the name is copied before the
  // locale changes.
  std::string saved = old ? old : "C";
  bool haveComma = setlocale(LC_ALL, "de_DE.UTF-8") || setlocale(LC_ALL, "fr_FR.UTF-8");
  char buf[260];
  EXPECT_STREQ(KVX_FormatPercent(12.5, buf, sizeof(buf)), "12.50 %");
  EXPECT_STREQ(KVX_FormatSize(1536, buf, sizeof(buf)), "1.50 KB");
  EXPECT_STREQ(KVX_FormatCount(1234567, "", buf, sizeof(buf)), "1,234,567");
  setlocale(LC_ALL, saved.c_str());
  if (!haveComma) GTEST_LOG_(INFO) << "no decimal-comma locale installed";

  // Exactly sized heap buffers: an overrun is caught by the address sanitizer.
  std::vector<char> small(5);
  // Five bytes hold four characters and the terminator, so "1,234,567 Files" ends after "1,23".
  EXPECT_STREQ(KVX_FormatCount(1234567, " Files", small.data(), small.size()), "1,23");
  EXPECT_STREQ(KVX_FormatSize(1536, small.data(), small.size()), "1.50");
  EXPECT_STREQ(KVX_FormatTime(0, small.data(), small.size()), "00:0");
  // With no buffer to return, the result is still a string that can be read.
  EXPECT_STREQ(KVX_FormatPercent(1.0, nullptr, 0), "");
}

}  // namespace
