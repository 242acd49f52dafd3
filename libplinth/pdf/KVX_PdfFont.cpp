/*
 * Turns a family name and a weight into a cairo font face for the document's text. The constructor
 * tries the requested family, has HasFamily confirm what it resolved to, and otherwise takes the
 * fallback; the object then owns one face, or none if that failed too.
 */
#include "libplinth/pdf/KVX_PdfFont.h"

#include "libplinth/KVX_DlCairo.h"
#include "libplinth/KVX_Text.h"

KVX_PdfFont::KVX_PdfFont(const char* family, int bold) : m_bold(bold ? 1 : 0) {
  // Without the PDF library the font stays invalid.
  const tagKVX_DL_CAIRO* cairo = KVX_LoadCairo();
  if (cairo == nullptr) return;
  cairo_font_weight_t weight = m_bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL;
  if (family != nullptr && family[0] != 0) {
    cairo_font_face_t* face = cairo->cairo_toy_font_face_create(family, CAIRO_FONT_SLANT_NORMAL, weight);
    // A good status does not prove that the family exists, since the font configuration
    // substitutes another one for an unknown name. HasFamily compares the name of the font really
    // chosen.
    if (cairo->cairo_font_face_status(face) == CAIRO_STATUS_SUCCESS && HasFamily(face, family)) {
      m_face = face;
      m_family = family;
      return;
    }
    cairo->cairo_font_face_destroy(face);
  }
  // A null or empty family comes straight here. The fallback is not checked with HasFamily, so a
  // substitute for it is accepted.
  m_face = cairo->cairo_toy_font_face_create(kFallbackFamily, CAIRO_FONT_SLANT_NORMAL, weight);
  m_family = kFallbackFamily;
  if (cairo->cairo_font_face_status(m_face) != CAIRO_STATUS_SUCCESS) {
    cairo->cairo_font_face_destroy(m_face);
    m_face = nullptr;
  }
}

KVX_PdfFont::~KVX_PdfFont() {
  if (m_face != nullptr) KVX_Cairo().cairo_font_face_destroy(m_face);
}

int KVX_PdfFont::HasFamily(cairo_font_face_t* face, const char* family) {
  const tagKVX_DL_CAIRO* cairo = &KVX_Cairo();
  cairo_matrix_t size;
  cairo_matrix_t identity;
  cairo->cairo_matrix_init_scale(&size, 10, 10);
  cairo->cairo_matrix_init_identity(&identity);
  cairo_font_options_t* options = cairo->cairo_font_options_create();
  cairo_scaled_font_t* scaled = cairo->cairo_scaled_font_create(face, &size, &identity, options);
  cairo->cairo_font_options_destroy(options);
  int found = 0;
  if (cairo->cairo_scaled_font_status(scaled) == CAIRO_STATUS_SUCCESS &&
      cairo->cairo_scaled_font_get_type(scaled) == CAIRO_FONT_TYPE_FT) {
    // Each successful lock needs its unlock, and the family name is read while the face is locked.
    FT_Face ft = cairo->cairo_ft_scaled_font_lock_face(scaled);
    if (ft != nullptr) {
      found = ft->family_name != nullptr && KVX_StrCompareNoCase(ft->family_name, family) ? 1 : 0;
      cairo->cairo_ft_scaled_font_unlock_face(scaled);
    }
  }
  cairo->cairo_scaled_font_destroy(scaled);
  return found;
}
