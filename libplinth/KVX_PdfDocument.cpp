/*
 * Keeps a document's header colour and its four running texts inside the object; the setters only
 * store and draw nothing.
 */
#include "libplinth/KVX_PdfDocument.h"

#include "libplinth/KVX_Text.h"

KVX_PdfDocument::KVX_PdfDocument() { m_valid = 1; }

KVX_PdfDocument::~KVX_PdfDocument() = default;

// The values are stored as given, with no range check.
void KVX_PdfDocument::SetHeaderBackground(float red, float green, float blue) {
  m_headerBackground[0] = red;
  m_headerBackground[1] = green;
  m_headerBackground[2] = blue;
}

// Each pointer may be null, to ask for some components only.
void KVX_PdfDocument::GetHeaderBackground(float* red, float* green, float* blue) const {
  if (red != nullptr) *red = m_headerBackground[0];
  if (green != nullptr) *green = m_headerBackground[1];
  if (blue != nullptr) *blue = m_headerBackground[2];
}

// sizeof gives the full room only while the member is an array, not a pointer.
void KVX_PdfDocument::SetHeaderLeft(const char* text) { KVX_StrnCpy(m_headerLeft, text, sizeof(m_headerLeft)); }

void KVX_PdfDocument::SetHeaderRight(const char* text) {
  KVX_StrnCpy(m_headerRight, text, sizeof(m_headerRight));
}

void KVX_PdfDocument::SetFooterLeft(const char* text) { KVX_StrnCpy(m_footerLeft, text, sizeof(m_footerLeft)); }

void KVX_PdfDocument::SetFooterRight(const char* text) {
  KVX_StrnCpy(m_footerRight, text, sizeof(m_footerRight));
}
