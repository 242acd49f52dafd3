// Rows appended to a table the user names: name check, the key each kind of
// database gets, bound values read back as written, and appending.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/profile_fixture.h"
#include "common/store_fixture.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/sql/KVX_SqlInterface.h"
#include "libplinth/sql/KVX_SqlStatement.h"
#include "libtrestle/sql/KVX_SqlTableExport.h"

namespace {

// Runs KVX_SqlTableExport against real database backends and reads the stored rows back with
// separate KVX_SqlStatement queries. The fixture connects to one backend per test and clears two
// tables, x and exp_rows, before and after. An export goes Open, then setters and AddRow for each
// row, then Finish to commit; going out of scope without Finish drops the work. The setters
// address columns by their zero-based position in this list, so its order must match the indexes
// used in AddRow and NullsStoreAsNull.
const std::vector<KVX_SqlColumn> kColumns = {{"type", KVX_SQL_COL_TEXT, 16},
                                             {"mdt", KVX_SQL_COL_DATETIME, 0},
                                             {"files", KVX_SQL_COL_INT, 0},
                                             {"space", KVX_SQL_COL_BIGINT, 0},
                                             {"spercent", KVX_SQL_COL_FLOAT, 0},
                                             {"name", KVX_SQL_COL_TEXT, 4096}};

// The length limit is exact: 128 letters pass and 129 fail. The last case holds UTF-8 bytes
// outside ASCII, so letters of other alphabets are refused too.
TEST(SqlTableExportName, AcceptsOnlyPlainIdentifiers) {
  struct {
    std::string name;
    int valid;
  } cases[] = {{"t", 1},          {"_a1", 1},      {std::string(128, 'a'), 1}, {std::string(129, 'a'), 0},
               {"", 0},           {"1abc", 0},     {"t; DROP TABLE x", 0},     {"a-b", 0},
               {"a b", 0},        {"t\"x", 0},     {"\xc3\xa9t\xc3\xa9", 0}};
  for (const auto& c : cases) EXPECT_EQ(KVX_SqlTableExport::IsValidTableName(c.name.c_str()), c.valid) << c.name;
}

class SqlTableExport : public ::testing::TestWithParam<QvSqlBackend::Kind> {
 protected:
  void SetUp() override {
    std::string reason = QvSqlBackend::SkipReason(GetParam());
    // Skipping returns from SetUp here, before backend is created, but TearDown still runs; that
    // is why it tests backend for null.
    if (!reason.empty()) GTEST_SKIP() << reason;
    backend = std::make_unique<QvSqlBackend>(GetParam(), home.Path());
    char error[4096] = {};
    ASSERT_TRUE(db.Connect(backend->Dsn().c_str(), backend->User(), backend->Password(), error, sizeof(error)))
        << error;
    // Removes what an interrupted run may have left. A DROP of a missing table fails, so the
    // results are ignored and ClearError keeps that failure out of later GetErrorText output.
    for (const char* table : {"x", "exp_rows"}) db.ExecuteSql((std::string("DROP TABLE ") + table).c_str());
    db.ClearError();
  }
  void TearDown() override {
    if (backend == nullptr) return;
    for (const char* table : {"x", "exp_rows"}) db.ExecuteSql((std::string("DROP TABLE ") + table).c_str());
  }

  static int AddRow(KVX_SqlTableExport* out, const std::string& name) {
    out->SetText(0, "FILE");
    out->SetDateTime(1, KVX_UnixToAbsTime(1700000000, 0));
    out->SetInt(2, 3);
    // Above the 32-bit range, so a BIGINT value cut to 32 bits anywhere on the way would show in
    // the read-back.
    out->SetInt(3, 5000000000LL);
    out->SetDouble(4, 12.5);
    out->SetText(5, name.c_str());
    return out->AddRow();
  }

  // Returns 0 as soon as Open or a row fails; out is then destroyed without Finish, so nothing is
  // committed.
  int Export(const std::vector<std::string>& names) {
    KVX_SqlTableExport out(&db);
    if (!out.Open("exp_rows", kColumns)) return 0;
    for (const std::string& name : names)
      if (!AddRow(&out, name)) return 0;
    // The count covers this export's rows only: appending one name to a table that holds two gives
    // 1, not 3.
    EXPECT_EQ(out.GetRowCount(), names.size());
    return out.Finish();
  }

  // Members are destroyed in reverse order, so db goes before the backend and the home directory
  // it was opened on. Keep db last.
  QvTempHome home;
  std::unique_ptr<QvSqlBackend> backend;
  KVX_SqlInterface db;
};

TEST_P(SqlTableExport, RefusedNameRunsNothing) {
  // Table x is the one the refused name would drop, so its survival shows that no part of the name
  // was run.
  ASSERT_TRUE(db.ExecuteSql("CREATE TABLE x ( a INT )")) << db.GetErrorText();
  KVX_SqlTableExport out(&db);
  EXPECT_FALSE(out.Open("t; DROP TABLE x", kColumns));
  EXPECT_EQ(out.GetFailure(), KVX_SqlTableExport::kBadName);
  int exists = 0;
  ASSERT_TRUE(db.IsTableExists("x", &exists));
  EXPECT_EQ(exists, 1);
}

// An export that is not committed (a canceled one) leaves no table of its
// own behind; a table that was there stays as it was.
TEST_P(SqlTableExport, AnExportNotCommittedLeavesNoTableItMade) {
  {
    // The inner scope destroys the export before the check below; no Finish was called.
    KVX_SqlTableExport out(&db);
    ASSERT_TRUE(out.Open("exp_rows", kColumns)) << db.GetErrorText();
    ASSERT_TRUE(AddRow(&out, "dropped")) << db.GetErrorText();
  }
  // Starts at the opposite of the expected value, so a call that leaves it unset fails the test.
  int exists = 1;
  ASSERT_TRUE(db.IsTableExists("exp_rows", &exists));
  EXPECT_EQ(exists, 0);
  ASSERT_TRUE(Export({"kept"}));
  {
    // This time the table already exists with one committed row. The count must stay 1: 2 would
    // mean the row was kept, and a failing query that the table was dropped.
    KVX_SqlTableExport out(&db);
    ASSERT_TRUE(out.Open("exp_rows", kColumns)) << db.GetErrorText();
    ASSERT_TRUE(AddRow(&out, "rolled back")) << db.GetErrorText();
  }
  KVX_SqlStatement count(&db);
  ASSERT_TRUE(count.ExecuteDirect("SELECT COUNT(*) FROM exp_rows"));
  int64_t rows = 0;
  ASSERT_TRUE(count.Fetch());
  // Result columns count from 1, unlike the export's setters, which count from 0.
  count.GetInt64(1, &rows);
  EXPECT_EQ(rows, 1);
}

// Each database keeps its own key; one it does not know gets ids counted on
// from the highest stored one. Values come back as bound, quotes included,
// and a second export appends.
TEST_P(SqlTableExport, RowsReadBackAndAppend) {
  // The empty string keeps the name the connection reported; the other takes the path for an
  // unknown database. Both must give ids 1, 2 and 3 over two exports.
  for (const char* dbms : {"", "SomeOtherDb"}) {
    SCOPED_TRACE(dbms);
    if (dbms[0] != 0) db.SetDbmsName(dbms);
    // Holds both kinds of quote and a statement, which would break the SQL if the text were pasted
    // in instead of bound.
    const std::string quoted = "/data/O'Brien's \"files\"; DROP TABLE x;--/a.txt";
    ASSERT_TRUE(Export({quoted, "/data/b"})) << db.GetErrorText();
    ASSERT_TRUE(Export({"/data/c"})) << db.GetErrorText();

    KVX_SqlStatement query(&db);
    ASSERT_TRUE(query.ExecuteDirect("SELECT id, type, mdt, files, space, spercent, name FROM exp_rows ORDER BY id"))
        << db.GetErrorText();
    std::vector<std::string> names;
    int64_t expectId = 1;
    while (query.Fetch()) {
      int64_t id = 0, files = 0, space = 0;
      char type[32], mdt[64], percent[32], name[4096];
      query.GetInt64(1, &id);
      query.GetText(2, type, sizeof(type));
      query.GetText(3, mdt, sizeof(mdt));
      query.GetInt64(4, &files);
      query.GetInt64(5, &space);
      query.GetText(6, percent, sizeof(percent));
      query.GetText(7, name, sizeof(name));
      EXPECT_EQ(id, expectId++);
      EXPECT_STREQ(type, "FILE");
      char want[64];
      // Compares only the first 19 characters, the date and time down to seconds, so any fraction
      // after them does not matter.
      EXPECT_EQ(std::string(mdt).substr(0, 19), KVX_FormatAbsTime(KVX_UnixToAbsTime(1700000000, 0), want, 64));
      EXPECT_EQ(files, 3);
      EXPECT_EQ(space, 5000000000LL);
      EXPECT_DOUBLE_EQ(atof(percent), 12.5);
      names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{quoted, "/data/b", "/data/c"}));
    // The next pass must create the table anew, or its ids would not start at 1.
    ASSERT_TRUE(db.ExecuteSql("DROP TABLE exp_rows"));
  }
}

// A NULL goes in typed as its column, between rows with values, and the
// next row's values are its own again.
TEST_P(SqlTableExport, NullsStoreAsNull) {
  KVX_SqlTableExport out(&db);
  ASSERT_TRUE(out.Open("exp_rows", kColumns)) << db.GetErrorText();
  for (uint32_t column = 0; column < kColumns.size(); column++) ASSERT_TRUE(out.SetNull(column));
  ASSERT_TRUE(out.AddRow()) << db.GetErrorText();
  out.SetText(0, "FILE");
  out.SetDateTime(1, KVX_UnixToAbsTime(1700000000, 0));
  out.SetInt(2, 3);
  out.SetInt(3, 4);
  out.SetDouble(4, 1.5);
  out.SetText(5, "/data/a");
  ASSERT_TRUE(out.AddRow()) << db.GetErrorText();
  // Index 6 is one past the last column and must be refused.
  EXPECT_FALSE(out.SetNull(static_cast<uint32_t>(kColumns.size())));
  ASSERT_TRUE(out.Finish()) << db.GetErrorText();

  KVX_SqlStatement query(&db);
  // CASE turns NULL into plain numbers that GetInt64 can tell apart: the first row reads as (1,
  // -1), the second as (0, 3).
  ASSERT_TRUE(query.ExecuteDirect(
      "SELECT CASE WHEN type IS NULL AND mdt IS NULL AND files IS NULL AND space IS NULL AND spercent IS NULL "
      "AND name IS NULL THEN 1 ELSE 0 END, CASE WHEN files IS NULL THEN -1 ELSE files END FROM exp_rows ORDER BY id"))
      << db.GetErrorText();
  std::vector<std::pair<int64_t, int64_t>> rows;
  while (query.Fetch()) {
    int64_t allNull = 0, files = 0;
    query.GetInt64(1, &allNull);
    query.GetInt64(2, &files);
    rows.emplace_back(allNull, files);
  }
  EXPECT_EQ(rows, (std::vector<std::pair<int64_t, int64_t>>{{1, -1}, {0, 3}}));
}

INSTANTIATE_TEST_SUITE_P(Backends, SqlTableExport, ::testing::Values(QvSqlBackend::kSqlite, QvSqlBackend::kPostgres),
                         [](const ::testing::TestParamInfo<QvSqlBackend::Kind>& info) {
                           return std::string(QvSqlBackend::Name(info.param));
                         });

}  // namespace
