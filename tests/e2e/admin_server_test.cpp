// The shared starting point of the server tests: a console server whose
// administrator logs in with the password given at start, and nobody else.
#include <gtest/gtest.h>

#include "admin_server.h"

TEST(AdminServer, AdministratorLogsInAndAWrongPasswordDoesNot) {
  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto client = server.Login();
  ASSERT_NE(client, nullptr) << server.Process().Output();
  EXPECT_EQ(server.Login(kQvAdminUser, "not the password"), nullptr);
}
