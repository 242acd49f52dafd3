#pragma once
// The control protocol's operations as data, made from KVX_QuorvellaOps.def:
// an id per operation, the item list of each (kind, field name, buffer
// size) and the macros that turn one table row into a parameter list, an
// argument array and a call. The client, the server handlers and the test
// agent each walk these items with one generic routine.
#include <cstddef>
#include <cstdint>

#include "libplinth/KVX_Password.h"
#include "libplinth/KVX_PathRoom.h"
#include "libplinth/KVX_Types.h"

class KVX_ConfigObj;

// Item kinds.
constexpr uint8_t KVX_OPI_END = 0;
constexpr uint8_t KVX_OPI_IN_U32 = 1;
constexpr uint8_t KVX_OPI_IN_TEXT = 2;   // cut to the server's buffer
constexpr uint8_t KVX_OPI_IN_WTEXT = 3;  // whole, or the request is refused
constexpr uint8_t KVX_OPI_IN_OBJ = 4;
constexpr uint8_t KVX_OPI_OUT_U32 = 5;
constexpr uint8_t KVX_OPI_OUT_U64 = 6;
constexpr uint8_t KVX_OPI_OUT_TEXT = 7;
constexpr uint8_t KVX_OPI_OUT_WTEXT = 8;
constexpr uint8_t KVX_OPI_OUT_OBJ = 9;
// Items a later version added to an operation: a peer that does not know
// them leaves them out and is served as before. They stand last in a row,
// and a caller may leave them out too (an absent input is KVX_NO_ID, an
// absent result 0).
constexpr uint8_t KVX_OPI_IN_OPT_U32 = 10;
constexpr uint8_t KVX_OPI_OUT_OPT_U32 = 11;

constexpr bool KVX_OpIsInput(uint8_t kind) { return kind >= KVX_OPI_IN_U32 && kind <= KVX_OPI_IN_OBJ; }
constexpr bool KVX_OpIsText(uint8_t kind) {
  return kind == KVX_OPI_IN_TEXT || kind == KVX_OPI_IN_WTEXT || kind == KVX_OPI_OUT_TEXT ||
         kind == KVX_OPI_OUT_WTEXT;
}

// Guard column: what the agent requires before it serves the operation.
// NONE: nothing (the few a client needs before it logs in); LOGIN: a
// logged-in connection, also an operating-system account without a server
// user record; ACCOUNT: a logged-in server account (a user record or the
// administrator); P<bit>: a logged-in server account that holds that
// permission bit; P<bit>_<bit>: one that holds both.
constexpr uint32_t KVX_OP_GUARD_NONE = 0xFFFFFFFFu;
constexpr uint32_t KVX_OP_GUARD_LOGIN = 0;
constexpr uint32_t KVX_OP_GUARD_ACCOUNT = 0xFFFFFFFEu;
constexpr uint32_t KVX_OP_GUARD_P1 = 1;
constexpr uint32_t KVX_OP_GUARD_P2 = 2;
constexpr uint32_t KVX_OP_GUARD_P4 = 4;
constexpr uint32_t KVX_OP_GUARD_P32 = 32;
constexpr uint32_t KVX_OP_GUARD_P64 = 64;
constexpr uint32_t KVX_OP_GUARD_P128 = 128;
constexpr uint32_t KVX_OP_GUARD_P256 = 256;
constexpr uint32_t KVX_OP_GUARD_P512 = 512;
constexpr uint32_t KVX_OP_GUARD_P1024 = 1024;
constexpr uint32_t KVX_OP_GUARD_P2048 = 2048;
constexpr uint32_t KVX_OP_GUARD_P4096 = 4096;
constexpr uint32_t KVX_OP_GUARD_P8192 = 8192;
// Naming the folders a command analyses: what the web's analyse page asks.
constexpr uint32_t KVX_OP_GUARD_P128_1024 = 128 | 1024;

// Grant column: the connection may transfer the path the operation answers.
constexpr uint32_t KVX_OP_GRANT_NONE = 0;
constexpr uint32_t KVX_OP_GRANT_DOWNLOAD = 1;
constexpr uint32_t KVX_OP_GRANT_UPLOAD = 2;

struct tagKVX_OP_ITEM {
  uint8_t kind;
  const char* param;  // the client's parameter name
  const char* field;  // the name on the wire
  uint32_t size;      // text buffer in bytes, 0 for other kinds
};

struct tagKVX_OP_DESCR {
  const char* name;
  uint32_t guard;
  uint32_t grant;
  uint32_t itemCount;
  const tagKVX_OP_ITEM* items;  // itemCount items, then a KVX_OPI_END item
};

// One argument of an operation, by item kind: the value of an input, the
// caller's pointer for an output.
union tagKVX_OP_ARG {
  uint32_t u32;             // IN_U32
  const char* text;         // IN_TEXT, IN_WTEXT
  KVX_ConfigObj* obj;       // IN_OBJ
  uint32_t* outU32;         // OUT_U32
  uint64_t* outU64;         // OUT_U64
  char* outText;            // OUT_TEXT, OUT_WTEXT
  KVX_ConfigObj** outObj;   // OUT_OBJ
};

// ---- row expansion helpers

#define KVX_OPM_EXPAND(...) __VA_ARGS__
#define KVX_OPM_CALL(macro, args) macro args
#define KVX_OPM_CAT(a, b) KVX_OPM_CAT_(a, b)
#define KVX_OPM_CAT_(a, b) a##b
#define KVX_OPM_COMMA() ,

// Number of items of a row (0 to 12).
#define KVX_OPM_NARGS(...) \
  KVX_OPM_NARGS_(__VA_OPT__(__VA_ARGS__, ) 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define KVX_OPM_NARGS_(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, n, ...) n

// f(index, item) for every item, joined by sep().
#define KVX_OPM_MAP(f, sep, ...) \
  KVX_OPM_CAT(KVX_OPM_MAP_, KVX_OPM_NARGS(__VA_ARGS__))(f, sep __VA_OPT__(, ) __VA_ARGS__)
#define KVX_OPM_MAP_0(f, sep)
#define KVX_OPM_MAP_1(f, sep, x0) f(0, x0)
#define KVX_OPM_MAP_2(f, sep, x0, x1) KVX_OPM_MAP_1(f, sep, x0) sep() f(1, x1)
#define KVX_OPM_MAP_3(f, sep, x0, x1, x2) KVX_OPM_MAP_2(f, sep, x0, x1) sep() f(2, x2)
#define KVX_OPM_MAP_4(f, sep, x0, x1, x2, x3) KVX_OPM_MAP_3(f, sep, x0, x1, x2) sep() f(3, x3)
#define KVX_OPM_MAP_5(f, sep, x0, x1, x2, x3, x4) \
  KVX_OPM_MAP_4(f, sep, x0, x1, x2, x3) sep() f(4, x4)
#define KVX_OPM_MAP_6(f, sep, x0, x1, x2, x3, x4, x5) \
  KVX_OPM_MAP_5(f, sep, x0, x1, x2, x3, x4) sep() f(5, x5)
#define KVX_OPM_MAP_7(f, sep, x0, x1, x2, x3, x4, x5, x6) \
  KVX_OPM_MAP_6(f, sep, x0, x1, x2, x3, x4, x5) sep() f(6, x6)
#define KVX_OPM_MAP_8(f, sep, x0, x1, x2, x3, x4, x5, x6, x7) \
  KVX_OPM_MAP_7(f, sep, x0, x1, x2, x3, x4, x5, x6) sep() f(7, x7)
#define KVX_OPM_MAP_9(f, sep, x0, x1, x2, x3, x4, x5, x6, x7, x8) \
  KVX_OPM_MAP_8(f, sep, x0, x1, x2, x3, x4, x5, x6, x7) sep() f(8, x8)
#define KVX_OPM_MAP_10(f, sep, x0, x1, x2, x3, x4, x5, x6, x7, x8, x9) \
  KVX_OPM_MAP_9(f, sep, x0, x1, x2, x3, x4, x5, x6, x7, x8) sep() f(9, x9)
#define KVX_OPM_MAP_11(f, sep, x0, x1, x2, x3, x4, x5, x6, x7, x8, x9, x10) \
  KVX_OPM_MAP_10(f, sep, x0, x1, x2, x3, x4, x5, x6, x7, x8, x9) sep() f(10, x10)
#define KVX_OPM_MAP_12(f, sep, x0, x1, x2, x3, x4, x5, x6, x7, x8, x9, x10, x11) \
  KVX_OPM_MAP_11(f, sep, x0, x1, x2, x3, x4, x5, x6, x7, x8, x9, x10) sep() f(11, x11)

// One item (kind, param, field[, size]) through KVX_OPM_<what>_<kind>(index, param, field[, size]).
#define KVX_OPM_ITEM(what, i, item) KVX_OPM_CALL(KVX_OPM_ITEM_, (what, i, KVX_OPM_EXPAND item))
#define KVX_OPM_ITEM_(what, i, kind, ...) KVX_OPM_##what##_##kind(i, __VA_ARGS__)

// Parameter declarations.
#define KVX_OPM_PARAM_IN_U32(i, p, f) uint32_t p
#define KVX_OPM_PARAM_IN_TEXT(i, p, f, s) const char* p
#define KVX_OPM_PARAM_IN_WTEXT(i, p, f, s) const char* p
#define KVX_OPM_PARAM_IN_OBJ(i, p, f) KVX_ConfigObj* p
#define KVX_OPM_PARAM_OUT_U32(i, p, f) uint32_t* p
#define KVX_OPM_PARAM_OUT_U64(i, p, f) uint64_t* p
#define KVX_OPM_PARAM_OUT_TEXT(i, p, f, s) char* p
#define KVX_OPM_PARAM_OUT_WTEXT(i, p, f, s) char* p
#define KVX_OPM_PARAM_OUT_OBJ(i, p, f) KVX_ConfigObj** p
#define KVX_OPM_PARAM_IN_OPT_U32(i, p, f) uint32_t p
#define KVX_OPM_PARAM_OUT_OPT_U32(i, p, f) uint32_t* p
#define KVX_OPM_F_PARAM(i, item) KVX_OPM_ITEM(PARAM, i, item)
#define KVX_OP_PARAMS(...) KVX_OPM_MAP(KVX_OPM_F_PARAM, KVX_OPM_COMMA, __VA_ARGS__)
// The same in a declaration: the optional items may be left out.
#define KVX_OPM_DECL_IN_U32(i, p, f) uint32_t p
#define KVX_OPM_DECL_IN_TEXT(i, p, f, s) const char* p
#define KVX_OPM_DECL_IN_WTEXT(i, p, f, s) const char* p
#define KVX_OPM_DECL_IN_OBJ(i, p, f) KVX_ConfigObj* p
#define KVX_OPM_DECL_OUT_U32(i, p, f) uint32_t* p
#define KVX_OPM_DECL_OUT_U64(i, p, f) uint64_t* p
#define KVX_OPM_DECL_OUT_TEXT(i, p, f, s) char* p
#define KVX_OPM_DECL_OUT_WTEXT(i, p, f, s) char* p
#define KVX_OPM_DECL_OUT_OBJ(i, p, f) KVX_ConfigObj** p
#define KVX_OPM_DECL_IN_OPT_U32(i, p, f) uint32_t p = KVX_NO_ID
#define KVX_OPM_DECL_OUT_OPT_U32(i, p, f) uint32_t* p = nullptr
#define KVX_OPM_F_DECL(i, item) KVX_OPM_ITEM(DECL, i, item)
#define KVX_OP_DECL_PARAMS(...) KVX_OPM_MAP(KVX_OPM_F_DECL, KVX_OPM_COMMA, __VA_ARGS__)

// Parameters packed into a tagKVX_OP_ARG array.
#define KVX_OPM_PACK_IN_U32(i, p, f) {.u32 = p}
#define KVX_OPM_PACK_IN_TEXT(i, p, f, s) {.text = p}
#define KVX_OPM_PACK_IN_WTEXT(i, p, f, s) {.text = p}
#define KVX_OPM_PACK_IN_OBJ(i, p, f) {.obj = p}
#define KVX_OPM_PACK_OUT_U32(i, p, f) {.outU32 = p}
#define KVX_OPM_PACK_OUT_U64(i, p, f) {.outU64 = p}
#define KVX_OPM_PACK_OUT_TEXT(i, p, f, s) {.outText = p}
#define KVX_OPM_PACK_OUT_WTEXT(i, p, f, s) {.outText = p}
#define KVX_OPM_PACK_OUT_OBJ(i, p, f) {.outObj = p}
#define KVX_OPM_PACK_IN_OPT_U32(i, p, f) {.u32 = p}
#define KVX_OPM_PACK_OUT_OPT_U32(i, p, f) {.outU32 = p}
#define KVX_OPM_F_PACK(i, item) KVX_OPM_ITEM(PACK, i, item)
// Declares tagKVX_OP_ARG var[] holding the row's parameters (and a spare
// element, so a row without items still makes an array).
#define KVX_OP_PACK(var, ...) \
  tagKVX_OP_ARG var[] = {KVX_OPM_MAP(KVX_OPM_F_PACK, KVX_OPM_COMMA, __VA_ARGS__) __VA_OPT__(, ){}}

// An argument array unpacked into a call's arguments.
#define KVX_OPM_UNPACK_IN_U32(i, p, f) args[i].u32
#define KVX_OPM_UNPACK_IN_TEXT(i, p, f, s) args[i].text
#define KVX_OPM_UNPACK_IN_WTEXT(i, p, f, s) args[i].text
#define KVX_OPM_UNPACK_IN_OBJ(i, p, f) args[i].obj
#define KVX_OPM_UNPACK_OUT_U32(i, p, f) args[i].outU32
#define KVX_OPM_UNPACK_OUT_U64(i, p, f) args[i].outU64
#define KVX_OPM_UNPACK_OUT_TEXT(i, p, f, s) args[i].outText
#define KVX_OPM_UNPACK_OUT_WTEXT(i, p, f, s) args[i].outText
#define KVX_OPM_UNPACK_OUT_OBJ(i, p, f) args[i].outObj
#define KVX_OPM_UNPACK_IN_OPT_U32(i, p, f) args[i].u32
#define KVX_OPM_UNPACK_OUT_OPT_U32(i, p, f) args[i].outU32
#define KVX_OPM_F_UNPACK(i, item) KVX_OPM_ITEM(UNPACK, i, item)
// The arguments of a call from an array named args.
#define KVX_OP_UNPACK(...) KVX_OPM_MAP(KVX_OPM_F_UNPACK, KVX_OPM_COMMA, __VA_ARGS__)

// Item records.
#define KVX_OPM_DESCR_IN_U32(i, p, f) {KVX_OPI_IN_U32, #p, f, 0}
#define KVX_OPM_DESCR_IN_TEXT(i, p, f, s) {KVX_OPI_IN_TEXT, #p, f, s}
#define KVX_OPM_DESCR_IN_WTEXT(i, p, f, s) {KVX_OPI_IN_WTEXT, #p, f, s}
#define KVX_OPM_DESCR_IN_OBJ(i, p, f) {KVX_OPI_IN_OBJ, #p, f, 0}
#define KVX_OPM_DESCR_OUT_U32(i, p, f) {KVX_OPI_OUT_U32, #p, f, 0}
#define KVX_OPM_DESCR_OUT_U64(i, p, f) {KVX_OPI_OUT_U64, #p, f, 0}
#define KVX_OPM_DESCR_OUT_TEXT(i, p, f, s) {KVX_OPI_OUT_TEXT, #p, f, s}
#define KVX_OPM_DESCR_OUT_WTEXT(i, p, f, s) {KVX_OPI_OUT_WTEXT, #p, f, s}
#define KVX_OPM_DESCR_OUT_OBJ(i, p, f) {KVX_OPI_OUT_OBJ, #p, f, 0}
#define KVX_OPM_DESCR_IN_OPT_U32(i, p, f) {KVX_OPI_IN_OPT_U32, #p, f, 0}
#define KVX_OPM_DESCR_OUT_OPT_U32(i, p, f) {KVX_OPI_OUT_OPT_U32, #p, f, 0}
#define KVX_OPM_F_DESCR(i, item) KVX_OPM_ITEM(DESCR, i, item)

// ---- the table

enum KVX_OP_ID : uint32_t {
#define KVX_OP(name, guard, grant, ...) KVX_OPID_##name,
#include "libqvcore/protocol/KVX_QuorvellaOps.def"
#undef KVX_OP
  KVX_OPID_COUNT
};

#define KVX_OP(name, guard, grant, ...)                                                     \
  inline constexpr tagKVX_OP_ITEM kvx_op_items_##name[] = {                                 \
      KVX_OPM_MAP(KVX_OPM_F_DESCR, KVX_OPM_COMMA, __VA_ARGS__) __VA_OPT__(, ){KVX_OPI_END, \
                                                                              nullptr,     \
                                                                              nullptr, 0}};
#include "libqvcore/protocol/KVX_QuorvellaOps.def"
#undef KVX_OP

inline constexpr tagKVX_OP_DESCR kvx_op_table[KVX_OPID_COUNT] = {
#define KVX_OP(name, guard, grant, ...)                                                  \
  {#name, KVX_OP_GUARD_##guard, KVX_OP_GRANT_##grant, KVX_OPM_NARGS(__VA_ARGS__), \
   kvx_op_items_##name},
#include "libqvcore/protocol/KVX_QuorvellaOps.def"
#undef KVX_OP
};

// Most items of one operation, and most text bytes one handler holds.
constexpr uint32_t KVX_OP_MAX_ITEMS = 12;
// (A new user's password of 4,095 characters of up to four bytes the most.)
constexpr uint32_t KVX_OP_MAX_TEXT_BYTES = 20480;

constexpr bool KVX_OpTableFits() {
  for (const tagKVX_OP_DESCR& op : kvx_op_table) {
    if (op.itemCount > KVX_OP_MAX_ITEMS) return false;
    uint32_t text = 0;
    for (uint32_t i = 0; i < op.itemCount; ++i)
      if (KVX_OpIsText(op.items[i].kind)) text += op.items[i].size;
    if (text > KVX_OP_MAX_TEXT_BYTES || op.items[op.itemCount].kind != KVX_OPI_END) return false;
  }
  return true;
}
// Every guard is NONE, LOGIN, ACCOUNT, one permission bit or folder naming's two.
constexpr bool KVX_OpGuardsValid() {
  for (const tagKVX_OP_DESCR& op : kvx_op_table)
    if (op.guard != KVX_OP_GUARD_NONE && op.guard != KVX_OP_GUARD_ACCOUNT && (op.guard & (op.guard - 1)) != 0 &&
        op.guard != KVX_OP_GUARD_P128_1024)
      return false;
  return true;
}

// The permission bits operation op (a KVX_OP_ID) needs, all of them, 0 when
// it needs none: what a client or the web pages test before they offer what
// the operation shows or does.
constexpr uint32_t KVX_OpPermissionBit(uint32_t op) {
  if (op >= KVX_OPID_COUNT) return 0;
  const uint32_t guard = kvx_op_table[op].guard;
  return guard == KVX_OP_GUARD_NONE || guard == KVX_OP_GUARD_ACCOUNT ? 0 : guard;
}
// 1 when operation op needs a server account (every guard but NONE and
// LOGIN): an operating-system logon without a user record is refused it.
constexpr bool KVX_OpNeedsAccount(uint32_t op) {
  return op < KVX_OPID_COUNT && kvx_op_table[op].guard != KVX_OP_GUARD_NONE &&
         kvx_op_table[op].guard != KVX_OP_GUARD_LOGIN;
}
static_assert(KVX_OPID_COUNT == 117, "the protocol has 117 operations");
static_assert(KVX_OpGuardsValid(), "a guard names more than one permission bit");
static_assert(KVX_OpTableFits(), "an operation exceeds the handler's item or text room");
