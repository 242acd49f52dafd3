#pragma once
// Trees for the task manager's tests to analyse.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "common/make_tree.h"
#include "server_fixture.h"

// A tree whose scan at the slow perf mode takes seconds: long enough to
// pause, queue behind or stop it. Made once, shared read-only.
inline const std::string& SlowTree() {
  struct Tree {
    std::string path;
    Tree() {
      char pattern[] = "/tmp/qvslow-XXXXXX";
      if (mkdtemp(pattern) != nullptr) {
        path = std::string(pattern) + "/tree";
        if (!QvMakeTree(path, 100, 200)) path.clear();
      }
    }
    ~Tree() {
      std::error_code ignored;
      if (!path.empty()) std::filesystem::remove_all(std::filesystem::path(path).parent_path(), ignored);
    }
  };
  static Tree tree;
  return tree.path;
}

// A small tree in the bench's folder name.
inline std::string SmallTree(TaskBench& bench, const std::string& name) {
  const std::string root = bench.Dir(name);
  EXPECT_TRUE(QvMakeTree(root, 2, 3));
  return root;
}
