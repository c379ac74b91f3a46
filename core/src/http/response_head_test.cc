// Tests of ResponseHead: a response's status and fields from the raw header lines.
#include "http/response_head.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamrix::http {
namespace {

// Flattens the fields to "name=value" in arrival order, so that one comparison checks names,
// values, order and number together.
std::vector<std::string> fields(const ResponseHead& head) {
  std::vector<std::string> result;
  for (const auto& header : head.headers()) result.push_back(header.name + "=" + header.value);
  return result;
}

// Lines go in one per call with their endings kept, as add_line expects them from libcurl.
ResponseHead feed(const std::vector<std::string>& lines) {
  ResponseHead head;
  for (const auto& line : lines) head.add_line(line);
  return head;
}

// Blanks around a value are trimmed, so "  a=1 " becomes "a=1", while names keep their case. A
// field with nothing after the colon is kept with an empty value.
TEST(ResponseHead, KeepsStatusAndFieldsAsSent) {
  const auto head = feed({"HTTP/1.1 302 Found\r\n", "Location: /next\r\n", "Set-Cookie:  a=1 \r\n",
                          "X-Empty:\r\n", "x-lower: v\r\n", "\r\n"});
  EXPECT_TRUE(head.complete());
  EXPECT_EQ(head.status(), 302);
  EXPECT_EQ(fields(head), (std::vector<std::string>{"Location=/next", "Set-Cookie=a=1",
                                                    "X-Empty=", "x-lower=v"}));
}

TEST(ResponseHead, IsIncompleteUntilTheBlankLine) {
  const auto head = feed({"HTTP/1.1 200 OK\r\n", "Content-Length: 5\r\n"});
  EXPECT_FALSE(head.complete());
  EXPECT_EQ(head.status(), 200);
}

// Each status line clears the fields gathered so far, which is how Link from the 103 disappears.
// The blank lines after 100 and 103 do not complete the head, because both statuses are below 200.
TEST(ResponseHead, DropsInterimResponses) {
  const auto head = feed({"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 103 Early Hints\r\n",
                          "Link: </style.css>\r\n", "\r\n", "HTTP/1.1 201 Created\r\n",
                          "Location: /new\r\n", "\r\n"});
  EXPECT_TRUE(head.complete());
  EXPECT_EQ(head.status(), 201);
  EXPECT_EQ(fields(head), (std::vector<std::string>{"Location=/new"}));
}

TEST(ResponseHead, AnInterimResponseAloneIsNotAResponse) {
  const auto head = feed({"HTTP/1.1 100 Continue\r\n", "\r\n"});
  EXPECT_FALSE(head.complete());
}

// The first blank line completes the head at status 200, and add_line then returns before looking
// at Checksum.
TEST(ResponseHead, IgnoresTrailersAfterTheHead) {
  const auto head = feed({"HTTP/1.1 200 OK\r\n", "Transfer-Encoding: chunked\r\n", "\r\n",
                          "Checksum: abc\r\n", "\r\n"});
  EXPECT_EQ(fields(head), (std::vector<std::string>{"Transfer-Encoding=chunked"}));
}

// Each continuation is trimmed and joined with one space, whatever its indentation: "first", then
// "first second", then "first second third".
TEST(ResponseHead, JoinsFoldedLinesToTheFieldBefore) {
  const auto head =
      feed({"HTTP/1.1 200 OK\r\n", "X-Long: first\r\n", "\t second\r\n", "  third\r\n", "\r\n"});
  EXPECT_EQ(fields(head), (std::vector<std::string>{"X-Long=first second third"}));
}

// The code is the three characters after the first space, so neither a reason phrase nor a minor
// version is needed. The 204 line also covers an ending of "\n" without "\r".
TEST(ResponseHead, ReadsTheStatusOfEachHttpVersion) {
  const struct {
    std::string line;
    long status;
  } cases[] = {
      {"HTTP/1.0 404 Not Found\r\n", 404},
      {"HTTP/1.1 500\r\n", 500},
      {"HTTP/1.1 204 No Content\n", 204},
      {"HTTP/2 200\r\n", 200},
  };
  for (const auto& c : cases) {
    const auto head = feed({c.line, "\r\n"});
    EXPECT_EQ(head.status(), c.status) << c.line;
    EXPECT_TRUE(head.complete()) << c.line;
  }
}

}  // namespace
}  // namespace tamrix::http
