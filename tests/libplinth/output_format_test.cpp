#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "libplinth/KVX_OutputFormat.h"
#include "libplinth/KVX_Time.h"

namespace {

const std::string kFFFD = "\xEF\xBF\xBD";

TEST(OutputFormat, RepairUtf8) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"Gr\xC3\xB6\xC3\x9F" "e", "Gr\xC3\xB6\xC3\x9F" "e"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},            // 4-byte character
      {"a\xFF" "b", "a" + kFFFD + "b"},                     // stray byte
      {"\xC0\xAF", kFFFD + kFFFD},                          // overlong "/"
      {"\xED\xA0\x80", kFFFD + kFFFD + kFFFD},              // surrogate
      {"\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},  // beyond U+10FFFF
      {"end\xE2\x82", "end" + kFFFD + kFFFD},               // cut at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(KVX_RepairUtf8(c.in.c_str()), c.out);
  }
  EXPECT_EQ(KVX_RepairUtf8(nullptr), "");
}

TEST(OutputFormat, EscapesPerFormat) {
  struct Case {
    std::string (*fn)(const char*);
    std::string in;
    std::string out;
  } cases[] = {
      {KVX_FormatXmlString, "Tom & Jerry's <b>\"x\"</b>", "Tom &amp; Jerry&apos;s &lt;b&gt;&quot;x&quot;&lt;/b&gt;"},
      // Names as the text report shows them: what is no UTF-8 or a control
      // character in its visible escape, a backslash doubled.
      {KVX_FormatXmlString, "a\tb\r\nc\x01" "d\xFF", "a\\tb\\r\\nc\\x01d\\xFF"},
      {KVX_FormatXmlString, "caf\xE9 caf\\xE9", "caf\\xE9 caf\\\\xE9"},
      {KVX_FormatXmlString, "\xEF\xBF\xBE", kFFFD},  // U+FFFE is no XML character
      {KVX_FormatJsonValue, "say \"hi\"\\ \n\t\x01\x1f/", "say \\\"hi\\\"\\\\\\\\ \\\\n\\\\t\\\\x01\\\\x1F/"},
      {KVX_FormatJsonValue, "\xFF\xC3\xA9", "\\\\xFF\xC3\xA9"},
      {KVX_FormatJsonValue, "caf\xE9 caf\\xE9", "caf\\\\xE9 caf\\\\\\\\xE9"},
      {KVX_FormatCellText, "caf\xE9 caf\xE8 caf\\xE9", "caf\\xE9 caf\\xE8 caf\\\\xE9"},
      {KVX_FormatJsonName, "Disk Space (%)", "disk_space____"},
      {KVX_FormatJsonName, "Report-Date_2", "report_date_2"},
      {KVX_FormatJsonName, "Gr\xC3\xB6\xFF", "gr__"},  // one "_" per character or bad byte
      {KVX_FormatHtmlString, "<b>x & 'y' \"z\"", "&lt;b&gt;x &amp; &#39;y&#39; &quot;z&quot;"},
      {KVX_FormatHtmlString, "\xFF\x1B\xE2\x80\xAE", "\\xFF\\x1B\\u202E"},  // as the text report shows them
      {KVX_FormatCsvField, "plain text", "plain text"},
      {KVX_FormatCsvField, "a,b", "\"a,b\""},
      {KVX_FormatCsvField, "say \"x\"", "\"say \"\"x\"\"\""},
      {KVX_FormatCsvField, "two\nlines", "\"two\nlines\""},
      {KVX_FormatCsvField, "\xFF", "\xFF"},  // bytes are kept
      // A cell a spreadsheet would take for a formula is text; signed
      // numbers (with a unit or percent) and rules of dashes stay.
      {KVX_FormatCsvField, "=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
      {KVX_FormatCsvField, "@SUM(A1)", "'@SUM(A1)"},
      {KVX_FormatCsvField, "+1+cmd|' /C calc'!A0", "'+1+cmd|' /C calc'!A0"},
      {KVX_FormatCsvField, "-2+3", "'-2+3"},
      {KVX_FormatCsvField, "\tx", "'\tx"},
      {KVX_FormatCsvField, "\rx", "\"'\rx\""},
      {KVX_FormatCsvField, "-", "-"},
      {KVX_FormatCsvField, "---", "---"},
      {KVX_FormatCsvField, "-12", "-12"},
      {KVX_FormatCsvField, "+1.5 MB", "+1.5 MB"},
      {KVX_FormatCsvField, "-3.20 %", "-3.20 %"},
      {KVX_FormatCsvField, "-300 Files", "-300 Files"},
      {KVX_FormatCsvField, "+1,234 Files", "\"+1,234 Files\""},
      {KVX_FormatCsvField, "a=b", "a=b"},
      // Blanks before the sign hide no formula.
      {KVX_FormatCsvField, "  =1+2", "'  =1+2"},
      {KVX_FormatCsvField, " \n@SUM(A1)", "\"' \n@SUM(A1)\""},
      {KVX_FormatCsvField, " \t=1", "' \t=1"},
      {KVX_FormatCsvField, " -12", " -12"},
      {KVX_FormatCsvField, "   ", "   "},
      {KVX_FormatCsvField, " a=b", " a=b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.fn(c.in.c_str()), c.out);
    EXPECT_EQ(c.fn(nullptr), "");
  }
}

TEST(OutputFormat, LongTextsStayWhole) {
  std::string path(5000, 'p');
  path += "&";
  EXPECT_EQ(KVX_FormatXmlString(path.c_str()), std::string(5000, 'p') + "&amp;");
  EXPECT_EQ(KVX_FormatJsonValue(path.c_str()).size(), 5001u);
}

TEST(OutputFormat, AbsTimeStyleThree) {
  setenv("TZ", "UTC", 1);
  tzset();
  char buf[64];
  uint64_t t = KVX_UnixToAbsTime(1700000000, 0);  // 2023-11-14 22:13:20 UTC
  EXPECT_STREQ(KVX_FormatAbsTimeEx(t, 3, "/", buf, sizeof(buf)), "2023/11/14 22:13:20");
}

}  // namespace
