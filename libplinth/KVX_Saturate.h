#pragma once
// Sums of sizes and counts that stop at the top of their type instead of
// wrapping into a small number: a file system may hold files whose sizes
// add up past 2^64 (sparse files of 2^63 - 1 bytes on a tmpfs), and a
// total that reads "1000 Bytes" for them is a plain wrong answer. A sum
// that stopped stays at the top; whoever keeps it notes that it did.
#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

// a + b, or the largest value of T when that does not fit.
template <typename T>
constexpr T KVX_SatAdd(T a, T b) {
  static_assert(std::is_unsigned<T>::value, "sizes and counts are unsigned");
  T sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<T>::max() : sum;
}

// *sum += add, stopping at the top; 1 when the sum is at the top after an
// addition that did not fit (it saturated now), else 0.
template <typename T, typename U>
inline int KVX_SatAddTo(T* sum, U add) {
  static_assert(std::is_unsigned<T>::value && std::is_unsigned<U>::value, "sizes and counts are unsigned");
  T result = 0;
  if (__builtin_add_overflow(*sum, add, &result)) {
    *sum = std::numeric_limits<T>::max();
    return 1;
  }
  *sum = result;
  return 0;
}

// The same on a shared total; 1 when it saturated now.
template <typename T, typename U>
inline int KVX_SatAddTo(std::atomic<T>* sum, U add) {
  static_assert(std::is_unsigned<T>::value && std::is_unsigned<U>::value, "sizes and counts are unsigned");
  T old = sum->load(std::memory_order_relaxed);
  for (;;) {
    T result = 0;
    const int over = __builtin_add_overflow(old, add, &result);
    if (over) result = std::numeric_limits<T>::max();
    if (sum->compare_exchange_weak(old, result, std::memory_order_relaxed)) return over;
  }
}

// One file of size bytes counted in a record that keeps a count of files
// and a total of space (an owner, a group): both stop at their top; 1 when
// one of them did now.
template <typename Record>
inline int KVX_SatAddFile(Record* record, uint64_t size) {
  auto files = record->GetTotalFiles();
  auto space = record->GetTotalSpace();
  const int stopped = KVX_SatAddTo(&files, 1u) | KVX_SatAddTo(&space, size);
  record->SetTotalFiles(files);
  record->SetTotalSpace(space);
  return stopped;
}

// Bits of the totals of a report that stopped at the top of their type.
constexpr unsigned KVX_SAT_SPACE = 1u << 0;   // a folder's or the report's total space
constexpr unsigned KVX_SAT_OWNERS = 1u << 1;  // an owner's space
constexpr unsigned KVX_SAT_GROUPS = 1u << 2;  // a group's space

// The results field in which a report says, once, which of its totals
// stopped (every build keeps, shows and writes a report's results).
constexpr const char KVX_SAT_FIELD[] = "Saturated Totals";

// What a report says of them: "Total Space, Owner Space held at
// 18446744073709551615 bytes, the most they can count; the true sums are
// larger" ("" for no bits).
inline std::string KVX_DescribeSaturated(unsigned bits) {
  static const struct {
    unsigned bit;
    const char* name;
  } kNames[] = {{KVX_SAT_SPACE, "Total Space"}, {KVX_SAT_OWNERS, "Owner Space"}, {KVX_SAT_GROUPS, "Group Space"}};
  std::string names;
  unsigned count = 0;
  for (const auto& entry : kNames) {
    if (!(bits & entry.bit)) continue;
    names += (names.empty() ? "" : ", ") + std::string(entry.name);
    ++count;
  }
  if (names.empty()) return names;
  return names + " held at " + std::to_string(std::numeric_limits<uint64_t>::max()) + " bytes, the most " +
         (count > 1 ? "they" : "it") + " can count; the true " + (count > 1 ? "sums are" : "sum is") + " larger";
}

// A size for a signed 64-bit column or cell (a database's BIGINT, a
// workbook's number), stopped at its top instead of turning negative.
constexpr int64_t KVX_SatInt64(uint64_t value) {
  return value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                            : static_cast<int64_t>(value);
}
