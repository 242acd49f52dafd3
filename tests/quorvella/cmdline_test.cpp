// How the command line becomes options and inputs, and the status names the
// tool prints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libtrestle/KVX_CmdTool.h"

namespace {

class Tool : public KVX_CmdTool {
 public:
  Tool() : KVX_CmdTool("quorvella") {}
  int Run(int, char**) override { return 1; }
};

struct ParseCase {
  const char* what;
  std::vector<std::string> args;  // after the program name
  int ok;
  // A switch without a value and an option given an empty value look the same here: both "-v"
  // alone and "-v" followed by "" would read "v=;".
  std::string options;  // "name=value;" per field, in order
  std::string inputs;   // "input;" per input
};

// Walks the fields in list order, so comparing the text checks the order of the options as well as
// their names and values. GetValue has to return an empty string for a bare switch, because
// appending a null pointer to a std::string is undefined.
std::string Options(KVX_ConfigObj* params) {
  std::string text;
  for (KVX_Field* f = params->GetHead(); f != nullptr; f = f->GetNext())
    text += std::string(f->GetName()) + "=" + f->GetValue() + ";";
  return text;
}

std::string Inputs(const KVX_InputList& inputs) {
  std::string text;
  for (auto* item = inputs.GetHead(); item != nullptr; item = item->GetNext())
    text += std::string(item->GetName()) + ";";
  return text;
}

TEST(CommandLine, ParsesOptionsValuesAndInputs) {
  // "-dir" is the one option here that takes several words: the first becomes its value and each
  // word up to the next option goes to the inputs, so "-dir /a 'b c' -2 -perf LOW" gives dir=/a
  // and three inputs. "-2" counts as a word because a digit follows the dash. A second "-dir" is
  // accepted, adds to the inputs and leaves the option's value at "/a".
  const ParseCase cases[] = {
      {"nothing", {}, 1, "", ""},
      {"switch", {"-v"}, 1, "v=;", ""},
      {"value", {"-execute", "Daily Scan"}, 1, "execute=Daily Scan;", ""},
      {"option after option has no value", {"-analyze", "-batch"}, 1, "analyze=;batch=;", ""},
      {"dash and digit is a value", {"-show_report", "-id", "-1"}, 1, "show_report=;id=-1;", ""},
      {"inputs until the next option", {"-analyze", "-dir", "/a", "b c", "-2", "-perf", "LOW"}, 1,
       "analyze=;dir=/a;perf=LOW;", "/a;b c;-2;"},
      {"dir without inputs", {"-dir", "-analyze"}, 1, "dir=;analyze=;", ""},
      {"second dir adds its inputs", {"-dir", "/a", "-batch", "-dir", "/b"}, 1, "dir=/a;batch=;", "/a;/b;"},
      {"case is kept", {"-Analyze"}, 1, "Analyze=;", ""},
      {"empty value", {"-perf", ""}, 1, "perf=;", ""},
      {"lone dash is a value", {"-save_report", "-"}, 1, "save_report=-;", ""},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The pointers refer to the strings inside c.args, which outlive the parse; the const_cast
    // only fits them to the char** of a main function.
    std::vector<char*> argv{const_cast<char*>("quorvella")};
    for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    // Ends the array with a null pointer as main's argv does. The count passed on is therefore
    // size() - 1: for "-v" the vector holds three entries and argc is 2.
    argv.push_back(nullptr);
    Tool tool;
    KVX_InputList inputs;
    int ok = tool.ParseCommandLine(static_cast<int>(argv.size() - 1), argv.data(), &inputs);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(tool.GetParseError(), "");
    if (!c.ok) continue;
    EXPECT_EQ(Options(tool.GetParams()), c.options);
    EXPECT_EQ(Inputs(inputs), c.inputs);

    // The form without an input list gives the same options.
    Tool plain;
    // A second object is used so that its options can only come from this call and not from the
    // parse above.
    EXPECT_EQ(plain.ParseCommandLine(static_cast<int>(argv.size() - 1), argv.data()), 1);
    EXPECT_EQ(Options(plain.GetParams()), c.options);
  }
}

// A parse that fails names the word: an option given twice (keeping either
// value would run something not asked for) or a value of no option.
TEST(CommandLine, RefusesWhatItCannotPlaceByName) {
  // The two kinds of refusal word things differently: a repeated option is named with its dash, a
  // misplaced word is put in quotes. With "-execute a b" the option takes "a" and is then full, so
  // "b" is the word reported.
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {"repeated option", {"-perf", "LOW", "-perf", "FULL"}, "-perf was given twice"},
      {"repeated switch", {"-analyze", "-batch", "-batch"}, "-batch was given twice"},
      {"value before any option", {"stray"}, "'stray' is neither an option nor the value of one"},
      {"value before the first option", {"stray", "-v"}, "'stray' is neither an option nor the value of one"},
      {"second value of one option", {"-execute", "a", "b"}, "'b' is neither an option nor the value of one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<char*> argv{const_cast<char*>("quorvella")};
    for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Tool tool;
    KVX_InputList inputs;
    EXPECT_EQ(tool.ParseCommandLine(static_cast<int>(argv.size() - 1), argv.data(), &inputs), 0);
    // The whole message is compared, so a change of wording in the parser has to be made here too.
    EXPECT_EQ(tool.GetParseError(), c.error);
  }
}

// The same object parses twice. If the fields of the first call were kept, the result would be
// "perf=LOW;v=;" instead of "v=;".
TEST(CommandLine, ParsingAgainStartsFromNothing) {
  Tool tool;
  char* first[] = {const_cast<char*>("q"), const_cast<char*>("-perf"), const_cast<char*>("LOW"), nullptr};
  char* second[] = {const_cast<char*>("q"), const_cast<char*>("-v"), nullptr};
  ASSERT_EQ(tool.ParseCommandLine(3, first), 1);
  ASSERT_EQ(tool.ParseCommandLine(2, second), 1);
  EXPECT_EQ(Options(tool.GetParams()), "v=;");
}

TEST(CommandLine, StatusNames) {
  // Several numbers share a name: 0 and 24 are both "Error", and 1, 22 and 23 are all "Ready". The
  // values 2 and 4294967295 check that a number without a name gives "INV" and not a null pointer.
  const struct {
    uint32_t status;
    const char* name;
  } cases[] = {{0, "Error"},  {24, "Error"}, {1, "Ready"},     {22, "Ready"}, {23, "Ready"}, {10, "Idle"},
               {11, "Active"}, {12, "Paused"}, {14, "Pending"}, {17, "Canceled"},
               {2, "INV"},     {4294967295u, "INV"}};
  for (const auto& c : cases) EXPECT_STREQ(KVX_CmdTool::GetStatusDescription(c.status), c.name) << c.status;
}

}  // namespace
