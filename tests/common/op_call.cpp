/*
 * Calls the operation at index op of kvx_op_table, which must be a valid index, with an argument
 * array built from the item kinds in its entry. Outputs point into local storage that lives until
 * the call has returned, and objects handed back are destroyed before the result is passed on.
 */
#include "common/op_call.h"

#include <memory>
#include <string>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvcore/protocol/KVX_QuorvellaOps.h"
#include "libqvcore/protocol/KVX_QuorvellaVirtual.h"

int QvCallWithDefaults(KVX_QuorvellaInterface* client, uint32_t op, uint32_t number, const char* text) {
  const tagKVX_OP_DESCR& descr = kvx_op_table[op];
  tagKVX_OP_ARG args[KVX_OP_MAX_ITEMS + 1] = {};
  uint32_t numbers[KVX_OP_MAX_ITEMS] = {};
  uint64_t wide[KVX_OP_MAX_ITEMS] = {};
  // Sized once and never grown, so the pointers taken from the elements below stay valid during
  // the call.
  std::vector<std::string> texts(descr.itemCount);
  std::vector<std::unique_ptr<KVX_ConfigObj>> objects(descr.itemCount);
  KVX_ConfigObj* results[KVX_OP_MAX_ITEMS] = {};
  for (uint32_t i = 0; i < descr.itemCount; ++i) {
    const tagKVX_OP_ITEM& item = descr.items[i];
    switch (item.kind) {
      case KVX_OPI_IN_U32:
      case KVX_OPI_IN_OPT_U32: args[i].u32 = number; break;
      case KVX_OPI_IN_TEXT:
      case KVX_OPI_IN_WTEXT: args[i].text = text; break;
      case KVX_OPI_IN_OBJ:
        objects[i] = std::make_unique<KVX_ConfigObj>("Any");
        args[i].obj = objects[i].get();
        break;
      case KVX_OPI_OUT_U32:
      case KVX_OPI_OUT_OPT_U32: args[i].outU32 = &numbers[i]; break;
      case KVX_OPI_OUT_U64: args[i].outU64 = &wide[i]; break;
      case KVX_OPI_OUT_TEXT:
      case KVX_OPI_OUT_WTEXT:
        texts[i].assign(item.size, '\0');
        args[i].outText = texts[i].data();
        break;
      case KVX_OPI_OUT_OBJ: args[i].outObj = &results[i]; break;
      // Other kinds keep the zeroed argument from the initialiser.
      default: break;
    }
  }
  const int result = KVX_QuorvellaVirtual::CallOperation(client, op, args);
  // Slots that got no object are still null and are skipped.
  for (KVX_ConfigObj* object : results)
    if (object != nullptr) object->Destroy();
  return result;
}
