// The PDF document's page texts are bounded copies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "libplinth/pdf/KVX_PdfDocument.h"
#include "libplinth/pdf/KVX_PdfTable.h"

namespace {

TEST(PdfDocument, PageTextsAreCutOnACharacterBoundary) {
  // 258 ASCII bytes, then two-byte characters: byte 259 would split one.
  std::string text(258, 'a');
  while (text.size() < 300) text += "\xC3\xA9";
  KVX_PdfDocument document;
  using Setter = void (KVX_PdfDocument::*)(const char*);
  using Getter = const char* (KVX_PdfDocument::*)() const;
  // Each setter is paired with its getter, so all four texts go through the same checks.
  const struct {
    Setter set;
    Getter get;
  } texts[] = {{&KVX_PdfDocument::SetHeaderLeft, &KVX_PdfDocument::GetHeaderLeft},
               {&KVX_PdfDocument::SetHeaderRight, &KVX_PdfDocument::GetHeaderRight},
               {&KVX_PdfDocument::SetFooterLeft, &KVX_PdfDocument::GetFooterLeft},
               {&KVX_PdfDocument::SetFooterRight, &KVX_PdfDocument::GetFooterRight}};
  for (const auto& t : texts) {
    (document.*t.set)(text.c_str());
    // The full limit is 259 bytes, but byte 259 is the first half of a two-byte character, so the
    // copy stops at 258.
    EXPECT_EQ(std::string((document.*t.get)()), text.substr(0, 258));
    (document.*t.set)("short");
    // The shorter text must replace the long one completely, with no tail left behind.
    EXPECT_STREQ((document.*t.get)(), "short");
    (document.*t.set)(nullptr);
    // Null clears the text, and the getter returns an empty string, not null.
    EXPECT_STREQ((document.*t.get)(), "");
  }
  std::string ascii(300, 'b');
  document.SetHeaderLeft(ascii.c_str());
  // One-byte characters fill all 259 bytes, which shows that the 258 above came from the character
  // boundary.
  EXPECT_EQ(strlen(document.GetHeaderLeft()), 259u);

  document.ShowHeaderBackground(1);
  document.SetHeaderBackground(0.25f, 0.5f, 0.75f);
  float red = 0, green = 0, blue = 0;
  document.GetHeaderBackground(&red, &green, &blue);
  // These fractions are exact in binary, so comparing with == is sound.
  EXPECT_EQ(red, 0.25f);
  EXPECT_EQ(blue, 0.75f);
  EXPECT_EQ(document.IsHeaderBackgroundShown(), 1);

  // The document was never through Init, and the table still counts as valid.
  KVX_PdfTable table(&document, text.c_str(), 1);
  EXPECT_TRUE(table.IsValid());
  table.SetTableId(12);
  EXPECT_EQ(table.GetTableId(), 12u);
  EXPECT_EQ(table.GetDocument(), &document);
}

}  // namespace
