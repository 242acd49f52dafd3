// Escaping per output context: each hostile text, written through the
// function of its context, reads back as the same text in that context and
// cannot leave it (close the element, the attribute, the string or the
// parameter).
#include <gtest/gtest.h>

#include <string>

#include "libplinth/KVX_Escape.h"

namespace {

struct Case {
  const char* input;
  const char* html;
  const char* attr;
  const char* url;
  const char* js;
  const char* xml;
};

// Contexts across, hostile texts down.
const Case kCases[] = {
    {"<b>&'\"x", "&lt;b&gt;&amp;&#39;&quot;x", "&lt;b&gt;&amp;&#39;&quot;x", "%3Cb%3E%26%27%22x",
     "\\x3Cb\\x3E\\x26\\x27\\x22x", "&lt;b&gt;&amp;&apos;&quot;x"},
    {"</script><script>alert(1)</script>", "&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;",
     "&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;",
     "%3C%2Fscript%3E%3Cscript%3Ealert%281%29%3C%2Fscript%3E",
     "\\x3C\\x2Fscript\\x3E\\x3Cscript\\x3Ealert\\x281\\x29\\x3C\\x2Fscript\\x3E",
     "&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;"},
    {"a&b=c?d#e f+g/h", "a&amp;b=c?d#e f+g/h", "a&amp;b=c?d#e f+g/h", "a%26b%3Dc%3Fd%23e%20f%2Bg%2Fh",
     "a\\x26b\\x3Dc\\x3Fd\\x23e f\\x2Bg\\x2Fh", "a&amp;b=c?d#e f+g/h"},
    {"line\nbreak\ttab\rret", "line\\nbreak\\ttab\\rret", "line&#10;break&#9;tab&#13;ret", "line%0Abreak%09tab%0Dret",
     "line\\x0Abreak\\x09tab\\x0Dret", "line&#10;break&#9;tab&#13;ret"},
    // A page keeps the backslash: the texts it shows hold escapes made already.
    {"back\\slash `tick`", "back\\slash `tick`", "back\\slash `tick`", "back%5Cslash%20%60tick%60",
     "back\\x5Cslash \\x60tick\\x60", "back\\slash `tick`"},
    {"ctl\x01\x1f\x7f", "ctl\\x01\\x1F\\x7F", "ctl\x01\x1f\x7f", "ctl%01%1F%7F", "ctl\\x01\\x1F\\x7F", "ctl???"},
    {"Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC", "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC", "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC",
     "Gr%C3%BC%C3%9F%20%E2%82%AC", "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC", "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC"},
    // Line separators end a script's string in older engines; a byte that is
    // no UTF-8 must not leave a document unreadable.
    {"ls\xE2\x80\xA8ps\xE2\x80\xA9", "ls\\u2028ps\\u2029", "ls\xE2\x80\xA8ps\xE2\x80\xA9",
     "ls%E2%80%A8ps%E2%80%A9", "ls\\u2028ps\\u2029", "ls\xE2\x80\xA8ps\xE2\x80\xA9"},
    {"bad\xFF\xC3(", "bad\\xFF\\xC3(", "bad\xFF\xC3(", "bad%FF%C3%28", "bad\\uFFFD\\uFFFD\\x28",
     "bad\xEF\xBF\xBD\xEF\xBF\xBD("},
    // A page shows a name in the order of its characters, as a terminal does.
    {"bidi\xE2\x80\xAEgpj.exe", "bidi\\u202Egpj.exe", "bidi\xE2\x80\xAEgpj.exe", "bidi%E2%80%AEgpj.exe",
     "bidi\xE2\x80\xAEgpj.exe", "bidi\xE2\x80\xAEgpj.exe"},
    {"", "", "", "", "", ""},
};

TEST(Escape, EveryContextKeepsHostileTextInside) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(KVX_HtmlText(c.input), c.html);
    EXPECT_EQ(KVX_HtmlAttr(c.input), c.attr);
    EXPECT_EQ(KVX_UrlParam(c.input), c.url);
    EXPECT_EQ(KVX_JsStringInAttr(c.input), c.js);
    EXPECT_EQ(KVX_XmlText(c.input), c.xml);
  }
}

TEST(Escape, HtmlNameIsIsolated) {
  EXPECT_EQ(KVX_HtmlName("\xD7\x90<b>\x1B]0;t\x07"), "<bdi>\xD7\x90&lt;b&gt;\\x1B]0;t\\x07</bdi>");
  std::string counted;
  KVX_AppendHtmlText(&counted, "a\0<\xE2\x81\xA6", 6);
  EXPECT_EQ(counted, "a\\x00&lt;\\u2066");
}

TEST(Escape, NullReadsAsEmptyAndLongTextIsNotCut) {
  EXPECT_EQ(KVX_HtmlText(nullptr), "");
  EXPECT_EQ(KVX_XmlText(nullptr), "");
  EXPECT_EQ(KVX_JsStringInAttr(nullptr), "");
  const std::string longText(10000, '<');
  EXPECT_EQ(KVX_HtmlText(longText.c_str()).size(), 40000u);
  EXPECT_EQ(KVX_UrlParam(longText.c_str()).size(), 30000u);
}

// Control characters: the one judge of names, and their visible escapes
// for terminals, log lines and text reports.
TEST(Escape, ControlCharactersAreJudgedAndShownVisibly) {
  struct {
    const char* input;
    int control;
    const char* visible;
  } cases[] = {
      {"plain name \xC3\xA9t\xC3\xA9", 0, "plain name \xC3\xA9t\xC3\xA9"},
      {"\x1B]0;retitled\x07", 1, "\\x1B]0;retitled\\x07"},
      {"\x1B[31mred", 1, "\\x1B[31mred"},
      {"row\roverwritten\n", 1, "row\\roverwritten\\n"},
      {"tab\tdel\x7F", 1, "tab\\tdel\\x7F"},
      {"c1 \xC2\x9B" "2J", 1, "c1 \\u009B2J"},            // CSI as UTF-8
      {"8-bit \x9B" "2J", 1, "8-bit \\x9B2J"},              // CSI of an 8-bit terminal
      {"latin-1 caf\xE9", 0, "latin-1 caf\\xE9"},           // no UTF-8, no control
      {"back\\slash", 0, "back\\\\slash"},
      // Format characters and separators are legal in a name but shown as
      // marks, so "invoice<RLO>gpj.exe" does not read "invoiceexe.jpg" and
      // U+2029 starts no line; a blank (U+202F) and an unassigned code
      // point (U+2065) stay.
      {"invoice\xE2\x80\xAEgpj.exe", 0, "invoice\\u202Egpj.exe"},
      {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", 0, "\\u202A\\u202B\\u202C\\u202D"},
      {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", 0, "\\u2066\\u2067\\u2068\\u2069"},
      {"lrm\xE2\x80\x8Erlm\xE2\x80\x8F", 0, "lrm\\u200Erlm\\u200F"},
      {"\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xE2\x80\x8D", 0,
       "\\u2029\xE2\x80\xAF\xE2\x81\xA5\\u206A\\u200D"},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(KVX_HasControlChar(c.input), c.control);
    EXPECT_EQ(KVX_JudgeName("The name", c.input), c.control ? "The name holds a control character" : "");
    EXPECT_EQ(KVX_VisibleText(c.input), c.visible);
  }
  EXPECT_EQ(KVX_HasControlChar(nullptr), 0);
  EXPECT_EQ(KVX_VisibleText(nullptr), "");
  // A counted text may hold a zero byte and end inside a character.
  EXPECT_EQ(KVX_VisibleText("a\0b\xC3", 4), "a\\x00b\\xC3");
}

}  // namespace
