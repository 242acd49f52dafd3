#pragma once
// The operations of a Quorvella server, declared once. The network proxy
// (KVX_QuorvellaClient) and the server's per-connection agent implement it;
// the members come from the operation table in KVX_QuorvellaOps.def.
#include <cstdint>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"
#include "libqvcore/protocol/KVX_QuorvellaOps.h"

class KVX_QuorvellaVirtual : public KVX_Object {
 public:
  KVX_QuorvellaVirtual() = default;
  ~KVX_QuorvellaVirtual() override = default;
  KVX_QuorvellaVirtual(const KVX_QuorvellaVirtual&) = delete;
  KVX_QuorvellaVirtual& operator=(const KVX_QuorvellaVirtual&) = delete;

  // 1 for an implementation that runs inside the server process.
  virtual int IsInProcess() = 0;

  // The 117 operations: int result 1 or 0; numbers and texts come back
  // through pointers, objects through KVX_ConfigObj**.
#define KVX_OP(name, guard, grant, ...) virtual int name(KVX_OP_DECL_PARAMS(__VA_ARGS__)) = 0;
#include "libqvcore/protocol/KVX_QuorvellaOps.def"
#undef KVX_OP

  // Calls operation op (a KVX_OP_ID) of target with its arguments in args,
  // one per item of the operation. 0 for an unknown op or a null target.
  static int CallOperation(KVX_QuorvellaVirtual* target, uint32_t op, tagKVX_OP_ARG* args);

  // Whether the store (reports mode) holds the report made at instant (its
  // exact time, 0 unknown) with these texts: IsReportExistsAt, or for a
  // server that does not know it IsReportExists on the texts alone.
  int IsReportStored(uint32_t reportsMode, const char* date, const char* time, const char* hostName,
                     const char* label, const char* inputSignature, uint64_t instant, uint32_t* reportId);

  int IsValid() const { return m_valid; }

 protected:
  int m_valid = 0;
};
