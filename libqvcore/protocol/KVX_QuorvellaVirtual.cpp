/*
 * Turns an operation id and an argument array into a typed call on the target, through a switch
 * with one case per row of the operation table, and looks up a stored report by its exact time
 * before falling back to its texts.
 */
#include "libqvcore/protocol/KVX_QuorvellaVirtual.h"

#include <cinttypes>
#include <cstdio>

int KVX_QuorvellaVirtual::CallOperation(KVX_QuorvellaVirtual* target, uint32_t op,
                                        tagKVX_OP_ARG* args) {
  if (target == nullptr || args == nullptr) return 0;
  switch (op) {
#define KVX_OP(name, guard, grant, ...) \
  case KVX_OPID_##name:                 \
    return target->name(KVX_OP_UNPACK(__VA_ARGS__));
#include "libqvcore/protocol/KVX_QuorvellaOps.def"
#undef KVX_OP
    default:
      return 0;
  }
}

int KVX_QuorvellaVirtual::IsReportStored(uint32_t reportsMode, const char* date, const char* time,
                                         const char* hostName, const char* label, const char* inputSignature,
                                         uint64_t instant, uint32_t* reportId) {
  // The largest uint64_t has 20 digits, so 32 bytes hold it with its terminator.
  char text[32];
  snprintf(text, sizeof(text), "%" PRIu64, instant);
  if (IsReportExistsAt(reportsMode, date, time, hostName, label, inputSignature, text, reportId)) return 1;
  return IsReportExists(reportsMode, date, time, hostName, label, inputSignature, reportId);
}
