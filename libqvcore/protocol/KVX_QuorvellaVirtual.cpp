#include "libqvcore/protocol/KVX_QuorvellaVirtual.h"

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
