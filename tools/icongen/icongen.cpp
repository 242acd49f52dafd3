// Draws the product's images listed in icons.def into a folder:
//   icongen <folder>
// Each drawing is made on a 64-unit square scaled to the image's size, so
// one drawing serves every size. ".ico" names get an icon file holding the
// drawing at its size and at 16 pixels (PNG inside); every other name gets
// a PNG. Exit code 0 when every file was written.
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Colour {
  double r, g, b;
};

const Colour kRed{0.80, 0.16, 0.14};
const Colour kGreen{0.18, 0.62, 0.24};
const Colour kGrey{0.55, 0.57, 0.60};
const Colour kBlue{0.15, 0.42, 0.78};
const Colour kAmber{0.93, 0.62, 0.10};
const Colour kYellow{0.98, 0.80, 0.15};
const Colour kWhite{1, 1, 1};
const Colour kInk{0.15, 0.15, 0.18};

void Set(cairo_t* cr, const Colour& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// A filled disc with a darker rim: the ground of the status images.
void Disc(cairo_t* cr, const Colour& c) {
  cairo_arc(cr, 32, 32, 29, 0, 2 * kPi);
  Set(cr, c);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, c.r * 0.7, c.g * 0.7, c.b * 0.7);
  cairo_set_line_width(cr, 4);
  cairo_stroke(cr);
}

void Stroke(cairo_t* cr, const Colour& c, double width) {
  Set(cr, c);
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
}

void Dot(cairo_t* cr, double x, double y, double radius, const Colour& c) {
  cairo_arc(cr, x, y, radius, 0, 2 * kPi);
  Set(cr, c);
  cairo_fill(cr);
}

void DrawError(cairo_t* cr) {
  Disc(cr, kRed);
  cairo_move_to(cr, 21, 21);
  cairo_line_to(cr, 43, 43);
  cairo_move_to(cr, 43, 21);
  cairo_line_to(cr, 21, 43);
  Stroke(cr, kWhite, 8);
}

void DrawReady(cairo_t* cr) {
  Disc(cr, kGreen);
  cairo_move_to(cr, 18, 33);
  cairo_line_to(cr, 28, 43);
  cairo_line_to(cr, 46, 22);
  Stroke(cr, kWhite, 8);
}

void DrawIdle(cairo_t* cr) {
  Disc(cr, kGrey);
  cairo_move_to(cr, 20, 32);
  cairo_line_to(cr, 44, 32);
  Stroke(cr, kWhite, 8);
}

void DrawActive(cairo_t* cr) {
  Disc(cr, kBlue);
  // Two turning arrows: work in progress.
  cairo_arc(cr, 32, 32, 14, 0.15 * kPi, 0.95 * kPi);
  Stroke(cr, kWhite, 6);
  cairo_arc(cr, 32, 32, 14, 1.15 * kPi, 1.95 * kPi);
  Stroke(cr, kWhite, 6);
  cairo_move_to(cr, 12, 28);
  cairo_line_to(cr, 18, 36);
  cairo_line_to(cr, 24, 28);
  cairo_close_path(cr);
  cairo_move_to(cr, 52, 36);
  cairo_line_to(cr, 46, 28);
  cairo_line_to(cr, 40, 36);
  cairo_close_path(cr);
  Set(cr, kWhite);
  cairo_fill(cr);
}

void DrawPending(cairo_t* cr) {
  Disc(cr, kAmber);
  // A clock face: waiting its turn.
  cairo_move_to(cr, 32, 32);
  cairo_line_to(cr, 32, 16);
  cairo_move_to(cr, 32, 32);
  cairo_line_to(cr, 43, 38);
  Stroke(cr, kWhite, 6);
  Dot(cr, 32, 32, 4, kWhite);
}

void DrawWarning(cairo_t* cr) {
  cairo_move_to(cr, 32, 5);
  cairo_line_to(cr, 60, 57);
  cairo_line_to(cr, 4, 57);
  cairo_close_path(cr);
  Set(cr, kYellow);
  cairo_fill_preserve(cr);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_source_rgb(cr, 0.70, 0.52, 0.05);
  cairo_set_line_width(cr, 4);
  cairo_stroke(cr);
  cairo_move_to(cr, 32, 22);
  cairo_line_to(cr, 32, 38);
  Stroke(cr, kInk, 7);
  Dot(cr, 32, 48, 4, kInk);
}

void DrawAsk(cairo_t* cr) {
  Disc(cr, kBlue);
  // A question mark: an open hook, its stem and the dot.
  cairo_arc(cr, 32, 25, 9, 1.05 * kPi, 2.35 * kPi);
  cairo_line_to(cr, 32, 37);
  Stroke(cr, kWhite, 6);
  Dot(cr, 32, 47, 4, kWhite);
}

void DrawStart(cairo_t* cr) {
  cairo_move_to(cr, 14, 6);
  cairo_line_to(cr, 56, 32);
  cairo_line_to(cr, 14, 58);
  cairo_close_path(cr);
  Set(cr, kGreen);
  cairo_fill_preserve(cr);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_source_rgb(cr, kGreen.r * 0.7, kGreen.g * 0.7, kGreen.b * 0.7);
  cairo_set_line_width(cr, 4);
  cairo_stroke(cr);
}

void RoundedSquare(cairo_t* cr, double x, double y, double size, double radius) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + size - radius, y + radius, radius, -kPi / 2, 0);
  cairo_arc(cr, x + size - radius, y + size - radius, radius, 0, kPi / 2);
  cairo_arc(cr, x + radius, y + size - radius, radius, kPi / 2, kPi);
  cairo_arc(cr, x + radius, y + radius, radius, kPi, 1.5 * kPi);
  cairo_close_path(cr);
}

void DrawStop(cairo_t* cr) {
  RoundedSquare(cr, 8, 8, 48, 8);
  Set(cr, kRed);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, kRed.r * 0.7, kRed.g * 0.7, kRed.b * 0.7);
  cairo_set_line_width(cr, 4);
  cairo_stroke(cr);
}

void DrawOptions(cairo_t* cr) {
  // A cog: eight teeth round a ring.
  cairo_save(cr);
  cairo_translate(cr, 32, 32);
  for (int i = 0; i < 8; ++i) {
    cairo_save(cr);
    cairo_rotate(cr, i * kPi / 4);
    cairo_rectangle(cr, -6, -30, 12, 14);
    cairo_restore(cr);
  }
  cairo_arc(cr, 0, 0, 20, 0, 2 * kPi);
  cairo_set_source_rgb(cr, 0.42, 0.45, 0.50);
  cairo_fill(cr);
  cairo_arc(cr, 0, 0, 8, 0, 2 * kPi);
  Set(cr, kWhite);
  cairo_fill(cr);
  cairo_restore(cr);
}

void DrawDelete(cairo_t* cr) {
  cairo_move_to(cr, 12, 12);
  cairo_line_to(cr, 52, 52);
  cairo_move_to(cr, 52, 12);
  cairo_line_to(cr, 12, 52);
  Stroke(cr, kRed, 12);
}

void DrawLogo(cairo_t* cr) {
  // A disk of space with the share one folder takes.
  cairo_arc(cr, 32, 32, 29, 0, 2 * kPi);
  Set(cr, kBlue);
  cairo_fill(cr);
  cairo_move_to(cr, 32, 32);
  cairo_arc(cr, 32, 32, 29, -kPi / 2, kPi / 5);
  cairo_close_path(cr);
  Set(cr, kAmber);
  cairo_fill(cr);
  cairo_arc(cr, 32, 32, 11, 0, 2 * kPi);
  Set(cr, kWhite);
  cairo_fill(cr);
  cairo_arc(cr, 32, 32, 29, 0, 2 * kPi);
  cairo_set_source_rgb(cr, 0.08, 0.24, 0.48);
  cairo_set_line_width(cr, 3);
  cairo_stroke(cr);
}

// ---- report list, properties and web task pages

void DrawSave(cairo_t* cr) {
  // A diskette: the body, its label and the shutter.
  RoundedSquare(cr, 6, 6, 52, 6);
  Set(cr, kBlue);
  cairo_fill(cr);
  cairo_rectangle(cr, 16, 6, 30, 18);
  Set(cr, kWhite);
  cairo_fill(cr);
  cairo_rectangle(cr, 36, 9, 6, 12);
  Set(cr, kBlue);
  cairo_fill(cr);
  cairo_rectangle(cr, 14, 34, 36, 24);
  Set(cr, kWhite);
  cairo_fill(cr);
}

void DrawDetails(cairo_t* cr) {
  // A sheet with lines of text.
  cairo_rectangle(cr, 12, 4, 40, 56);
  Set(cr, kWhite);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.42, 0.45, 0.50);
  cairo_set_line_width(cr, 4);
  cairo_stroke(cr);
  for (int line = 0; line < 4; ++line) {
    cairo_move_to(cr, 20, 16 + line * 11);
    cairo_line_to(cr, line == 3 ? 34 : 44, 16 + line * 11);
  }
  Stroke(cr, kBlue, 5);
}

void DrawActions(cairo_t* cr) {
  // A lightning bolt: something the analysis set off.
  cairo_move_to(cr, 38, 4);
  cairo_line_to(cr, 14, 36);
  cairo_line_to(cr, 30, 36);
  cairo_line_to(cr, 24, 60);
  cairo_line_to(cr, 50, 26);
  cairo_line_to(cr, 34, 26);
  cairo_close_path(cr);
  Set(cr, kAmber);
  cairo_fill_preserve(cr);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_source_rgb(cr, kAmber.r * 0.7, kAmber.g * 0.7, kAmber.b * 0.7);
  cairo_set_line_width(cr, 3);
  cairo_stroke(cr);
}

// The command configuration pages: a folder (input directories), a folder
// barred (exclude directories) and the arrow of a drop-down menu.
void FolderShape(cairo_t* cr) {
  cairo_new_path(cr);
  cairo_move_to(cr, 4, 14);
  cairo_line_to(cr, 24, 14);
  cairo_line_to(cr, 30, 20);
  cairo_line_to(cr, 60, 20);
  cairo_line_to(cr, 60, 54);
  cairo_line_to(cr, 4, 54);
  cairo_close_path(cr);
  Set(cr, kYellow);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.72, 0.52, 0.06);
  cairo_set_line_width(cr, 4);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
  cairo_move_to(cr, 4, 28);
  cairo_line_to(cr, 60, 28);
  cairo_set_line_width(cr, 3);
  cairo_stroke(cr);
}

// The help page's list bullet: a small arrow on a blue disc.
void DrawBullet(cairo_t* cr) {
  Disc(cr, kBlue);
  cairo_move_to(cr, 26, 19);
  cairo_line_to(cr, 39, 32);
  cairo_line_to(cr, 26, 45);
  Stroke(cr, kWhite, 8);
}

void DrawFolder(cairo_t* cr) { FolderShape(cr); }

void DrawExclude(cairo_t* cr) {
  FolderShape(cr);
  cairo_arc(cr, 44, 44, 16, 0, 2 * kPi);
  Set(cr, kWhite);
  cairo_fill_preserve(cr);
  Stroke(cr, kRed, 6);
  cairo_move_to(cr, 33, 55);
  cairo_line_to(cr, 55, 33);
  Stroke(cr, kRed, 6);
}

void DrawDown(cairo_t* cr) {
  cairo_move_to(cr, 10, 22);
  cairo_line_to(cr, 54, 22);
  cairo_line_to(cr, 32, 46);
  cairo_close_path(cr);
  Set(cr, kInk);
  cairo_fill(cr);
}

void DrawCalendar(cairo_t* cr) {
  // A calendar sheet: periodic jobs.
  RoundedSquare(cr, 6, 8, 52, 6);
  Set(cr, kWhite);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.42, 0.45, 0.50);
  cairo_set_line_width(cr, 4);
  cairo_stroke(cr);
  cairo_rectangle(cr, 8, 10, 48, 12);
  Set(cr, kRed);
  cairo_fill(cr);
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 4; ++column) {
      cairo_rectangle(cr, 13 + column * 10.5, 27 + row * 9.5, 6, 6);
      Set(cr, row == 1 && column == 2 ? kBlue : kGrey);
      cairo_fill(cr);
    }
}

void DrawConsole(cairo_t* cr) {
  // A terminal window with its prompt: the server's own options.
  RoundedSquare(cr, 4, 8, 56, 6);
  Set(cr, kInk);
  cairo_fill(cr);
  cairo_move_to(cr, 14, 24);
  cairo_line_to(cr, 24, 32);
  cairo_line_to(cr, 14, 40);
  Stroke(cr, kGreen, 5);
  cairo_move_to(cr, 30, 42);
  cairo_line_to(cr, 46, 42);
  Stroke(cr, kWhite, 5);
}

void DrawKey(cairo_t* cr) {
  // A key: the server's login.
  cairo_arc(cr, 20, 32, 13, 0, 2 * kPi);
  Set(cr, kAmber);
  cairo_fill(cr);
  Dot(cr, 16, 32, 4, kWhite);
  cairo_move_to(cr, 30, 32);
  cairo_line_to(cr, 58, 32);
  cairo_move_to(cr, 50, 32);
  cairo_line_to(cr, 50, 42);
  cairo_move_to(cr, 42, 32);
  cairo_line_to(cr, 42, 40);
  Stroke(cr, kAmber, 7);
}

void DrawPorts(cairo_t* cr) {
  // A network socket: the ports the server listens on.
  RoundedSquare(cr, 6, 6, 52, 8);
  Set(cr, kBlue);
  cairo_fill(cr);
  cairo_move_to(cr, 18, 46);
  cairo_line_to(cr, 18, 30);
  cairo_line_to(cr, 24, 30);
  cairo_line_to(cr, 24, 22);
  cairo_line_to(cr, 40, 22);
  cairo_line_to(cr, 40, 30);
  cairo_line_to(cr, 46, 30);
  cairo_line_to(cr, 46, 46);
  cairo_close_path(cr);
  Set(cr, kWhite);
  cairo_fill(cr);
  for (int pin = 0; pin < 4; ++pin) {
    cairo_rectangle(cr, 22 + pin * 6, 38, 3, 8);
    Set(cr, kAmber);
    cairo_fill(cr);
  }
}

void DrawEnvelope(cairo_t* cr) {
  // An envelope: the e-mail server.
  cairo_rectangle(cr, 5, 14, 54, 36);
  Set(cr, kWhite);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, kBlue.r * 0.8, kBlue.g * 0.8, kBlue.b * 0.8);
  cairo_set_line_width(cr, 4);
  cairo_stroke(cr);
  cairo_move_to(cr, 7, 16);
  cairo_line_to(cr, 32, 36);
  cairo_line_to(cr, 57, 16);
  Stroke(cr, kBlue, 4);
}

void DrawDatabase(cairo_t* cr) {
  // A stack of disks: the SQL database.
  for (int level = 2; level >= 0; --level) {
    const double top = 12 + level * 14;
    cairo_save(cr);
    cairo_translate(cr, 32, top + 14);
    cairo_scale(cr, 24, 7);
    cairo_arc(cr, 0, 0, 1, 0, kPi);
    cairo_restore(cr);
    cairo_line_to(cr, 8, top);
    cairo_line_to(cr, 56, top);
    cairo_close_path(cr);
    Set(cr, level % 2 == 0 ? kGreen : Colour{0.14, 0.50, 0.20});
    cairo_fill(cr);
  }
  cairo_save(cr);
  cairo_translate(cr, 32, 12);
  cairo_scale(cr, 24, 7);
  cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
  cairo_restore(cr);
  Set(cr, Colour{0.55, 0.82, 0.58});
  cairo_fill(cr);
}

// A sheet of paper with a folded corner, the ground of the rule images.
void Sheet(cairo_t* cr) {
  cairo_move_to(cr, 12, 4);
  cairo_line_to(cr, 40, 4);
  cairo_line_to(cr, 52, 16);
  cairo_line_to(cr, 52, 60);
  cairo_line_to(cr, 12, 60);
  cairo_close_path(cr);
  Set(cr, kWhite);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.45, 0.50, 0.56);
  cairo_set_line_width(cr, 3);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
}

void DrawProfiles(cairo_t* cr) {
  // Stacked lists: rules inside rules.
  for (int i = 0; i < 3; ++i) {
    RoundedSquare(cr, 6 + i * 8, 6 + i * 8, 36, 4);
    Set(cr, i == 2 ? kBlue : kWhite);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.08, 0.24, 0.48);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
  }
}

void DrawName(cairo_t* cr) {
  Sheet(cr);
  // Letters on a line: a name.
  cairo_move_to(cr, 18, 44);
  cairo_line_to(cr, 24, 26);
  cairo_line_to(cr, 30, 44);
  cairo_move_to(cr, 20, 38);
  cairo_line_to(cr, 28, 38);
  cairo_move_to(cr, 34, 44);
  cairo_line_to(cr, 46, 44);
  Stroke(cr, kBlue, 4);
}

void DrawExtension(cairo_t* cr) {
  Sheet(cr);
  // A dot and a short word at the end of a name.
  Dot(cr, 22, 44, 4, kInk);
  cairo_move_to(cr, 30, 32);
  cairo_line_to(cr, 46, 32);
  cairo_move_to(cr, 30, 44);
  cairo_line_to(cr, 44, 44);
  Stroke(cr, kGreen, 5);
}

void DrawSize(cairo_t* cr) {
  // Three bars of growing height.
  const double heights[] = {18, 32, 50};
  for (int i = 0; i < 3; ++i) {
    cairo_rectangle(cr, 6 + i * 19, 58 - heights[i], 14, heights[i]);
    Set(cr, i == 2 ? kAmber : kBlue);
    cairo_fill(cr);
  }
}

void DrawTime(cairo_t* cr) {
  // A clock face.
  cairo_arc(cr, 32, 32, 27, 0, 2 * kPi);
  Set(cr, kWhite);
  cairo_fill_preserve(cr);
  Stroke(cr, kInk, 5);
  cairo_move_to(cr, 32, 32);
  cairo_line_to(cr, 32, 14);
  cairo_move_to(cr, 32, 32);
  cairo_line_to(cr, 44, 38);
  Stroke(cr, kBlue, 5);
}

void DrawAttr(cairo_t* cr) {
  // A checked box beside an empty one.
  RoundedSquare(cr, 6, 6, 24, 4);
  RoundedSquare(cr, 34, 34, 24, 4);
  Set(cr, kWhite);
  cairo_fill_preserve(cr);
  Stroke(cr, kInk, 3);
  cairo_move_to(cr, 11, 18);
  cairo_line_to(cr, 17, 24);
  cairo_line_to(cr, 26, 11);
  Stroke(cr, kGreen, 5);
}

void DrawBin(cairo_t* cr) {
  Sheet(cr);
  // Ones and noughts.
  cairo_move_to(cr, 20, 22);
  cairo_line_to(cr, 20, 36);
  Stroke(cr, kInk, 4);
  cairo_arc(cr, 36, 29, 6, 0, 2 * kPi);
  Stroke(cr, kInk, 4);
  cairo_arc(cr, 22, 49, 5, 0, 2 * kPi);
  Stroke(cr, kInk, 4);
  cairo_move_to(cr, 38, 43);
  cairo_line_to(cr, 38, 55);
  Stroke(cr, kInk, 4);
}

void DrawText(cairo_t* cr) {
  Sheet(cr);
  // Lines of text.
  for (int i = 0; i < 4; ++i) {
    cairo_move_to(cr, 19, 22 + i * 10);
    cairo_line_to(cr, i == 3 ? 36 : 45, 22 + i * 10);
  }
  Stroke(cr, kInk, 4);
}

void DrawPlugin(cairo_t* cr) {
  // A puzzle piece: a classification module.
  RoundedSquare(cr, 8, 16, 40, 6);
  Set(cr, kGreen);
  cairo_fill(cr);
  Dot(cr, 28, 14, 8, kGreen);
  Dot(cr, 50, 36, 8, kGreen);
}

void DrawDate(cairo_t* cr) {
  // A calendar page.
  RoundedSquare(cr, 6, 8, 52, 6);
  Set(cr, kWhite);
  cairo_fill_preserve(cr);
  Stroke(cr, kInk, 3);
  cairo_rectangle(cr, 6, 8, 52, 14);
  Set(cr, kRed);
  cairo_fill(cr);
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < 3; ++col) Dot(cr, 18 + col * 14, 34 + row * 13, 3.5, kInk);
}

void DrawImage(cairo_t* cr) {
  // A picture: hills under a sun.
  RoundedSquare(cr, 4, 10, 56, 4);
  Set(cr, kWhite);
  cairo_fill_preserve(cr);
  Stroke(cr, kInk, 3);
  cairo_move_to(cr, 8, 50);
  cairo_line_to(cr, 24, 30);
  cairo_line_to(cr, 36, 42);
  cairo_line_to(cr, 44, 34);
  cairo_line_to(cr, 56, 50);
  cairo_close_path(cr);
  Set(cr, kGreen);
  cairo_fill(cr);
  Dot(cr, 46, 22, 5, kAmber);
}

void DrawUser(cairo_t* cr) {
  // A head and shoulders.
  Dot(cr, 32, 20, 12, kBlue);
  cairo_arc(cr, 32, 60, 24, kPi, 2 * kPi);
  Set(cr, kBlue);
  cairo_fill(cr);
}

void DrawFile(cairo_t* cr) {
  cairo_move_to(cr, 14, 4);
  cairo_line_to(cr, 40, 4);
  cairo_line_to(cr, 52, 16);
  cairo_line_to(cr, 52, 60);
  cairo_line_to(cr, 14, 60);
  cairo_close_path(cr);
  Set(cr, kWhite);
  cairo_fill_preserve(cr);
  Stroke(cr, kGrey, 4);
  for (int line = 0; line < 4; ++line) {
    cairo_move_to(cr, 22, 26 + line * 8);
    cairo_line_to(cr, 44, 26 + line * 8);
  }
  Stroke(cr, kBlue, 3);
}

using Drawing = void (*)(cairo_t*);

struct Entry {
  const char* name;
  int size;
  Drawing draw;
};

#define ICON(name, size, drawing) {#name, size, Draw##drawing},
const Entry kEntries[] = {
#include "icons.def"
};
#undef ICON

cairo_status_t Collect(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The drawing at size pixels as PNG bytes.
bool Render(Drawing draw, int size, std::string* png) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, size / 64.0, size / 64.0);
  draw(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  png->clear();
  const bool ok = cairo_surface_write_to_png_stream(surface, Collect, png) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

void PutLe16(std::string* out, unsigned value) {
  out->push_back(static_cast<char>(value & 0xFF));
  out->push_back(static_cast<char>((value >> 8) & 0xFF));
}

void PutLe32(std::string* out, uint32_t value) {
  PutLe16(out, value & 0xFFFF);
  PutLe16(out, value >> 16);
}

// An icon file of PNG images (largest first).
std::string IconFile(const std::vector<std::pair<int, std::string>>& images) {
  std::string out;
  PutLe16(&out, 0);  // reserved
  PutLe16(&out, 1);  // icon
  PutLe16(&out, static_cast<unsigned>(images.size()));
  uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
  for (const auto& image : images) {
    out.push_back(static_cast<char>(image.first >= 256 ? 0 : image.first));
    out.push_back(static_cast<char>(image.first >= 256 ? 0 : image.first));
    out.push_back(0);  // no palette
    out.push_back(0);
    PutLe16(&out, 1);   // planes
    PutLe16(&out, 32);  // bits per pixel
    PutLe32(&out, static_cast<uint32_t>(image.second.size()));
    PutLe32(&out, offset);
    offset += static_cast<uint32_t>(image.second.size());
  }
  for (const auto& image : images) out += image.second;
  return out;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  const std::string temporary = path + ".tmp";
  FILE* file = fopen(temporary.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (fclose(file) != 0 || !written) {
    remove(temporary.c_str());
    return false;
  }
  return rename(temporary.c_str(), path.c_str()) == 0;
}

bool EndsWith(const std::string& text, const char* tail) {
  const size_t length = strlen(tail);
  return text.size() >= length && text.compare(text.size() - length, length, tail) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: icongen <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  int failed = 0;
  for (const Entry& entry : kEntries) {
    const std::string name = entry.name;
    std::string png;
    std::string bytes;
    if (!Render(entry.draw, entry.size, &png)) {
      fprintf(stderr, "icongen: cannot draw %s\n", entry.name);
      failed = 1;
      continue;
    }
    if (EndsWith(name, ".ico")) {
      std::string small;
      std::vector<std::pair<int, std::string>> images = {{entry.size, png}};
      if (entry.size != 16 && Render(entry.draw, 16, &small)) images.emplace_back(16, small);
      bytes = IconFile(images);
    } else {
      bytes = png;
    }
    if (!WriteFile(folder + "/" + name, bytes)) {
      fprintf(stderr, "icongen: cannot write %s/%s\n", folder.c_str(), entry.name);
      failed = 1;
    }
  }
  return failed;
}
