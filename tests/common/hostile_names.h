#pragma once
// Names a hostile user, server or share host gives a person to read: each
// reorders, hides or acts on the text around it when shown as it is. Every
// output a person reads shows them as their marks (`shown`); files meant for
// programs (CSV, the report files) keep their bytes.
//
// `onWire`: the server takes the name through the protocol (it refuses
// control characters in command names; a name holding one can only be a
// command stored before that, or a folder's name).
#include <string>
#include <vector>

struct QvHostileName {
  const char* label;
  std::string raw;
  std::string shown;
  bool onWire;
};

inline const std::vector<QvHostileName>& QvHostileNames() {
  static const std::vector<QvHostileName> names = {
      {"right-to-left override", "bidi\xE2\x80\xAEgpj.exe", "bidi\\u202Egpj.exe", true},
      {"isolates", "iso\xE2\x81\xA6" "a\xE2\x81\xA7" "b\xE2\x81\xA8" "c\xE2\x81\xA9" "d",
       "iso\\u2066a\\u2067b\\u2068c\\u2069d", true},
      {"terminal title", "ttl\x1B]0;retitled\x07", "ttl\\x1B]0;retitled\\x07", false},
      {"terminal reset", "rst\x1B" "c reset", "rst\\x1Bc reset", false},
      {"carriage return", "row\roverwritten", "row\\roverwritten", false},
      {"tab", "tab\tbed", "tab\\tbed", false},
      {"not UTF-8", "latin\xE9\xFF", "latin\\xE9\\xFF", false},
  };
  return names;
}

// The characters that must not reach a person raw: C0 controls but line
// ends the output itself writes (allowLineEnd), DEL, the 8-bit CSI and the
// bidirectional controls.
inline std::string QvRawControlIn(const std::string& text, bool allowLineEnd = true) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n' && allowLineEnd) continue;
    if (c < 0x20 || c == 0x7F) return "control byte 0x" + std::to_string(c) + " at " + std::to_string(i);
  }
  for (const char* mark : {"\xE2\x80\xAA", "\xE2\x80\xAB", "\xE2\x80\xAC", "\xE2\x80\xAD", "\xE2\x80\xAE",
                           "\xE2\x81\xA6", "\xE2\x81\xA7", "\xE2\x81\xA8", "\xE2\x81\xA9", "\xE2\x80\x8E",
                           "\xE2\x80\x8F", "\xC2\x9B"}) {
    const size_t at = text.find(mark);
    if (at != std::string::npos) return "bidirectional or C1 control at " + std::to_string(at);
  }
  return "";
}
