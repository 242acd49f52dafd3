// The feature stacks opened at their first use: a library that cannot be
// loaded fails its feature with that feature's own error and leaves the
// others working; a library lacking a symbol of the table counts as missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/pam_fixture.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_DlCairo.h"
#include "libplinth/KVX_DlCurl.h"
#include "libplinth/KVX_DlLibrary.h"
#include "libplinth/KVX_DlOdbc.h"
#include "libplinth/KVX_DlPam.h"
#include "libplinth/KVX_DlSmb.h"
#include "libplinth/KVX_DlXlsx.h"
#include "libplinth/KVX_LogonUser.h"
#include "libplinth/mail/KVX_SmtpClient.h"
#include "libplinth/net/KVX_NetEnum.h"
#include "libplinth/pdf/KVX_PdfDocument.h"
#include "libplinth/sql/KVX_SqlInterface.h"

namespace {

// Gives every stack its own sonames back, whatever a case left.
class DlLibraryTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const char* stack : {"smbclient", "odbc", "cairo", "xlsxwriter", "curl", "pam"})
      KVX_DlSetSonamesForTest(stack, {});
  }
};

struct Outcome {
  int ok = 0;
  uint32_t code = 0;
  std::string text;
};

// Each feature's first step, as its callers make it.
Outcome MakePdf() {
  KVX_PdfDocument document;
  Outcome out;
  out.ok = document.Init(0, "Title", "Author", "Subject", nullptr, nullptr);
  return out;
}

Outcome MakeWorkbook() {
  char dir[] = "/tmp/qvdl-XXXXXX";
  Outcome out;
  if (mkdtemp(dir) == nullptr) return out;
  const std::string path = std::string(dir) + "/book.xlsx";
  lxw_workbook* workbook = KVX_XlsxNew(path.c_str());
  out.ok = workbook != nullptr ? 1 : 0;
  if (workbook != nullptr) KVX_Xlsx().lxw_workbook_free(workbook);
  rmdir(dir);
  return out;
}

Outcome ConnectOdbc() {
  KVX_SqlInterface sql;
  Outcome out;
  char text[512] = "";
  // No such data source: with the library the driver manager says so.
  out.ok = sql.Connect("QvNoSuchSource", "user", "password", text, sizeof(text));
  out.text = text;
  return out;
}

Outcome ConnectSmtp() {
  KVX_SmtpClient client;
  client.SetTimeout(5);
  Outcome out;
  // Port 1 on the loopback: with the library the connection is refused.
  out.ok = client.Connect("127.0.0.1", 1, "", "", 0, 0, KVX_SMTP_TLS_IF_AVAILABLE, &out.code);
  out.text = client.GetErrorText();
  return out;
}

Outcome ListShares() {
  KVX_ConfigObj shares("ShareList");
  Outcome out;
  out.ok = KVX_EnumNetworkDrives("127.0.0.1:1", 0, &shares, &out.code);
  return out;
}

Outcome LogOn() {
  // A configuration that turns the password down: with the library, PAM
  // says so.
  QvTestPam pam("ann", "right");
  Outcome out;
  out.ok = KVX_LogonUser("ann", "wrong", 0, &out.code);
  return out;
}

struct Stack {
  const char* stack;
  std::function<int()> load;
  std::function<Outcome()> use;
  // What the feature says without its library ("" when it says nothing
  // more than its failure).
  uint32_t code;
  const char* text;
};

std::vector<Stack> Stacks() {
  return {
      {"cairo", [] { return KVX_LoadCairo() != nullptr ? 1 : 0; }, MakePdf, 0, ""},
      {"xlsxwriter", [] { return KVX_LoadXlsx() != nullptr ? 1 : 0; }, MakeWorkbook, 0, ""},
      {"odbc", [] { return KVX_LoadOdbc() != nullptr ? 1 : 0; }, ConnectOdbc, 0,
       "KVX_SqlInterface::Connect: ODBC library cannot be loaded: "},
      {"curl", [] { return KVX_LoadCurl() != nullptr ? 1 : 0; }, ConnectSmtp, ELIBACC,
       "SMTP library cannot be loaded: "},
      {"smbclient", [] { return KVX_LoadSmb() != nullptr ? 1 : 0; }, ListShares, ELIBACC, ""},
      {"pam", [] { return KVX_LoadPam() != nullptr ? 1 : 0; }, LogOn, ELIBACC, ""},
  };
}

TEST_F(DlLibraryTest, MissingLibraryFailsItsFeatureCleanly) {
  for (const Stack& s : Stacks()) {
    SCOPED_TRACE(s.stack);
    KVX_DlSetSonamesForTest(s.stack, {"libqv-no-such-library.so.9"});
    const Outcome missing = s.use();
    EXPECT_EQ(missing.ok, 0);
    if (s.code != 0) {
      EXPECT_EQ(missing.code, s.code);
    }
    if (s.text[0] != 0) {
      EXPECT_EQ(missing.text.rfind(s.text, 0), 0u) << missing.text;
      EXPECT_NE(missing.text.find("libqv-no-such-library.so.9"), std::string::npos) << missing.text;
    }
    EXPECT_EQ(s.load(), 0);

    // The other stacks are untouched.
    for (const Stack& other : Stacks()) {
      if (std::string(other.stack) != s.stack) {
        EXPECT_EQ(other.load(), 1) << other.stack;
      }
    }

    // Given back its library, the feature gets past the load: it fails, if
    // at all, for its own reasons.
    KVX_DlSetSonamesForTest(s.stack, {});
    EXPECT_EQ(s.load(), 1);
    const Outcome present = s.use();
    EXPECT_NE(present.code, static_cast<uint32_t>(ELIBACC));
    EXPECT_EQ(present.text.find("cannot be loaded"), std::string::npos) << present.text;
  }
}

TEST_F(DlLibraryTest, LoaderTriesEachNameAndNeedsEverySymbol) {
  struct Case {
    const char* what;
    std::vector<std::string> sonames;
    int loads;
    const char* reason;  // part of the loader's reason when it does not
  } cases[] = {
      {"first name missing, second there", {"libqv-no-such-library.so.9", "libcurl.so.4"}, 1, ""},
      {"every name missing",
       {"libqv-no-such-library.so.9", "libqv-no-such-library.so.8"},
       0,
       "libqv-no-such-library.so.8"},
      // A library that loads but is not the SMTP library.
      {"a library without the symbols", {"libz.so.1"}, 0, "libz.so.1 has no curl_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KVX_DlSetSonamesForTest("curl", c.sonames);
    std::string why;
    EXPECT_EQ(KVX_LoadCurl(&why) != nullptr ? 1 : 0, c.loads);
    if (!c.loads) {
      EXPECT_EQ(why.rfind("SMTP library cannot be loaded: ", 0), 0u) << why;
      EXPECT_NE(why.find(c.reason), std::string::npos) << why;
      KVX_SmtpClient client;
      uint32_t code = 0;
      EXPECT_EQ(client.Connect("127.0.0.1", 1, "", "", 0, 0, KVX_SMTP_TLS_IF_AVAILABLE, &code), 0);
      EXPECT_EQ(code, static_cast<uint32_t>(ELIBACC));
    }
  }
}

TEST_F(DlLibraryTest, FirstUsesFromManyThreadsShareOneTable) {
  // A fresh load for every stack, raced by several threads.
  KVX_DlSetSonamesForTest("cairo", {});
  constexpr int kThreads = 8;
  std::vector<const void*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back([&seen, i] { seen[i] = KVX_LoadCairo(); });
  for (std::thread& t : threads) t.join();
  for (const void* table : seen) {
    EXPECT_NE(table, nullptr);
    EXPECT_EQ(table, seen[0]);
  }
}

}  // namespace
