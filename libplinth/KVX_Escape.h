#pragma once
// Escaping of outside texts for the place they are written to. Each
// function takes a whole text (null reads as empty) and returns it ready for
// one context; nothing is cut. Use the function of the context the text
// lands in, once: escaped texts are not escaped again.
#include <cstddef>
#include <string>

// HTML element text as a person should read it: & < > " ' become entities
// and every control character, bidirectional control and byte that is no
// UTF-8 the visible escape of KVX_VisibleText, so a page shows a name as
// the terminal, the log and the text report do.
std::string KVX_HtmlText(const char* text);
// A name in HTML element text: KVX_HtmlText inside <bdi>, so a name
// written right to left does not reorder the text around it.
std::string KVX_HtmlName(const char* text);
// KVX_HtmlText for length bytes of text, appended to out (for pages built
// in one buffer).
void KVX_AppendHtmlText(std::string* out, const char* text, size_t length);
// An HTML attribute value in single or double quotes: & < > " ' become
// entities, and so do tab, line feed and carriage return (kept as they are).
std::string KVX_HtmlAttr(const char* text);
// One URL query parameter value (or name): every byte but the letters,
// digits and - . _ ~ is written %XX, so & = ? # / + and blanks stay inside
// the value.
std::string KVX_UrlParam(const char* text);
// The inside of a JavaScript string literal (either quote) that is itself
// inside a quoted HTML attribute (onclick="f('...')"): ASCII letters,
// digits, blank, and , . _ - stay; every other ASCII character becomes \xHH;
// well-formed UTF-8 beyond ASCII stays, but U+2028 and U+2029 become \u2028
// and \u2029; a byte that is no well-formed UTF-8 becomes \uFFFD.
std::string KVX_JsStringInAttr(const char* text);
// XML element text or a quoted attribute value: & < > " ' become entities;
// tab, line feed and carriage return become character references (an
// attribute keeps them); control characters that XML 1.0 cannot hold become
// '?', and bytes that are no well-formed UTF-8 become U+FFFD, so the
// document always parses.
std::string KVX_XmlText(const char* text);
// The one judge of control characters in a name that a door takes: 1 when
// text holds one: C0 (below 0x20), DEL, C1 (U+0080 to U+009F) or a byte
// 0x80 to 0x9F that is no UTF-8 (an 8-bit terminal's C1).
int KVX_HasControlChar(const char* text);
// "" when name holds no control character, else the reason of its refusal,
// naming what it is ("The command name holds a control character").
std::string KVX_JudgeName(const char* what, const char* name);
// A text written to a terminal, a log line or a text report: every control
// character (as KVX_HasControlChar counts them) becomes a visible escape:
// \t, \n, \r, else \xHH (C1 as \u0080 to \u009F), and every byte that is no
// UTF-8 \xHH, so a value can neither retitle, recolour or move a terminal
// nor start a line of its own; a bidirectional control (U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069) becomes \u200E and so on, so a name
// reads in the order of its characters. Everything else stays as it is.
std::string KVX_VisibleText(const char* text);
std::string KVX_VisibleText(const char* text, size_t length);
