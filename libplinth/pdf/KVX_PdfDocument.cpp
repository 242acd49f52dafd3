/*
 * Builds a PDF through cairo one page at a time and delivers the finished bytes to a path. Init
 * comes first: it opens a temporary file, a surface that streams into it through WriteChunk, one
 * cairo context and the fonts. Blocks then get their page from ReservePage or AddPage; a page
 * receives its header and footer when it ends. Save ends the last page, finishes the surface and
 * copies the temporary file to the target, after which nothing more can be drawn.
 */
#include "libplinth/pdf/KVX_PdfDocument.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_DlCairo.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_OutputFormat.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/pdf/KVX_PdfFont.h"

namespace {

constexpr double kA4Width = 595.276;
constexpr double kA4Height = 841.890;
const tagKVX_PDF_COLOR kPageText = {0.25, 0.25, 0.25};
const tagKVX_PDF_COLOR kRule = {0.69, 0.75, 0.82};

// An unnamed file in the process's private temporary folder.
int OpenUnnamedFile() {
  char dir[KVX_PATH_SIZE];
  if (!KVX_GetTempDir(dir, sizeof(dir))) return -1;
  // Read and write access, because WriteChunk fills the file and Save reads it back. Not every
  // file system supports O_TMPFILE, hence the second way below.
  int fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string pattern = std::string(dir) + "/pdf-XXXXXX";
  // mkostemp fills in the X characters in place, so pattern then holds the real name that unlink
  // needs.
  fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) unlink(pattern.c_str());
  return fd;
}

}  // namespace

KVX_PdfDocument::KVX_PdfDocument() { m_valid = 1; }

KVX_PdfDocument::~KVX_PdfDocument() {
  // The order matters: the page draws through m_cr, the context refers to the surface, and
  // finishing the surface may still call WriteChunk, which needs m_fd open. So the descriptor is
  // closed last.
  delete m_currentPage;
  m_currentPage = nullptr;
  if (m_cr != nullptr) KVX_Cairo().cairo_destroy(m_cr);
  if (m_surface != nullptr) {
    // Finishing writes out what cairo still holds; the file goes with it.
    KVX_Cairo().cairo_surface_finish(m_surface);
    KVX_Cairo().cairo_surface_destroy(m_surface);
  }
  for (auto* item = m_fonts.GetHead(); item != nullptr; item = item->GetNext()) delete item->GetPayload();
  if (m_fd >= 0) close(m_fd);
}

void KVX_PdfDocument::SetHeaderBackground(float red, float green, float blue) {
  m_headerBackground[0] = red;
  m_headerBackground[1] = green;
  m_headerBackground[2] = blue;
}

void KVX_PdfDocument::GetHeaderBackground(float* red, float* green, float* blue) const {
  if (red != nullptr) *red = m_headerBackground[0];
  if (green != nullptr) *green = m_headerBackground[1];
  if (blue != nullptr) *blue = m_headerBackground[2];
}

void KVX_PdfDocument::SetHeaderLeft(const char* text) { KVX_StrnCpy(m_headerLeft, text, sizeof(m_headerLeft)); }

void KVX_PdfDocument::SetHeaderRight(const char* text) {
  KVX_StrnCpy(m_headerRight, text, sizeof(m_headerRight));
}

void KVX_PdfDocument::SetFooterLeft(const char* text) { KVX_StrnCpy(m_footerLeft, text, sizeof(m_footerLeft)); }

void KVX_PdfDocument::SetFooterRight(const char* text) {
  KVX_StrnCpy(m_footerRight, text, sizeof(m_footerRight));
}

// cairo calls this with the document as closure. write may take less than asked: of 4096 bytes
// with 1000 taken, the loop goes on with the other 3096. An interrupted call is repeated; another
// failure is kept in m_writeError, which makes AddPage refuse further pages.
cairo_status_t KVX_PdfDocument::WriteChunk(void* closure, const unsigned char* data, unsigned int length) {
  auto* document = static_cast<KVX_PdfDocument*>(closure);
  while (length > 0) {
    ssize_t n = write(document->m_fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      document->m_writeError = errno != 0 ? errno : EIO;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    data += n;
    length -= static_cast<unsigned int>(n);
  }
  return CAIRO_STATUS_SUCCESS;
}

int KVX_PdfDocument::Init(uint32_t mode, const char* title, const char* author, const char* subject,
                          const char* defaultFont, const char* captionFont) {
  // Without the PDF library there is no document (the loader reports why).
  if (m_surface != nullptr || KVX_LoadCairo() == nullptr) return 0;
  m_fd = OpenUnnamedFile();
  if (m_fd < 0) return 0;
  m_mode = mode == 1 ? 1 : 0;
  double width = m_mode == 1 ? kA4Height : kA4Width;
  double height = m_mode == 1 ? kA4Width : kA4Height;
  m_surface = KVX_Cairo().cairo_pdf_surface_create_for_stream(WriteChunk, this, width, height);
  if (KVX_Cairo().cairo_surface_status(m_surface) != CAIRO_STATUS_SUCCESS) {
    KVX_Cairo().cairo_surface_destroy(m_surface);
    m_surface = nullptr;
    return 0;
  }
  // cairo takes metadata as UTF-8 only.
  KVX_Cairo().cairo_pdf_surface_set_metadata(m_surface, CAIRO_PDF_METADATA_TITLE, KVX_RepairUtf8(title).c_str());
  KVX_Cairo().cairo_pdf_surface_set_metadata(m_surface, CAIRO_PDF_METADATA_AUTHOR, KVX_RepairUtf8(author).c_str());
  KVX_Cairo().cairo_pdf_surface_set_metadata(m_surface, CAIRO_PDF_METADATA_SUBJECT, KVX_RepairUtf8(subject).c_str());
  KVX_Cairo().cairo_pdf_surface_set_metadata(m_surface, CAIRO_PDF_METADATA_CREATOR, KVX_RepairUtf8(author).c_str());
  m_cr = KVX_Cairo().cairo_create(m_surface);
  if (KVX_Cairo().cairo_status(m_cr) != CAIRO_STATUS_SUCCESS) return 0;

  m_defaultFont = new (std::nothrow) KVX_PdfFont(defaultFont, 0);
  m_captionFont = new (std::nothrow) KVX_PdfFont(captionFont, 1);
  m_headerFont = new (std::nothrow) KVX_PdfFont(defaultFont, 0);
  for (KVX_PdfFont* font : {m_defaultFont, m_captionFont, m_headerFont}) {
    if (font == nullptr) return 0;
    // m_fonts owns the fonts. Adding comes before the check, so the destructor deletes an invalid
    // font too.
    m_fonts.AddItemToTail(font);
    if (!font->IsValid()) return 0;
  }
  return 1;
}

void KVX_PdfDocument::DrawPageTexts(KVX_PdfPage* page) {
  double top = 22;
  double headerBase = 38;
  if (m_showHeaderBackground) {
    tagKVX_PDF_COLOR background = {m_headerBackground[0], m_headerBackground[1], m_headerBackground[2]};
    page->FillRect(0, top - 8, page->GetWidth(), headerBase - top + 16, background);
  }
  // Each side gets half the content width less 6, 255.638 points on portrait A4, which keeps the
  // left and right texts 12 points apart.
  double half = page->GetContentWidth() / 2 - 6;
  std::string left = page->FitText(m_headerFont, kHeaderSize, KVX_VisibleText(m_headerLeft), half);
  std::string right = page->FitText(m_headerFont, kHeaderSize, KVX_VisibleText(m_headerRight), half);
  page->DrawText(m_headerFont, kHeaderSize, page->GetLeft(), headerBase, left, kPageText);
  page->DrawText(m_headerFont, kHeaderSize, page->GetRight() - page->TextWidth(m_headerFont, kHeaderSize, right),
                 headerBase, right, kPageText);
  page->DrawLine(page->GetLeft(), headerBase + 6, page->GetRight(), headerBase + 6, kRule, 0.5);

  double footerBase = page->GetHeight() - 24;
  left = page->FitText(m_headerFont, kHeaderSize, KVX_VisibleText(m_footerLeft), half);
  right = page->FitText(m_headerFont, kHeaderSize, KVX_VisibleText(m_footerRight), half);
  page->DrawLine(page->GetLeft(), footerBase - 12, page->GetRight(), footerBase - 12, kRule, 0.5);
  page->DrawText(m_headerFont, kHeaderSize, page->GetLeft(), footerBase, left, kPageText);
  page->DrawText(m_headerFont, kHeaderSize, page->GetRight() - page->TextWidth(m_headerFont, kHeaderSize, right),
                 footerBase, right, kPageText);
}

void KVX_PdfDocument::FinishPage() {
  if (m_currentPage == nullptr) return;
  // The texts are read here, not when the page starts: a header set while a page is being filled
  // appears on that page, and one meant for the next page has to be set after AddPage.
  DrawPageTexts(m_currentPage);
  KVX_Cairo().cairo_show_page(m_cr);
  delete m_currentPage;
  m_currentPage = nullptr;
}

// Deletes the previous page object, so a page pointer from an earlier call must not be used
// afterwards. *page is cleared first and stays null when the call is refused.
int KVX_PdfDocument::AddPage(KVX_PdfPage** page) {
  if (page != nullptr) *page = nullptr;
  if (!IsOpen() || m_writeError != 0) return 0;
  FinishPage();
  double width = m_mode == 1 ? kA4Height : kA4Width;
  double height = m_mode == 1 ? kA4Width : kA4Height;
  m_currentPage = new (std::nothrow) KVX_PdfPage(m_cr, m_totalPageCount + 1, width, height);
  if (m_currentPage == nullptr) return 0;
  ++m_totalPageCount;
  if (page != nullptr) *page = m_currentPage;
  return KVX_Cairo().cairo_status(m_cr) == CAIRO_STATUS_SUCCESS ? 1 : 0;
}

int KVX_PdfDocument::AddPage() { return AddPage(nullptr); }

KVX_PdfPage* KVX_PdfDocument::ReservePage(double height) {
  if (!IsOpen()) return nullptr;
  // On portrait A4 the body ends at 791.89: with the cursor at 600, 191.89 points are left and a
  // block of 276 starts a new page. An empty page is kept whatever the height, or an oversized
  // block would add a blank page on each call.
  if (m_currentPage == nullptr || (m_currentPage->GetSpaceLeft() < height && !m_currentPage->IsEmpty())) {
    if (!AddPage()) return nullptr;
  }
  return m_currentPage;
}

int KVX_PdfDocument::Save(const char* path, uint32_t* error) {
  uint32_t scratch = 0;
  if (error == nullptr) error = &scratch;
  *error = EINVAL;
  if (m_surface == nullptr || path == nullptr || path[0] == 0) return 0;
  // Runs on the first Save; a later one with another path copies the same finished temporary file
  // again.
  if (!m_finished) {
    // A document without a page still gets one, so it is a valid PDF.
    if (m_currentPage == nullptr && m_totalPageCount == 0 && !AddPage()) return 0;
    DrawPageTexts(m_currentPage);
    delete m_currentPage;
    m_currentPage = nullptr;
    // The context goes before the surface is finished. With m_cr null IsOpen returns 0, so AddPage
    // and ReservePage refuse from here on.
    KVX_Cairo().cairo_destroy(m_cr);
    m_cr = nullptr;
    // Finishing emits the last page without a cairo_show_page and flushes the remaining bytes
    // through WriteChunk, so the errors are checked after it.
    KVX_Cairo().cairo_surface_finish(m_surface);
    m_finished = 1;
  }
  *error = EIO;
  if (KVX_Cairo().cairo_surface_status(m_surface) != CAIRO_STATUS_SUCCESS) return 0;
  if (m_writeError != 0) {
    *error = static_cast<uint32_t>(m_writeError);
    return 0;
  }
  if (lseek(m_fd, 0, SEEK_SET) != 0) {
    *error = static_cast<uint32_t>(errno);
    return 0;
  }
  KVX_AtomicFile file;
  if (!file.Open(path, error) || !file.CopyFrom(m_fd, error) || !file.Commit(error)) return 0;
  return 1;
}
