#pragma once
// A PDF document: pages, fonts, and the running header and footer drawn on
// every page. This header holds the document's settings; drawing, paging and
// writing the file are the PDF engine's.
#include <cstdint>

#include "libplinth/KVX_Types.h"
#include "libqvcore/model/KVX_List.h"
#include "libqvcore/model/KVX_Object.h"

class KVX_PdfFont;
class KVX_PdfPage;

class KVX_PdfDocument : public KVX_Object {
 public:
  KVX_PdfDocument();
  ~KVX_PdfDocument() override;
  // Pages and fonts belong to the engine and are freed once; no copies.
  KVX_PdfDocument(const KVX_PdfDocument&) = delete;
  KVX_PdfDocument& operator=(const KVX_PdfDocument&) = delete;

  int IsValid() const { return m_valid; }

  KVX_PdfFont* GetDefaultFont() const { return m_defaultFont; }
  KVX_PdfFont* GetCaptionFont() const { return m_captionFont; }
  KVX_PdfFont* GetHeaderFont() const { return m_headerFont; }
  KVX_PdfPage* GetCurrentPage() const { return m_currentPage; }
  uint32_t GetTotalPageCount() const { return m_totalPageCount; }

  void ShowHeaderBackground(int flag) { m_showHeaderBackground = flag; }
  int IsHeaderBackgroundShown() const { return m_showHeaderBackground; }
  void SetHeaderBackground(float red, float green, float blue);
  void GetHeaderBackground(float* red, float* green, float* blue) const;

  // Texts longer than 259 bytes are cut on a UTF-8 character boundary.
  const char* GetHeaderLeft() const { return m_headerLeft; }
  void SetHeaderLeft(const char* text);
  const char* GetHeaderRight() const { return m_headerRight; }
  void SetHeaderRight(const char* text);
  const char* GetFooterLeft() const { return m_footerLeft; }
  void SetFooterLeft(const char* text);
  const char* GetFooterRight() const { return m_footerRight; }
  void SetFooterRight(const char* text);

 protected:
  int m_valid = 0;
  uint64_t m_engineHandle = 0;
  uint32_t m_mode = 0;
  uint32_t m_pageNumber = 0;
  KVX_PdfFont* m_defaultFont = nullptr;
  KVX_PdfFont* m_captionFont = nullptr;
  KVX_PdfFont* m_headerFont = nullptr;
  KVX_List<KVX_PdfFont*> m_fonts;
  KVX_PdfPage* m_currentPage = nullptr;
  KVX_List<KVX_PdfPage*> m_pages;
  uint32_t m_totalPageCount = 0;
  int m_showHeaderBackground = 0;
  float m_headerBackground[3] = {0.0f, 0.0f, 0.0f};
  char m_headerLeft[KVX_NAME_SIZE] = {};
  char m_headerRight[KVX_NAME_SIZE] = {};
  char m_footerLeft[KVX_NAME_SIZE] = {};
  char m_footerRight[KVX_NAME_SIZE] = {};
};
