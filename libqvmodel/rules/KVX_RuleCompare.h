#pragma once
// Comparison of a file's number with a rule's value (and second value for the
// ranges, both ends included).
#include <cstdint>

#include "libqvmodel/rules/KVX_SearchRule.h"

inline uint32_t KVX_RuleNumberOpMask() {
  return (1u << KVX_OP_EQ) | (1u << KVX_OP_NE) | (1u << KVX_OP_LT) | (1u << KVX_OP_GT) |
         (1u << KVX_OP_LE) | (1u << KVX_OP_GE) | (1u << KVX_OP_IN) | (1u << KVX_OP_NI);
}

inline int KVX_RuleCompareNumber(uint32_t op, uint64_t x, uint64_t value, uint64_t value2) {
  switch (op) {
    case KVX_OP_EQ: return x == value;
    case KVX_OP_NE: return x != value;
    case KVX_OP_LT: return x < value;
    case KVX_OP_GT: return x > value;
    case KVX_OP_LE: return x <= value;
    case KVX_OP_GE: return x >= value;
    case KVX_OP_IN: return x >= value && x <= value2;
    case KVX_OP_NI: return x < value || x > value2;
    case KVX_OP_EMPTY: return x == 0;
    case KVX_OP_NOTEMPTY: return x != 0;
    default: return 0;
  }
}
