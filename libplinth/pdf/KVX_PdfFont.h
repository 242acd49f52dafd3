#pragma once
// A font of a PDF document: a family resolved through the system's font
// configuration (an unknown family falls back to DejaVu Sans) and a weight.
#include <cairo.h>

#include <string>

class KVX_PdfFont {
 public:
  // bold: the bold weight of the family.
  KVX_PdfFont(const char* family, int bold);
  ~KVX_PdfFont();
  KVX_PdfFont(const KVX_PdfFont&) = delete;
  KVX_PdfFont& operator=(const KVX_PdfFont&) = delete;

  int IsValid() const { return m_face != nullptr ? 1 : 0; }
  cairo_font_face_t* GetFace() const { return m_face; }
  // The family drawn with (the one asked for, or the fallback).
  const char* GetFamily() const { return m_family.c_str(); }
  int IsBold() const { return m_bold; }

  static constexpr const char* kFallbackFamily = "DejaVu Sans";

 private:
  // 1 when the font configuration has the family itself (not a substitute).
  static int HasFamily(cairo_font_face_t* face, const char* family);

  cairo_font_face_t* m_face = nullptr;
  std::string m_family;
  int m_bold = 0;
};
