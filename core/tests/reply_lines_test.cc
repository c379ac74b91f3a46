// id_of: which request a reply line answers, as Core matches replies to requests.
#include "reply_lines.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tamrix::testing {
namespace {

TEST(ReplyLines, IdOfNamesTheRequestOfANumericIdOnly) {
  const struct {
    const char* name;
    std::string line;
    std::optional<int> id;
  } cases[] = {
      {"result", R"({"id":12,"jsonrpc":"2.0","result":{"id":3}})", 12},
      {"error", R"({"error":{"code":-32000,"message":"x"},"id":7,"jsonrpc":"2.0"})", 7},
      // An object inside the error that ends before a member "id" of its own.
      {"error with data",
       R"({"error":{"code":1,"data":{"a":{},"id":4},"message":"x"},"id":9,"jsonrpc":"2.0"})", 9},
      {"undecodable line's reply",
       R"({"error":{"code":-32700,"message":"x"},"id":null,"jsonrpc":"2.0"})", std::nullopt},
      {"string id", R"({"id":"a","jsonrpc":"2.0","result":1})", std::nullopt},
      {"no reply", "tamrix-core: starting", std::nullopt},
      {"too large", R"({"id":99999999999,"jsonrpc":"2.0","result":1})", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(id_of(c.line), c.id) << c.name;
  }
}

}  // namespace
}  // namespace tamrix::testing
