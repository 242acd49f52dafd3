// The update check's thread object ends at once with nothing to do; the
// update record's package names and copies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "libplinth/KVX_Types.h"
#include "libtrestle/KVP_Update.h"
#include "libtrestle/KVP_UpdateManager.h"
#include "libtrestle/KVX_FtpClient.h"

// Checks the update manager's thread life cycle, the update record's names and copying, and the
// FTP client's settings. A check is started with CheckUpdates, signals its ready event and ends
// with status 1, progress 100 and operation code 0. The tests set a nonzero code first, so the
// zero afterwards shows that the check reset it.
TEST(UpdateManager, CheckEndsCompletedWithNothingToDo) {
  KVP_UpdateManager manager(nullptr, nullptr, nullptr);
  EXPECT_EQ(KVP_UpdateManager::IsEnabled(), 0);
  manager.GetUpdate()->SetOpCode(4);
  ASSERT_EQ(manager.CheckUpdates(), 1);
  ASSERT_EQ(manager.GetReadyEvent()->Wait(KVX_INFINITE), KVX_WAIT_OK);
  ASSERT_EQ(manager.Wait(KVX_INFINITE), 1u);
  EXPECT_EQ(manager.GetProcessStatus(), 1u);
  EXPECT_EQ(manager.GetProgress(), 100u);
  EXPECT_EQ(manager.GetUpdate()->GetOpCode(), 0u);
  char status[260];
  manager.GetStatusString(status, sizeof status);
  EXPECT_NE(std::string(status).find("package manager"), std::string::npos);
  // A second check runs on a fresh thread.
  manager.GetUpdate()->SetOpCode(3);
  ASSERT_EQ(manager.CheckUpdates(), 1);
  // No Wait follows, so the status and code read next must already be final when StopAll returns.
  ASSERT_EQ(manager.StopAll(), 1);
  EXPECT_EQ(manager.GetProcessStatus(), 1u);
  EXPECT_EQ(manager.GetUpdate()->GetOpCode(), 0u);
}

// Types other than 0 and 1 give "INV", up to the largest 32-bit value.
TEST(UpdateRecord, PackageTypeNames) {
  const struct {
    unsigned long type;
    const char* name;
  } cases[] = {{0, "Update"}, {1, "Setup"}, {2, "INV"}, {0xFFFFFFFF, "INV"}};
  KVP_Update update;
  for (const auto& c : cases) {
    update.SetPackageType(c.type);
    EXPECT_STREQ(update.GetPackageTypeName(), c.name) << c.type;
  }
}

TEST(UpdateRecord, CopiesTextsByValueAndCutsLongOnes) {
  KVP_Update update;
  update.SetProductName("Quorvella");
  update.SetVersion("2.1.0");
  update.SetFtpPassword("secret");
  // Two to the 40th does not fit 32 bits, so a narrowed size would come back as 0.
  update.SetFileSize(1ull << 40);
  update.SetPortNumber(2121);
  const std::string longName(5000, 'r');
  update.SetRemoteFileName(longName.c_str());
  // 5000 characters are cut to 4095, which with the terminator fill 4096 bytes.
  EXPECT_EQ(strlen(update.GetRemoteFileName()), 4095u);

  KVP_Update copy(update);
  // Changed after the copy was made: a copy sharing the text would now read 9.9.
  update.SetVersion("9.9");
  EXPECT_STREQ(copy.GetVersion(), "2.1.0");
  EXPECT_STREQ(copy.GetProductName(), "Quorvella");
  EXPECT_STREQ(copy.GetFtpPassword(), "secret");
  EXPECT_EQ(copy.GetFileSize(), 1ull << 40);
  EXPECT_EQ(copy.GetPortNumber(), 2121);
}

// The three values differ, so settings swapped or lost in the copy would show.
TEST(FtpClient, TransferSettings) {
  KVX_FtpClient client;
  client.SetConnectTimeout(1500);
  client.SetReplyTimeout(2500);
  client.SetFtpBlockSize(8192);
  KVX_FtpClient copy(client);
  EXPECT_EQ(copy.GetConnectTimeout(), 1500u);
  EXPECT_EQ(copy.GetReplyTimeout(), 2500u);
  EXPECT_EQ(copy.GetFtpBlockSize(), 8192u);
}
