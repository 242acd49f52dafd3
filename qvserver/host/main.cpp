#include <cstdio>
#include <cstring>

#include "libplinth/KVX_System.h"
#include "qvserver/host/host.h"

int main(int argc, char** argv) {
  if (!KVX_InitSystem(0xFFFFFFFFu)) {
    printf("Unable to initialize KVX platform library.\n");
    return 1;
  }
  int code;
  if (argc > 1 && strcmp(argv[1], "-console") == 0)
    code = RunConsole(argc, argv) ? 0 : 1;
  else
    code = StartServiceHost(argc, argv);
  KVX_DoneSystem();
  return code;
}
