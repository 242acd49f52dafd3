// What a page reads of a request: form fields decoded once ('+', '%',
// repeated names), header texts shown cut but fields never cut, cookies,
// multipart parts.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "libtrestle/http/KVX_HttpRequest.h"

namespace {

// Fills the caller's request as a posted form and hands the same pointer back, so the request
// stays the caller's. A failed parse is recorded with its error number but does not stop the test;
// the checks after it then run on whatever fields the request holds.
KVX_HttpRequest* Form(KVX_HttpRequest* request, const std::string& body) {
  request->SetMethodName("POST");
  request->SetContentType("application/x-www-form-urlencoded");
  uint32_t error = 0;
  EXPECT_EQ(request->ParseBody(body, &error), 1) << error;
  return request;
}

// Folds value and error into one string, so that a single comparison covers both: a read field
// gives its text, a refused one its error number in angle brackets, as "<2>" for ENOENT on Linux.
// The buffer's size is part of what is tested, since a value that does not fit with its terminator
// is refused.
std::string Field(const KVX_HttpRequest& request, const char* name) {
  char buffer[KVX_NAME_SIZE];
  uint32_t error = 0;
  if (!request.GetPostField(name, buffer, sizeof buffer, &error)) return "<" + std::to_string(error) + ">";
  return buffer;
}

// Each case goes through a full parse and one read. In "x=%2541" the escape "%25" gives "%" and
// the "41" after it stays plain text, so the value is "%41"; a second decoding would turn it into
// "A".
TEST(HttpRequest, FormFieldsAreDecodedOnce) {
  struct {
    const char* body;
    const char* name;
    const char* value;
  } const cases[] = {
      {"password=a%26b%2Bc%25d", "password", "a&b+c%d"},
      {"password=a+b", "password", "a b"},
      {"user+name=x", "user name", "x"},
      {"x=%2541", "x", "%41"},           // decoded once only
      {"x=100%", "x", "100%"},           // a '%' without digits stays
      {"x=%zz", "x", "%zz"},
      {"a=1&&b=2&x=%C3%BC", "x", "\xC3\xBC"},
      {"flag&x=1", "flag", ""},          // a bare name is a field without value
      {"x=a=b", "x", "a=b"},
      {"x=1&x%00y=2", "x", "1"},         // a name holding NUL is dropped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // A new request for each case, so no field of an earlier body can answer for this one.
    KVX_HttpRequest request;
    Form(&request, c.body);
    EXPECT_EQ(Field(request, c.name), c.value);
  }
}

TEST(HttpRequest, RepeatedNameBecomesAGroupAtItsFirstPlace) {
  KVX_HttpRequest request;
  Form(&request, "token=t&cid=3&start_mode=1&cid=1&cid=2");
  std::vector<std::string> values;
  ASSERT_EQ(request.GetPostValues("cid", &values), 1);
  // The values keep the order they were posted in, 3 then 1 then 2, and are not sorted.
  EXPECT_EQ(values, (std::vector<std::string>{"3", "1", "2"}));
  ASSERT_EQ(request.GetPostValues("start_mode", &values), 1);
  // The vector still held the three values of "cid": the call replaces what it finds there and
  // does not append.
  EXPECT_EQ(values, (std::vector<std::string>{"1"}));
  EXPECT_EQ(request.GetPostValues("none", &values), 0);

  // The fields in posted order: the group stands where "cid" came first and
  // holds one leaf per value.
  const KVX_ConfigObj* post = request.GetPostData();
  std::vector<std::string> names;
  for (KVX_Field* field = post->GetHead(); field != nullptr; field = field->GetNext()) names.push_back(field->GetName());
  EXPECT_EQ(names, (std::vector<std::string>{"token", "cid", "start_mode"}));
  KVX_ConfigObj* group = nullptr;
  ASSERT_EQ(post->GetField("cid", &group), 1);
  EXPECT_EQ(group->GetFieldCount(), 3u);
  uint32_t error = 0;
  char buffer[16];
  // Asking for one value of a repeated name fails and does not pick the first. The 16 bytes would
  // hold any of the three values, so EINVAL here speaks of the group, not of the size.
  EXPECT_EQ(request.GetPostField("cid", buffer, sizeof buffer, &error), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(EINVAL));
}

TEST(HttpRequest, ShownTextsAreCutButFieldsAreRefused) {
  KVX_HttpRequest request;
  // 258 ASCII bytes and a two-byte character: the cut keeps the character whole.
  const std::string agent = std::string(258, 'a') + "\xC3\xBC" + "tail";
  // The text shown holds at most 259 bytes. The two-byte character would take bytes 259 and 260,
  // so the cut falls back to 258 and leaves no half character.
  request.SetUserAgent(agent.c_str());
  EXPECT_EQ(std::string(request.GetUserAgent()), std::string(258, 'a'));
  request.SetReferer(std::string(300, 'r').c_str());
  EXPECT_EQ(std::string(request.GetReferer()).size(), 259u);

  // The target is kept whole: its limit is the dispatcher's.
  const std::string url = "/status?sid=" + std::string(400, 'f');
  request.SetUrl(url.c_str());
  EXPECT_EQ(request.GetUrl(), url);

  // 259 bytes and the terminator just fill the buffer in Field; one byte more must give E2BIG and
  // not a shortened value.
  const std::string fits(259, 'p');
  const std::string over(260, 'p');
  Form(&request, "fits=" + fits + "&over=" + over);
  EXPECT_EQ(Field(request, "fits"), fits);
  EXPECT_EQ(Field(request, "over"), "<" + std::to_string(E2BIG) + ">");
  EXPECT_EQ(Field(request, "missing"), "<" + std::to_string(ENOENT) + ">");
}

TEST(HttpRequest, BodyOverItsLimitIsRefused) {
  KVX_HttpRequest request;
  request.SetContentType("application/x-www-form-urlencoded");
  uint32_t error = 0;
  // The name and '=' come on top of the limit's worth of 'y', so the body is two bytes over.
  EXPECT_EQ(request.ParseBody("x=" + std::string(KVX_HTTP_MAX_FORM_BODY, 'y'), &error), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(E2BIG));
}

// The head of a form cut at its bound: the fields whole before it, and the
// one it cut, kept to a whole letter and refused as too long.
TEST(HttpRequest, ACutBodyNamesTheFieldItCut) {
  // "%E2%82%AC" is one letter of three bytes. With "%E2%82" after it, two bytes of a next letter
  // are there without the third, so both are dropped and the kept text ends at the whole letter. A
  // head that ends inside a name has no field to report as cut, and the parse itself fails.
  const struct {
    const char* name;
    std::string head;
    int parsed;
    const char* cut;
    std::string kept;
  } cases[] = {
      {"after a whole letter", "a=1&list=x%E2%82%AC", 1, "list", "x\xE2\x82\xAC"},
      {"inside a letter", "a=1&list=x%E2%82%AC%E2%82", 1, "list", "x\xE2\x82\xAC"},
      {"inside an escape", "a=1&list=x%E2%82%AC%E", 1, "list", "x\xE2\x82\xAC"},
      {"at the escape's sign", "a=1&list=xy%", 1, "list", "xy"},
      {"inside a name", "a=1&li", 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KVX_HttpRequest request;
    request.SetContentType("application/x-www-form-urlencoded");
    uint32_t error = 0;
    EXPECT_EQ(request.ParseCutBody(c.head, &error), c.parsed);
    if (!c.parsed) {
      EXPECT_EQ(error, static_cast<uint32_t>(E2BIG));
      continue;
    }
    EXPECT_EQ(request.GetCutField(), c.cut);
    std::vector<std::string> values;
    ASSERT_TRUE(request.GetPostValues("list", &values));
    // GetPostValues still gives the kept text of the cut field, which lets a page show it.
    EXPECT_EQ(values.front(), c.kept);
    char buffer[64];
    // The kept text would fit in 64 bytes many times over: E2BIG marks the field as cut, so a page
    // cannot take the shortened value for the whole one.
    EXPECT_EQ(request.GetPostField("list", buffer, sizeof buffer, &error), 0);
    EXPECT_EQ(error, static_cast<uint32_t>(E2BIG));
    EXPECT_EQ(request.GetPostField("a", buffer, sizeof buffer, &error), 1);
    EXPECT_STREQ(buffer, "1");
  }
}

TEST(HttpRequest, CookiesOfEveryHeaderLine) {
  KVX_HttpRequest request;
  // The first "qvsid" wins over the one in the later header line, and its quotes are removed. Only
  // the first '=' parts name from value, so "c=3=4" gives "3=4". An empty cookie is found with an
  // empty value, unlike a missing one, which returns 0.
  request.AddCookieHeader("a=1; qvsid=\"abc\";b=");
  request.AddCookieHeader("qvsid=second; c=3=4");
  std::string value;
  ASSERT_EQ(request.GetCookie("qvsid", &value), 1);
  EXPECT_EQ(value, "abc");
  ASSERT_EQ(request.GetCookie("c", &value), 1);
  EXPECT_EQ(value, "3=4");
  ASSERT_EQ(request.GetCookie("b", &value), 1);
  EXPECT_EQ(value, "");
  EXPECT_EQ(request.GetCookie("d", &value), 0);
}

TEST(HttpRequest, MultipartTextPartsAreFieldsAndNamesAreNeverCut) {
  KVX_HttpRequest request;
  request.SetContentType("multipart/form-data; boundary=----x");
  EXPECT_STREQ(request.GetPartBoundary(), "----x");
  uint32_t error = 0;
  ASSERT_EQ(request.AddPart("token", "", "", "tok", &error), 1);
  // The length is given because the data holds a NUL, at which a plain literal would end.
  ASSERT_EQ(request.AddPart("backup", "profile.qvx", "application/octet-stream", std::string("a\0b", 3), &error), 1);
  EXPECT_EQ(Field(request, "token"), "tok");
  EXPECT_EQ(Field(request, "backup"), "<" + std::to_string(ENOENT) + ">");  // a file is no field
  // The text part is listed here as well as being a field; the file is found only in this list.
  ASSERT_EQ(request.GetPartList().size(), 2u);
  EXPECT_EQ(request.GetPartList()[1].GetDataLength(), 3u);
  EXPECT_EQ(request.GetPartList()[1].IsText(), 0);

  // An overlong part name or file name is refused, as is an empty part name. A cut name could pass
  // for another field's.
  EXPECT_EQ(request.AddPart(std::string(260, 'n'), "", "", "v", &error), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(EINVAL));
  EXPECT_EQ(request.AddPart("f", std::string(260, 'f'), "", "v", &error), 0);
  EXPECT_EQ(request.AddPart("", "", "", "v", &error), 0);
}

// A multipart body as browsers send it is read into its parts; one that
// breaks the format is refused whole.
TEST(HttpRequest, MultipartBodiesAreReadOrRefusedWhole) {
  // The boundary "----x" makes the delimiter "------x", two dashes longer. The file's data holds a
  // line break with two dashes and a NUL, which must not end the part; its 8 bytes include the
  // literal's own terminator.
  const std::string good =
      "preamble\r\n------x\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\ntok\r\n"
      "------x\r\nContent-Disposition: form-data; name=\"backup\"; filename=\"a \\\"b\\\".qvx\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n" + std::string("x\r\n--\0y", 8) + "\r\n------x--\r\n";
  // Taking 4 bytes off the good body removes the last "--" and line break, so what is left ends in
  // a delimiter that opens a further part and closes nothing.
  const struct {
    const char* what;
    std::string body;
    int parsed;
  } cases[] = {
      {"two parts", good, 1},
      {"no closing delimiter", good.substr(0, good.size() - 4), 0},
      {"no delimiter at all", "token=tok", 0},
      {"a part without a name", "------x\r\nContent-Disposition: form-data\r\n\r\nv\r\n------x--", 0},
      {"a part without its end", "------x\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv", 0},
      {"a part without a blank line", "------x\r\nContent-Disposition: form-data; name=\"a\"\r\n------x--", 0},
  };
  for (const auto& c : cases) {
    KVX_HttpRequest request;
    request.SetContentType("multipart/form-data; boundary=----x");
    uint32_t error = 0;
    EXPECT_EQ(request.ParseMultipart(c.body, &error), c.parsed) << c.what;
    if (!c.parsed) {
      EXPECT_EQ(error, static_cast<uint32_t>(EINVAL)) << c.what;
    }
  }
  KVX_HttpRequest request;
  request.SetContentType("multipart/form-data; boundary=----x");
  // The error pointer may be null when the caller does not want the number.
  ASSERT_EQ(request.ParseMultipart(good, nullptr), 1);
  ASSERT_EQ(request.GetPartList().size(), 2u);
  EXPECT_EQ(Field(request, "token"), "tok");
  const KVX_HttpPart& backup = request.GetPartList()[1];
  EXPECT_STREQ(backup.GetFileName(), "a \"b\".qvx");
  // Compared by length, since the data holds NULs and a string comparison would stop at the first.
  EXPECT_EQ(std::string(backup.GetData(), backup.GetDataLength()), std::string("x\r\n--\0y", 8));
}

}  // namespace
