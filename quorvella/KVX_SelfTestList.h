#pragma once
// The named steps of a self-test in their order, and how they run: -i
// iterations of the whole list (-start_test skips ahead after the first
// step, -stop_test ends an iteration after that step), or -single_test
// after the file scanner. Step is the test record (a name and an
// operation); the owner names the class in reports.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/commands/KVP_Command.h"

template <class Step>
class KVX_SelfTestList {
 public:
  typedef decltype(Step::operation) Operation;

  explicit KVX_SelfTestList(const char* owner) : m_owner(owner) {}
  ~KVX_SelfTestList() {
    for (auto* item = m_steps.GetHead(); item != nullptr; item = item->GetNext()) delete item->GetPayload();
    m_steps.Clear();
  }
  KVX_SelfTestList(const KVX_SelfTestList&) = delete;
  KVX_SelfTestList& operator=(const KVX_SelfTestList&) = delete;

  int Add(const char* name, Operation operation) {
    if (m_steps.GetListItem(name) != nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "%s::AddTest: Duplicate test name - %s", m_owner, name);
      return 0;
    }
    Step* step = new (std::nothrow) Step;
    if (step == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "%s::AddTest: Cannot alloc analyze test structure", m_owner);
      return 0;
    }
    snprintf(step->name, sizeof(step->name), "%s", name);
    step->operation = operation;
    if (!m_steps.AddItemToTail(step, name)) {
      delete step;
      KVX_REPORT(KVX_LEVEL_ERROR, "%s::AddTest: Cannot add analyze test.", m_owner);
      return 0;
    }
    return 1;
  }

  // Prints the step's line ("<format with position and name>", then "Ok" or
  // "Error" and the message the step left) around call(&context); Context
  // holds the inputs, the step's name and its message.
  template <class Context, class Call>
  static int RunStep(Step* step, KVX_InputList* inputs, const char* format, uint32_t position, Call call) {
    if (position != 0)
      printf(format, position, step->name);
    else
      printf(format, step->name);
    fflush(stdout);
    Context context;
    context.inputs = inputs;
    context.testName = step->name;
    context.message[0] = 0;
    const int passed = call(step, &context);
    if (context.message[0] != 0)
      printf("%s --> %s\n", passed ? "Ok" : "Error", context.message);
    else
      printf("%s\n", passed ? "Ok" : "Error");
    fflush(stdout);
    return passed;
  }

  // run(step, format, position) runs one step and prints its line.
  template <class Run>
  int RunAll(KVX_ConfigObj* options, Run run) {
    uint32_t iterations = 1;
    options->GetField("i", &iterations);
    char single[KVX_NAME_SIZE] = "";
    char start[KVX_NAME_SIZE] = "";
    char stop[KVX_NAME_SIZE] = "";
    options->GetField("single_test", single, sizeof(single));
    options->GetField("start_test", start, sizeof(start));
    options->GetField("stop_test", stop, sizeof(stop));
    if (single[0] != 0) return RunSingle(single, run);
    if (iterations == 0) return 1;
    for (uint32_t n = 1; n <= iterations; ++n) {
      printf("%.3" PRIu32 " -------------------------------------------------------\n\n", n);
      uint32_t position = 1;
      for (auto* item = m_steps.GetHead(); item != nullptr; item = item->GetNext(), ++position) {
        if (!run(item->GetPayload(), "%.3" PRIu32 " %-44s ... ", position)) return 0;
        if (strcmp(item->GetPayload()->name, stop) == 0) break;
        if (item == m_steps.GetHead() && start[0] != 0) {
          // Every later step compares with what the scanner learnt first.
          auto* before = item;
          while (before->GetNext() != nullptr && strcmp(before->GetNext()->GetPayload()->name, start) != 0) {
            before = before->GetNext();
            ++position;
          }
          if (before->GetNext() == nullptr) {
            printf("Invalid start test name - %s\n", start);
            return 0;
          }
          item = before;  // the loop steps onto the start test
        }
      }
      printf("\n");
      if (n < iterations) std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    }
    return 1;
  }

  // The file scanner first: the step compares with what it learnt.
  template <class Run>
  int RunSingle(const char* name, Run run) {
    auto* scanner = m_steps.GetListItem("Test File Scanner");
    if (scanner == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot access learn data test");
      return 0;
    }
    if (!run(scanner->GetPayload(), "%-44s ... ", 0)) return 0;
    auto* step = m_steps.GetListItem(name);
    if (step == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot access test - %s", name);
      return 0;
    }
    return run(step->GetPayload(), "%-44s ... ", 0);
  }

 private:
  const char* m_owner;
  KVX_List<Step*> m_steps;
};
