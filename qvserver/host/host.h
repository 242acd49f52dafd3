#pragma once
// The server process: console mode (messages printed, ESC or Ctrl+C stops)
// and service mode (a foreground process under systemd: signals control it,
// start failures end it with the codes 101 to 108).
#include <cstdint>
#include <string>

#include "libplinth/KVX_Report.h"

// Console mode; 1 when the server started and stopped in order. *code (may
// be null) gets the start code of a failed start (101 to 108), else 0.
int RunConsole(int argc, char** argv, uint32_t* code = nullptr);
// Adds a message to the server's debug log and prints it as one line; a
// debug message is printed only when the server was started with "-debug".
int ConsoleLogCallback(tagKVX_ERROR_DESCR* message, void* context);

// Service mode; returns the process exit code.
int StartServiceHost(int argc, char** argv);
// Creates, initialises and starts the one control object; 0 with the start
// code (101 to 108) on failure.
int CreateServerObject(int argc, char** argv, uint32_t* code);
// Adds a message to the server's debug log; while the server starts, errors
// also go to the system log, since a failed start takes its log with it.
int ServiceLogCallback(tagKVX_ERROR_DESCR* message, void* context);

// Starts the process's stop deadline (once; later calls do nothing): past
// KVX_SERVER_STOP_DEADLINE_MS the process ends at once, saying what its
// stop waited for. Armed as a stop begins, before anything may wait.
void ArmStopDeadline();
