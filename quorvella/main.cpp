#include <cstdio>
#include <cstring>

#include "libplinth/KVX_System.h"

int main(int argc, char** argv) {
  if (!KVX_InitSystem(0xFFFFFFFFu)) {
    printf("Unable to initialize KVX platform library.\n");
    return 1;
  }
  printf("\nQuorvella Version 18.4.12 (Oct 12 2026)\n\n");
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-v") == 0) return 0;
  }
  return 1;
}
