#pragma once
// What a request does, in a user's words ("reading the server's status"),
// for the lines that say a server did not answer it; and how long the
// server itself may take over the requests it bounds on its own side.
#include <cstdint>

// The mail checks of SetupSmtpServer and TestSmtpServer: the server gives a
// mail server this long (connect and the whole session alike).
constexpr uint32_t KVX_SMTP_CHECK_SECONDS = 30;
// Added to a server's own bound before a client gives up on the answer: the
// server's answer after its bound still has to reach the client.
constexpr uint32_t KVX_SERVER_BOUND_MARGIN_MS = 15000;

// "reading the server's status", "testing the mail server", ...; a phrase
// for every operation id (an unknown one: "waiting for the server").
const char* KVX_GetOpActivity(uint32_t op);

// The time the server itself may take over op before it answers (ms), 0
// for a request the server answers without waiting on anything of its own.
uint32_t KVX_GetOpServerBoundMs(uint32_t op);

// How long a client waits for op's answer: its bound, or the server's own
// bound of op plus the margin where that is longer.
uint32_t KVX_GetOpReplyWaitMs(uint32_t op, uint32_t boundMs);
