#include <cstdio>

#include "libplinth/KVX_System.h"

int main(int, char**) {
  if (!KVX_InitSystem(0xFFFFFFFFu)) {
    printf("Unable to initialize KVX platform library.\n");
    return 1;
  }
  KVX_DoneSystem();
  return 0;
}
