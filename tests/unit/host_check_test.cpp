/*
 * Checks which Host values are accepted, first one value at a time through is_served_host(), then
 * for whole requests through request_host_served(), and last the response that turns a request
 * away. The table pairs each value with its expected verdict and covers names, ports and malformed
 * forms.
 */
#include "server/host_check.hpp"

#include <gtest/gtest.h>

namespace quorvet::server {
namespace {

TEST(HostCheck, ServesOnlyTheLoopbackNamesWithAnyPort) {
  struct Case { std::string_view value; bool served; };
  const Case cases[] = {
      {"127.0.0.1", true},
      {"127.0.0.1:3030", true},
      {"127.0.0.1:80", true},
      {"127.0.0.1:", true},  // an empty port is allowed by the URI grammar
      {"localhost", true},
      {"LocalHost:3030", true},
      {"LOCALHOST", true},
      {"[::1]", true},
      {"[::1]:3030", true},
      {"[::1]:", true},
      // Other hosts, including the rebinding case: a foreign name that resolves to 127.0.0.1.
      {"attacker.example", false},
      {"attacker.example:3030", false},
      {"localhost.attacker.example", false},
      {"127.0.0.1.attacker.example", false},
      {"localhost.", false},
      {"127.0.0.2", false},
      {"127.0.0.1x", false},
      {"0.0.0.0", false},
      {"[::2]", false},
      {"[::ffff:127.0.0.1]", false},
      {"", false},
      // Malformed host[:port].
      {"::1", false},             // IPv6 needs its brackets
      {"[::1", false},
      {"[::1]x", false},
      {"[::1]:30a", false},
      {"localhost:3030:1", false},
      {"localhost:-1", false},
      {"localhost:+80", false},
      {"localhost 3030", false},
      {"127.0.0.1@attacker.example", false},
      {"user@localhost", false},
      {":3030", false},
  };
  // The quotes in the message keep an empty value or one with a space readable when a case fails.
  for (const auto& c : cases) EXPECT_EQ(is_served_host(c.value), c.served) << '"' << c.value << '"';
}

TEST(HostCheck, RequestWithoutHostIsServedAndEveryHostFieldCounts) {
  Request request;
  // One request grows field by field, so each verdict differs from the last by a single header.
  request.headers = {{"accept", "*/*"}};
  EXPECT_TRUE(request_host_served(request));
  request.headers.push_back({"Host", "localhost:3030"});
  EXPECT_TRUE(request_host_served(request));
  // Field names match in any case, and an acceptable first Host does not outweigh a foreign second
  // one.
  request.headers.push_back({"HOST", "attacker.example"});
  EXPECT_FALSE(request_host_served(request));
}

TEST(HostCheck, RefusalIsPlainText403) {
  const Response response = host_not_served();
  EXPECT_EQ(response.status, 403);
  // Fatal on failure, because the next line dereferences the pointer.
  ASSERT_NE(response.header("content-type"), nullptr);
  EXPECT_EQ(*response.header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(response.body, kHostNotServedText);
}

}  // namespace
}  // namespace quorvet::server
