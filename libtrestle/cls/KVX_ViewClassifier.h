#pragma once
// What a view polls while a classifying thread runs: its process status
// (10 idle, 11 running, 1 completed, 0 failed) and its progress (0 to 100).
// Pollers read both without a lock, so implementations keep them atomic.
#include <cstdint>

class KVX_ViewClassifier {
 public:
  KVX_ViewClassifier() = default;
  virtual ~KVX_ViewClassifier();
  KVX_ViewClassifier(const KVX_ViewClassifier&) = default;
  KVX_ViewClassifier& operator=(const KVX_ViewClassifier&) = default;

  virtual uint32_t GetProcessStatus() = 0;
  virtual uint32_t GetProgress() = 0;
  virtual void Destroy() { delete this; }
};
