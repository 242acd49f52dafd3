#pragma once
// Texts as a person reads them: a message without who reported it, an error
// code as its words.
#include <cstdint>
#include <string>

#include "libplinth/KVX_Report.h"

// text after a leading "KVX_Class::Member: ", "KVX_Class: " or
// "Class::Member: ", or text itself.
const char* KVX_WithoutSpeaker(const char* text);
// text for a box or a line a person reads, where it may hold the words of
// several callers ("cannot connect - KVX_SqlInterface::Connect: ..."): every
// speaker that begins the text or one of its parts (after ": ", " - ", "; "
// or "(") left out, and each run of line breaks and tabs one blank, so a
// driver's message of several lines reads as one.
std::string KVX_ReaderWords(const char* text);
// The text of message as a person reads it: at the information level and
// above without the "Class::Member: " that names who reported it (kept in
// debug lines, which are the developer's). Points into message.
const char* KVX_ReaderText(const tagKVX_ERROR_DESCR* message);
// KVX_ReaderText, made in message's own text.
void KVX_MakeReaderText(tagKVX_ERROR_DESCR* message);
// The text of an error code (KVX_GetErrorDescr) as a whole string.
std::string KVX_ErrorWords(uint32_t code);
