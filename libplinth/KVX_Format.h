#pragma once
// Display texts of sizes, counts, percentages and durations. Locale-free; each
// writes into buf (cut to size, always terminated) and returns buf, or "" when
// buf is null or size is 0.
#include <cstddef>
#include <cstdint>

// "0 Bytes", "1 Byte", "1023 Bytes", then two decimals by 1024: "1.50 KB" .. "EB".
const char* KVX_FormatSize(uint64_t bytes, char* buf, size_t size);
// Digits grouped by "," followed by suffix: (1234567, " Files") -> "1,234,567 Files".
const char* KVX_FormatCount(uint64_t value, const char* suffix, char* buf, size_t size);
// "1 File", "2 Files", "1,000 Files".
const char* KVX_FormatFileCount(uint64_t count, char* buf, size_t size);
// Two decimals, a space and "%": "12.34 %".
const char* KVX_FormatPercent(double percent, char* buf, size_t size);
// Milliseconds as "HH:MM:SS"; hours go past 24 ("100:00:00").
const char* KVX_FormatTime(uint64_t milliseconds, char* buf, size_t size);
