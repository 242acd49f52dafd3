#pragma once
// A report that exercises every part of the report file: owners and groups,
// the inputs "/" and "/srv/data", odd name bytes, a 255-byte name, a path
// over 4096 bytes, dates before 1970 and far ahead, action results, results
// and a process log; plus a field-by-field comparison of two reports.
#include <cstdint>
#include <string>

class KVX_SizeReport;
class KVX_SizeTree;

// Fills an empty report; extraFiles adds that many seeded random files.
void QvFillReport(KVX_SizeReport* report, uint32_t extraFiles = 0, uint32_t seed = 1);

// "" when equal, else the first difference found. withTree 0 skips the tree.
std::string QvCompareReports(KVX_SizeReport* a, KVX_SizeReport* b, int withTree = 1);
std::string QvCompareTrees(const KVX_SizeTree* a, const KVX_SizeTree* b);

// A report file's index record (its header's copy of the report's record)
// saying the report holds files files and dirs directories; "" when index
// is no such record.
std::string QvIndexWithTotals(const std::string& index, uint32_t files, uint32_t dirs);

// Whole file as bytes; "" when it cannot be read.
std::string QvReadFile(const std::string& path);
void QvWriteFile(const std::string& path, const std::string& bytes);
