// XML documents are read into elements under fixed limits, and what the
// exporter writes reads back as written.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "common/profile_fixture.h"
#include "libplinth/KVX_Types.h"
#include "libplinth/KVX_XmlElement.h"
#include "libplinth/KVX_XmlExporter.h"

namespace {

// Holds one parse result and gives the tree back through Destroy. A refused document leaves root
// null, so the destructor has nothing to release. Do not copy it: both copies would destroy the
// same tree.
struct Parsed {
  KVX_XmlElement* root = nullptr;
  uint32_t error = 0;
  int ok = 0;
  explicit Parsed(const std::string& text) { ok = KVX_XmlElement::ParseText(text.data(), text.size(), &root, &error); }
  ~Parsed() {
    if (root != nullptr) root->Destroy();
  }
};

// Depth counts the elements: Nested(2) is <e><e>x</e></e>.
std::string Nested(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<e>";
  text += "x";
  for (int i = 0; i < depth; ++i) text += "</e>";
  return text;
}

TEST(XmlElement, ElementsCarryNameValueAttributesAndChildrenInOrder) {
  Parsed doc("<?xml version='1.0'?><analyze name='A &amp; B' id=\"7\">\n"
             "  <directories><directory>/a</directory><directory>/b &lt;c&gt;</directory></directories>\n"
             "  <title><![CDATA[x<y]]></title><empty/>\n</analyze>");
  ASSERT_TRUE(doc.ok);
  KVX_XmlElement* root = doc.root;
  EXPECT_STREQ(root->GetName(), "analyze");
  EXPECT_FALSE(root->HasValue());  // blanks between elements are no text
  char text[16];
  ASSERT_TRUE(root->GetProperty("name", text, sizeof(text)));
  EXPECT_STREQ(text, "A & B");
  EXPECT_FALSE(root->GetProperty("missing", text, sizeof(text)));
  // Directories, title and empty; the line breaks and indents between them must not count as
  // children.
  ASSERT_EQ(root->Count(), 3u);
  KVX_XmlElement* directories = nullptr;
  ASSERT_TRUE(root->GetChild("directories", &directories));
  ASSERT_EQ(directories->Count(), 2u);
  EXPECT_STREQ(directories->GetHead()->GetPayload()->GetValue(), "/a");
  EXPECT_STREQ(directories->GetTail()->GetPayload()->GetValue(), "/b <c>");
  KVX_XmlElement* title = nullptr;
  ASSERT_TRUE(root->GetChild("title", &title));
  // Inside CDATA the < is plain text, so it arrives without any entity being decoded.
  EXPECT_STREQ(title->GetValue(), "x<y");
  KVX_XmlElement* empty = nullptr;
  ASSERT_TRUE(root->GetChild("empty", &empty));
  EXPECT_FALSE(empty->HasValue());
}

TEST(XmlElement, RefusedDocuments) {
  const struct {
    const char* what;
    std::string text;
    uint32_t error;
  } cases[] = {
      {"unclosed", "<a><b></a>", KVX_ERR_BAD_CONTENT},
      {"no element", "<?xml version='1.0'?>", KVX_ERR_BAD_CONTENT},
      {"empty", "", KVX_ERR_BAD_CONTENT},
      {"declared entity",
       "<!DOCTYPE a [<!ENTITY x 'xxxxxxxxxx'>]><a>&x;&x;</a>", KVX_ERR_BAD_CONTENT},
      {"external entity", "<!DOCTYPE a SYSTEM 'file:///etc/passwd'><a/>", KVX_ERR_BAD_CONTENT},
      {"nested past the limit", Nested(65), static_cast<uint32_t>(ELOOP)},
      {"oversized", "<a>" + std::string(KVX_XML_MAX_FILE_SIZE, 'x') + "</a>", static_cast<uint32_t>(EFBIG)},
  };
  // Limits and malformed content have different codes: ELOOP for depth, EFBIG for size,
  // KVX_ERR_BAD_CONTENT for the rest. The oversized text is 7 bytes over the limit, as its content
  // alone fills KVX_XML_MAX_FILE_SIZE and the two tags add 3 and 4. In each case root has to stay
  // null, so a caller has nothing to free.
  for (const auto& c : cases) {
    Parsed doc(c.text);
    EXPECT_FALSE(doc.ok) << c.what;
    EXPECT_EQ(doc.error, c.error) << c.what;
    EXPECT_EQ(doc.root, nullptr) << c.what;
  }
  // The other side of the depth limit: 64 levels are accepted, 65 are refused above.
  Parsed deepest(Nested(64));
  EXPECT_TRUE(deepest.ok);
}

TEST(XmlElement, TextSettersTreatNullAndEmptyAsNone) {
  KVX_XmlElement element;
  EXPECT_TRUE(element.SetName("n"));
  EXPECT_TRUE(element.SetValue("v"));
  EXPECT_TRUE(element.SetName(nullptr));
  EXPECT_TRUE(element.SetValue(""));
  // A cleared name reads as an empty string, not as null, so it can be compared or printed without
  // a check.
  EXPECT_STREQ(element.GetName(), "");
  EXPECT_FALSE(element.HasValue());
}

// Each setter replaces what was there: a text is copied, null and empty clear.
TEST(XmlElement, TextSettersReplaceOrClear) {
  struct Case {
    const char* before;
    const char* text;
    const char* after;
  } cases[] = {{"old", "new", "new"}, {"old", nullptr, nullptr}, {"old", "", nullptr},
               {nullptr, "first", "first"}, {nullptr, nullptr, nullptr}};
  for (const Case& c : cases) {
    KVX_XmlElement element;
    // Where before is null this leaves the element without a text, so those rows test setting on
    // an empty element.
    element.SetName(c.before);
    element.SetValue(c.before);
    char text[16] = {};
    if (c.text != nullptr) snprintf(text, sizeof(text), "%s", c.text);
    EXPECT_EQ(element.SetName(c.text != nullptr ? text : nullptr), 1);
    EXPECT_EQ(element.SetValue(c.text != nullptr ? text : nullptr), 1);
    // With "new" the buffer now reads "Xew"; an element that had kept the pointer would show that
    // instead of "new".
    text[0] = 'X';  // the element holds copies
    EXPECT_STREQ(element.GetName(), c.after != nullptr ? c.after : "") << (c.text ? c.text : "null");
    EXPECT_STREQ(element.GetValue(), c.after != nullptr ? c.after : "");
    EXPECT_EQ(element.HasValue(), c.after != nullptr ? 1 : 0);
  }
}

TEST(XmlElement, ExportedTextsReadBackWithEveryMarkupCharacter) {
  QvTempHome home;
  // XML turns a raw tab or newline in an attribute into a blank, so the name survives only if
  // Escape writes them as references. XML 1.0 has no valid form for the byte 1 at all, so its
  // return depends on Escape and the reader agreeing on one.
  const std::string hostile = "a&b<c>d'e\"f\tg\nh\x01i";
  KVX_XmlExporter xml;
  // AddString takes finished markup, so each text has to go through Escape before it is put
  // between the tags.
  ASSERT_TRUE(xml.AddString(0, ("<root name='" + KVX_XmlExporter::Escape(hostile.c_str()) + "'>").c_str()));
  ASSERT_TRUE(xml.AddString(1, ("<v>" + KVX_XmlExporter::Escape(hostile.c_str()) + "</v>").c_str()));
  ASSERT_TRUE(xml.AddString(0, "</root>"));
  // The refused line must not stay in the document. After </root> it would be a second root
  // element, and the load below would fail.
  EXPECT_FALSE(xml.AddString(KVX_XML_MAX_DEPTH, "<too-deep/>"));
  std::string path = home.File("out.xml");
  uint32_t error = 0;
  ASSERT_TRUE(xml.SaveFile(path.c_str(), &error)) << error;
  // A search limited to position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(QvReadBytes(path).rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root", 0), 0u);

  KVX_XmlElement* root = nullptr;
  ASSERT_TRUE(KVX_XmlElement::LoadFile(path.c_str(), &root, &error)) << error;
  char name[64];
  ASSERT_TRUE(root->GetProperty("name", name, sizeof(name)));
  EXPECT_EQ(std::string(name), hostile);
  EXPECT_EQ(std::string(root->GetHead()->GetPayload()->GetValue()), hostile);
  root->Destroy();

  EXPECT_FALSE(KVX_XmlElement::LoadFile(home.File("missing.xml").c_str(), &root, &error));
  EXPECT_EQ(error, static_cast<uint32_t>(ENOENT));
  EXPECT_FALSE(xml.SaveFile(home.File("no/such/folder.xml").c_str(), &error));
  // The failed save and the failed load must leave no file behind, not even a temporary one.
  EXPECT_EQ(home.List(), (std::vector<std::string>{"out.xml"}));
}

}  // namespace
