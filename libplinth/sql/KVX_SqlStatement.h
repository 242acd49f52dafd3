#pragma once
// One prepared statement on a KVX_SqlInterface connection. Every value is
// bound as a parameter; long binary values travel in chunks both ways.
// Failures leave their diagnostics in the connection's error text.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libplinth/KVX_Types.h"

class KVX_SqlInterface;

class KVX_SqlStatement {
 public:
  explicit KVX_SqlStatement(KVX_SqlInterface* connection);
  ~KVX_SqlStatement();
  KVX_SqlStatement(const KVX_SqlStatement&) = delete;
  KVX_SqlStatement& operator=(const KVX_SqlStatement&) = delete;

  // 0 when the connection is closed or the handle cannot be made.
  int IsValid() const { return m_stmt != nullptr ? 1 : 0; }

  // Prepares sql; earlier bindings and an open cursor are dropped.
  int Prepare(const char* sql);
  // Parameters count from 1. Values are copied and live until the next Prepare.
  int BindInt64(uint16_t index, int64_t value);
  int BindText(uint16_t index, const char* text);
  int BindDouble(uint16_t index, double value);
  // SQL NULL, typed for databases that check a parameter against its column.
  enum NullType { kNullText = 0, kNullInteger, kNullReal };
  int BindNull(uint16_t index, NullType type = kNullText);
  // Sent at execution in chunks; data must stay valid until Execute returns.
  int BindBinary(uint16_t index, const void* data, uint64_t size);
  int Execute();
  // Drops the values bound so far but keeps the prepared statement, so one
  // statement runs once per row with fresh values.
  int ResetParams();
  // Prepare and Execute in one call, for statements without parameters.
  int ExecuteDirect(const char* sql);

  // 1 with the next row; 0 at the end or on failure (then IsFailed is 1).
  int Fetch();
  int IsFailed() const { return m_failed; }
  // Columns count from 1. A NULL reads as 0 or "" with *isNull 1.
  int GetInt64(uint16_t column, int64_t* value, int* isNull = nullptr);
  // Cut at a UTF-8 boundary to fit size.
  int GetText(uint16_t column, char* buffer, size_t size);
  // Whole value read in chunks; refused past limit bytes.
  int GetBinary(uint16_t column, std::string* out, uint64_t limit);
  // The value a piece at a time to sink (which returns 0 to stop, with
  // failure); more than limit bytes fail with "value longer than allowed",
  // before the rest is read when the driver tells the length.
  int GetBinaryPieces(uint16_t column, uint64_t limit, const std::function<int(const char* data, size_t size)>& sink);
  // Rows changed by the last Execute (-1 when the driver cannot tell).
  int64_t GetRowCount();
  int CloseCursor();

 private:
  int Fail(const char* what);
  void DropBindings();

  KVX_SqlInterface* m_connection;
  void* m_stmt = nullptr;
  int m_failed = 0;
  int m_cursorOpen = 0;
  struct Binding;
  std::vector<std::unique_ptr<Binding>> m_bindings;
};
