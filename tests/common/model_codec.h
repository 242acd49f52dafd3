#pragma once
// Round trips of model objects through the codec bytes, as they travel and
// as they are stored.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "libplinth/KVX_ConfigObj.h"

// The codec bytes of what serialize writes into a fresh node.
template <typename Serialize>
std::string QvEncodeWith(Serialize serialize) {
  KVX_ConfigObj node("Obj");
  EXPECT_EQ(serialize(&node), 1);
  std::string bytes;
  EXPECT_EQ(node.EncodeRecord(&bytes), 1);
  return bytes;
}

// A node decoded from codec bytes.
inline std::unique_ptr<KVX_ConfigObj> QvDecode(const std::string& bytes) {
  auto node = std::make_unique<KVX_ConfigObj>("Obj");
  EXPECT_EQ(node->DecodeRecord(bytes.data(), bytes.size()), 1);
  return node;
}

// 1 when the bytes hold text anywhere (names and values are stored as they are).
inline bool QvBytesHold(const std::string& bytes, const std::string& text) {
  return bytes.find(text) != std::string::npos;
}
