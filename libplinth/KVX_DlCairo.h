#pragma once
// The PDF stack (cairo: documents, fonts, drawing), opened at its first use: see
// libplinth/KVX_DlLibrary.h. Types come from the library's own header;
// calls go through the table.
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>

#include <string>

#include "libplinth/KVX_DlLibrary.h"

#define KVX_DL_CAIRO_FUNCTIONS(X)        \
  X(cairo_arc)                           \
  X(cairo_close_path)                    \
  X(cairo_create)                        \
  X(cairo_destroy)                       \
  X(cairo_fill)                          \
  X(cairo_fill_preserve)                 \
  X(cairo_font_face_destroy)             \
  X(cairo_font_face_status)              \
  X(cairo_font_options_create)           \
  X(cairo_font_options_destroy)          \
  X(cairo_ft_scaled_font_lock_face)      \
  X(cairo_ft_scaled_font_unlock_face)    \
  X(cairo_line_to)                       \
  X(cairo_matrix_init_identity)          \
  X(cairo_matrix_init_scale)             \
  X(cairo_move_to)                       \
  X(cairo_new_path)                      \
  X(cairo_pdf_surface_create_for_stream) \
  X(cairo_pdf_surface_set_metadata)      \
  X(cairo_rectangle)                     \
  X(cairo_restore)                       \
  X(cairo_rotate)                        \
  X(cairo_save)                          \
  X(cairo_scaled_font_create)            \
  X(cairo_scaled_font_destroy)           \
  X(cairo_scaled_font_get_type)          \
  X(cairo_scaled_font_status)            \
  X(cairo_set_font_face)                 \
  X(cairo_set_font_size)                 \
  X(cairo_set_line_width)                \
  X(cairo_set_source_rgb)                \
  X(cairo_show_page)                     \
  X(cairo_show_text)                     \
  X(cairo_status)                        \
  X(cairo_stroke)                        \
  X(cairo_surface_destroy)               \
  X(cairo_surface_finish)                \
  X(cairo_surface_status)                \
  X(cairo_text_extents)                  \
  X(cairo_toy_font_face_create)          \
  X(cairo_translate)

struct tagKVX_DL_CAIRO {
  KVX_DL_CAIRO_FUNCTIONS(KVX_DL_MEMBER)
};

// The table, the library opened at the first call; null when it cannot
// be (*error, may be null, says why: "PDF library cannot be loaded: ...").
const tagKVX_DL_CAIRO* KVX_LoadCairo(std::string* error = nullptr);
// The table for code that already holds an object of the library, which
// only a successful KVX_LoadCairo gives.
const tagKVX_DL_CAIRO& KVX_Cairo();
