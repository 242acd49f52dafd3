#pragma once
// The client's command line: every "-name" starts an option, the words after
// it (up to the next option) are its value, joined by one blank. The options
// land as text fields of an option object ("Params").
#include <cstdint>

class KVX_ConfigObj;

// Longest option value kept, in bytes; a longer one is cut at a character
// boundary.
constexpr uint32_t KVX_CLN_MAX_OPTION_VALUE = 1023;

// Fills params from argv[1..argc-1]. An option given twice keeps one field and
// the words after each occurrence are appended to it. 1, or 0 when a word
// stands before the first option (the fields read up to there stay) or a
// field cannot be added (reported at level 5).
int KVX_ParseCommandLine(KVX_ConfigObj* params, int argc, char** argv);

// How a client process runs, chosen from its options (first match wins):
// "reports_mode" or "vdr" the reports browser (or one report), then
// "monitors_mode" the space monitors dialog, else the main window.
enum class KVX_ClnRunMode { MainWindow, Reports, Monitors };

// The run mode of params; for the reports mode *reportId receives the number
// after "vdr" (all bits set when there is none or it is not a number).
KVX_ClnRunMode KVX_GetClnRunMode(const KVX_ConfigObj* params, uint32_t* reportId);

// How long a client waits for each answer of a server before it closes the
// connection: the option "reply_timeout" in whole seconds from 1 to 3600
// (another value is refused by name at level 4), else 15 s. In ms.
constexpr uint32_t KVX_CLN_REPLY_TIMEOUT_S = 15;
uint32_t KVX_GetClnReplyBoundMs(const KVX_ConfigObj* params);

// The waits of a client process: its windows keep handling events while a
// call waits on a server, and every connection made from here on has the
// reply bound of params.
void KVX_UseClnWaits(const KVX_ConfigObj* params);
