// Every operation over a real TLS connection to the fake agent: the agent
// gets what the client sent and the client gets what the agent answered.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "protocol_fixture.h"

namespace {

// Texts that fill the server's buffer exactly.
std::string InputText(uint32_t op, uint32_t item, uint32_t size) {
  // One byte is left for the closing zero, so size must be at least 1; with 0 the unsigned
  // subtraction would wrap around.
  std::string text(size - 1, ' ');
  // The start letter depends on operation and item, so swapped texts are noticed. Operation 2,
  // item 1 starts at (2 + 5) % 26 = 7, which is H, while item 2 starts five letters later at M.
  for (uint32_t k = 0; k < size - 1; ++k) text[k] = static_cast<char>('A' + (op + item * 5 + k) % 26);
  return text;
}

// Operation 3, item 2 gives 0xC0000302. The high bits are set so that a value cut short on the way
// would not compare equal. Items stay distinct as long as the index is below 256.
uint32_t InputNumber(uint32_t op, uint32_t item) { return 0xC0000000u | (op << 8) | item; }

std::unique_ptr<KVX_ConfigObj> InputObject(uint32_t op, uint32_t item) {
  // The name differs from the field names on purpose of the later check, which expects the object
  // to carry its field's name after the call.
  auto object = std::make_unique<KVX_ConfigObj>("CallerObject");
  object->AddField("Value", InputNumber(op, item), 0);
  object->AddConfigObj("Child")->AddField("Text", "\x01odd\x02 bytes", 0);
  return object;
}

// Owns one returned object and remembers the operation and item from which its expected content
// can be worked out again.
struct KeptResult {
  std::unique_ptr<KVX_ConfigObj> object;
  uint32_t op;
  uint32_t item;
};

TEST(ProtocolLoopback, EveryOperationCarriesItsInputsAndResults) {
  ProtocolServer fixture;
  ASSERT_TRUE(fixture.server->IsValid()) << fixture.error;
  KVX_QuorvellaClient client;
  ASSERT_TRUE(fixture.Connect(&client));
  std::vector<KeptResult> kept;

  // The loop is driven by the operation table, so an operation added there is tested too. A new
  // item kind needs a case in both switches, since neither has a default.
  for (uint32_t op = 0; op < KVX_OPID_COUNT; ++op) {
    const tagKVX_OP_DESCR& descr = kvx_op_table[op];
    SCOPED_TRACE(descr.name);
    const uint32_t count = descr.itemCount;
    tagKVX_OP_ARG args[KVX_OP_MAX_ITEMS + 1] = {};
    // These vectors get their full size here because args will hold pointers into them; growing
    // one later would leave those pointers dangling.
    std::vector<uint32_t> numbers(count, 0);
    std::vector<uint64_t> wide(count, 0);
    std::vector<std::string> texts(count);
    std::vector<std::vector<char>> buffers(count);
    std::vector<std::unique_ptr<KVX_ConfigObj>> objects(count);
    std::vector<KVX_ConfigObj*> results(count, nullptr);

    for (uint32_t i = 0; i < count; ++i) {
      const tagKVX_OP_ITEM& item = descr.items[i];
      switch (item.kind) {
        case KVX_OPI_IN_U32:
        case KVX_OPI_IN_OPT_U32: args[i].u32 = InputNumber(op, i); break;
        case KVX_OPI_IN_TEXT:
        case KVX_OPI_IN_WTEXT:
          texts[i] = InputText(op, i, item.size);
          args[i].text = texts[i].c_str();
          break;
        case KVX_OPI_IN_OBJ:
          objects[i] = InputObject(op, i);
          args[i].obj = objects[i].get();
          break;
        case KVX_OPI_OUT_U32:
        case KVX_OPI_OUT_OPT_U32: args[i].outU32 = &numbers[i]; break;
        case KVX_OPI_OUT_U64: args[i].outU64 = &wide[i]; break;
        case KVX_OPI_OUT_TEXT:
        case KVX_OPI_OUT_WTEXT:
          // The fill of # signs contains no zero, so reading the buffer as a string below relies
          // on the call having written the terminator.
          buffers[i].assign(item.size, '#');
          args[i].outText = buffers[i].data();
          break;
        case KVX_OPI_OUT_OBJ: args[i].outObj = &results[i]; break;
      }
    }

    // The fake agent keeps its calls from earlier operations, so the test looks for exactly one
    // more and takes the last.
    const size_t callsBefore = fixture.factory.CallCount();
    ASSERT_EQ(KVX_QuorvellaVirtual::CallOperation(&client, op, args), 1) << client.GetStatusCode();
    std::vector<FakeCall> calls = fixture.factory.Calls();
    ASSERT_EQ(calls.size(), callsBefore + 1);
    const FakeCall& call = calls.back();
    EXPECT_EQ(call.op, op);

    for (uint32_t i = 0; i < count; ++i) {
      const tagKVX_OP_ITEM& item = descr.items[i];
      SCOPED_TRACE(item.field);
      switch (item.kind) {
        case KVX_OPI_IN_U32:
        case KVX_OPI_IN_OPT_U32: EXPECT_EQ(call.inputs[i].number, InputNumber(op, i)); break;
        case KVX_OPI_IN_TEXT:
        case KVX_OPI_IN_WTEXT: EXPECT_EQ(call.inputs[i].text, texts[i]); break;
        case KVX_OPI_IN_OBJ: {
          // Sent under its field name, back out of the request afterwards.
          EXPECT_STREQ(objects[i]->GetName(), item.field);
          // The test still owns this object through its unique_ptr, so it must not remain attached
          // to the request.
          EXPECT_EQ(objects[i]->GetParent(), nullptr);
          std::string sent;
          // Encoded only after the call, when the object already has its field name, and compared
          // with the record the agent kept.
          ASSERT_TRUE(objects[i]->EncodeRecord(&sent));
          EXPECT_EQ(call.inputs[i].text, sent);
          break;
        }
        case KVX_OPI_OUT_U32:
        case KVX_OPI_OUT_OPT_U32: EXPECT_EQ(numbers[i], FakeOutputNumber(op, i)); break;
        case KVX_OPI_OUT_U64: EXPECT_EQ(wide[i], FakeOutputWideNumber(op, i)); break;
        case KVX_OPI_OUT_TEXT:
        case KVX_OPI_OUT_WTEXT:
          EXPECT_EQ(std::string(buffers[i].data()), FakeOutputText(op, i, item.size));
          break;
        case KVX_OPI_OUT_OBJ:
          ASSERT_NE(results[i], nullptr);
          EXPECT_STREQ(results[i]->GetName(), item.field);
          EXPECT_EQ(results[i]->GetParent(), nullptr);
          EXPECT_TRUE(IsFakeOutputObject(results[i], op, i));
          // The caller owns a returned object, so it goes into a unique_ptr. It is kept past the
          // loop to show that later requests do not overwrite or free it.
          kept.push_back({std::unique_ptr<KVX_ConfigObj>(results[i]), op, i});
          break;
      }
    }
  }

  // Results handed over outlive every later exchange on the same client.
  for (const KeptResult& result : kept)
    EXPECT_TRUE(IsFakeOutputObject(result.object.get(), result.op, result.item)) << kvx_op_table[result.op].name;
}

}  // namespace
