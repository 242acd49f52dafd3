#pragma once
// The web interface in process for page tests: a control object on a private
// data root (no task manager running, so no periodic job ever starts), the
// web server object over it, requests handed to HandleRequest and the
// answers read as the socket would send them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/web_in_process.h"
#include "libqvcore/server/server_fixture.h"

namespace web_page_bench {

constexpr const char* kAdminPassword = "Admin web 9";

using Answer = QvWebReply;
using Visitor = QvWebSession;

class WebPageBench : public QvWebServer {
 public:
  WebPageBench() : QvWebServer(kAdminPassword, kControlOnly) {}

  // The form at url fetched for its token, then posted with the fields.
  Answer PostForm(const std::string& url, const Visitor& visitor,
                  std::vector<std::pair<std::string, std::string>> fields) {
    fields.insert(fields.begin(), {"token", QvWebToken(Get(url, visitor).body)});
    return Post(url, visitor, QvFormBody(fields));
  }
};

}  // namespace web_page_bench
