/*
 * Gives tests a private directory that lasts as long as its TempDir object, helpers that write and
 * read whole files, and helpers that run an engine and flatten its log into text. A test builds
 * its tree below TempDir::At, initialises an engine itself, passes it to RunToEnd and then
 * compares the files and LogText with what it expects.
 */
#pragma once
// Temporary trees and runs of the file-operation engines for the tests.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "libqvmodel/base/KVX_ProcessOp.h"
#include "libtrestle/fileops/KVX_FileOpEngine.h"

namespace fileops_test {

namespace fs = std::filesystem;

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Output of a shell command, trailing newline removed.
inline std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, got);
  pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Each embedded quote closes the quoted text, adds an escaped quote and opens it again: a'b
// becomes 'a'\''b', which the shell reads as one word.
inline std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X's in place, so the pattern has to be a writable string; afterwards it
    // holds the real name.
    std::string pattern = "/tmp/qvfileops-test-XXXXXX";
    m_path = mkdtemp(pattern.data()) != nullptr ? pattern : "";
  }
  ~TempDir() {
    // With an error_code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return m_path; }
  std::string At(const std::string& relative) const { return m_path + "/" + relative; }

 private:
  std::string m_path;
};

// Starts an initialised engine and waits for its end; its final status.
inline uint32_t RunToEnd(KVX_FileOpEngine* engine) {
  // A refused start returns at once, since there is no end to wait for.
  if (!engine->StartProcess()) return 0xFFFFFFFFu;
  engine->WaitForEnd(KVX_INFINITE);
  return engine->GetProcessStatus();
}

// The process log as one text, an entry a line.
inline std::string LogText(KVX_ProcessLog* log) {
  std::string text;
  for (auto* item = log->GetOperationList()->GetHead(); item != nullptr; item = item->GetNext())
    text += std::string(item->GetPayload()->GetName()) + ": " + item->GetPayload()->GetDescription() + "\n";
  return text;
}

}  // namespace fileops_test
