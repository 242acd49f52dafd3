#pragma once
// A PDF document on cairo: pages of A4 (mode 0 portrait, 1 landscape) with
// the running header and footer texts, fonts resolved through the system's
// font configuration, and the document's title, author and subject.
//
// Pages stream into an unnamed temporary file while they are filled, so
// memory stays flat however long the document grows; Save writes the
// finished document beside the target and renames it into place. Nothing
// exists at the path before Save or after a failed one.
//
// Tables (KVX_PdfTable) and charts (KVX_PdfPieChart, KVX_PdfLineChart) are
// placed below each other; a block that does not fit the page starts a new one.
#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"
#include "libplinth/pdf/KVX_PdfPage.h"

class KVX_PdfFont;

class KVX_PdfDocument : public KVX_Object {
 public:
  KVX_PdfDocument();
  ~KVX_PdfDocument() override;
  // The surface and its pages belong to one document: no copies.
  KVX_PdfDocument(const KVX_PdfDocument&) = delete;
  KVX_PdfDocument& operator=(const KVX_PdfDocument&) = delete;

  int IsValid() const { return m_valid; }

  // mode 0 A4 portrait, 1 A4 landscape. title, author and subject go into
  // the document's metadata; the default font draws the text, the caption
  // font (bold) the captions. 1, or 0 when the document cannot be set up.
  int Init(uint32_t mode, const char* title, const char* author, const char* subject, const char* defaultFont,
           const char* captionFont);
  // Ends the page being filled (its header and footer are drawn then) and
  // starts a new one.
  int AddPage();
  int AddPage(KVX_PdfPage** page);
  // Finishes the document and writes it to path (atomically). After Save no
  // page can be added; Save may be called again with another path.
  // 1, or 0 with the reason in *error (may be null).
  int Save(const char* path, uint32_t* error = nullptr);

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

  // For the blocks: the page where height more points fit below the cursor
  // (a new page when the current one has no room; a block taller than an
  // empty page gets an empty page). Null before Init or after Save.
  KVX_PdfPage* ReservePage(double height);
  int IsOpen() const { return m_cr != nullptr && !m_finished ? 1 : 0; }

  static constexpr double kTextSize = 9.0;
  static constexpr double kCaptionSize = 12.0;
  static constexpr double kHeaderSize = 8.0;

 protected:
  void FinishPage();
  void DrawPageTexts(KVX_PdfPage* page);
  static cairo_status_t WriteChunk(void* closure, const unsigned char* data, unsigned int length);

  int m_valid = 0;
  int m_fd = -1;           // the unnamed file the pages stream into
  int m_writeError = 0;
  int m_finished = 0;
  uint32_t m_mode = 0;
  cairo_surface_t* m_surface = nullptr;
  cairo_t* m_cr = nullptr;
  KVX_PdfFont* m_defaultFont = nullptr;
  KVX_PdfFont* m_captionFont = nullptr;
  KVX_PdfFont* m_headerFont = nullptr;
  KVX_List<KVX_PdfFont*> m_fonts;
  KVX_PdfPage* m_currentPage = nullptr;
  uint32_t m_totalPageCount = 0;
  int m_showHeaderBackground = 0;
  float m_headerBackground[3] = {0.0f, 0.0f, 0.0f};
  char m_headerLeft[KVX_NAME_SIZE] = {};
  char m_headerRight[KVX_NAME_SIZE] = {};
  char m_footerLeft[KVX_NAME_SIZE] = {};
  char m_footerRight[KVX_NAME_SIZE] = {};
};
