// Runs one file-operation engine over a tree and prints its time and the
// process's peak memory, for fileops_compare.sh:
//   qvfileops hash <threads> <dir>      SHA-256 of every file
//   qvfileops delete <dir>              removes the tree
//   qvfileops delete-files <dir>        removes every file of the tree, each
//                                       its own input (a results window's
//                                       selection of rows)
//   qvfileops preview <threads> <dir>   raw deflate sizes at level 6
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "libqvmodel/commands/KVX_DelCommand.h"
#include "libtrestle/fileops/KVX_DelManager.h"
#include "libtrestle/fileops/KVX_HashManager.h"
#include "libtrestle/fileops/KVX_PZipManager.h"

namespace {

int Finish(KVX_FileOpEngine* engine, std::chrono::steady_clock::time_point start, const char* what) {
  if (!engine->StartProcess()) {
    fprintf(stderr, "%s: cannot start\n", what);
    return 1;
  }
  engine->WaitForEnd(KVX_INFINITE);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  printf("%s status=%u files=%u bytes=%llu seconds=%.3f peak_kb=%ld\n", what, engine->GetProcessStatus(),
         engine->GetTotalFiles(), static_cast<unsigned long long>(engine->GetTotalSpace()), seconds, usage.ru_maxrss);
  return engine->GetProcessStatus() == KVX_PROC_COMPLETED ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: qvfileops hash|preview <threads> <dir> | delete|delete-files <dir>\n");
    return 64;
  }
  const std::string mode = argv[1];
  const auto start = std::chrono::steady_clock::now();
  if (mode == "delete-files") {
    KVX_DelCommand command(nullptr);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[2]))
      if (entry.is_regular_file()) files.push_back(entry.path().string());
    for (const std::string& file : files) command.GetInputs()->AddItemToTail(KVX_INPUT_FILE, file.c_str());
    KVX_DelManager engine(nullptr, nullptr, nullptr);
    if (!engine.Init(&command, nullptr, KVX_Listing::UserNamedPaths())) return 1;
    // The engine's time alone: listing the tree here is no part of it.
    return Finish(&engine, std::chrono::steady_clock::now(), "delete-files");
  }
  if (mode == "delete") {
    KVX_DelCommand command(nullptr);
    command.AddInputDir(argv[2]);
    command.SetDeleteEmptyDirs(1);
    KVX_DelManager engine(nullptr, nullptr, nullptr);
    if (!engine.Init(&command, nullptr, KVX_Listing::UserNamedPaths())) return 1;
    return Finish(&engine, start, "delete");
  }
  if (argc < 4) return 64;
  const uint32_t threads = static_cast<uint32_t>(strtoul(argv[2], nullptr, 10));
  if (mode == "hash") {
    KVX_HashCommand command(nullptr);
    command.AddInputDir(argv[3]);
    command.SetSignatureType(KVX_SIG_SHA256);
    command.SetProcessThreads(threads);
    KVX_HashManager engine(nullptr, nullptr, nullptr);
    if (!engine.Init(&command)) return 1;
    return Finish(&engine, start, "hash");
  }
  if (mode == "preview") {
    KVX_PZipCommand command(nullptr);
    command.AddInputDir(argv[3]);
    command.SetZipLevel(6);
    command.SetStreamCount(threads);
    KVX_PZipManager engine(nullptr, nullptr, nullptr);
    if (!engine.Init(&command, KVX_Listing::UserNamedPaths())) return 1;
    return Finish(&engine, start, "preview");
  }
  return 64;
}
