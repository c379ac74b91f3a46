// Keeps the protocol reference honest: every method that dispatch routes is described in
// docs/protocol.md and docs/tamrix-core.openrpc.json, and every replay case of the OpenRPC
// document (its examples and its error cases, under each method's "x-tamrix-replay"), and the
// transcripts of the reference, replay byte for byte against the built program.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fakes/emulation.h"
#include "fakes/fake_http_server.h"
#include "fakes/fake_vault.h"
#include "fakes/refusing_port.h"
#include "json/parser.h"
#include "json/value.h"
#include "json/writer.h"
#include "process.h"
#include "reply_lines.h"
#include "temp_dir.h"

namespace tamrix::testing {
namespace {

const std::string kCore = TAMRIX_CORE_PATH;
const std::string kDispatchSource = TAMRIX_DISPATCH_SOURCE;
const std::string kProtocolDoc = TAMRIX_PROTOCOL_DOC;
const std::string kOpenRpcDoc = TAMRIX_OPENRPC_DOC;

// The examples are written for the product's account server; during a replay the fake server's
// origin takes its place in the scripted answers and in the expected replies.
const std::string kDocumentedOrigin = "https://account.tamrix.app";

// The build target as core.hello names it; the examples show macOS on Apple silicon.
#if defined(__APPLE__) && defined(__aarch64__)
const std::map<std::string, std::string> kBuildTarget = {{"arch", "aarch64"},
                                                         {"platform", "macos"}};
#elif defined(__linux__) && defined(__x86_64__)
const std::map<std::string, std::string> kBuildTarget = {{"arch", "x86_64"}, {"platform", "linux"}};
#elif defined(__linux__) && defined(__aarch64__)
const std::map<std::string, std::string> kBuildTarget = {{"arch", "aarch64"},
                                                         {"platform", "linux"}};
#endif

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

const json::Value* member(const json::Value& object, std::string_view name) {
  return object.is_object() ? object.as_object().find(name) : nullptr;
}

std::string string_member(const json::Value& object, std::string_view name) {
  const json::Value* value = member(object, name);
  return value != nullptr && value->is_string() ? value->as_string() : std::string();
}

// The OpenRPC document, read once. A document that does not parse leaves null here, and the
// test that reads it reports the fault.
struct OpenRpcDoc {
  json::Value root;
  std::string fault;
};

const OpenRpcDoc& openrpc() {
  static const OpenRpcDoc doc = [] {
    OpenRpcDoc loaded;
    auto parsed = json::parse(read_text(kOpenRpcDoc));
    if (parsed.has_value()) {
      loaded.root = std::move(*parsed);
    } else {
      loaded.fault = kOpenRpcDoc + ": " + parsed.error().to_string();
    }
    return loaded;
  }();
  return doc;
}

const json::Array& methods() {
  static const json::Array none;
  const json::Value* list = member(openrpc().root, "methods");
  return list != nullptr && list->is_array() ? list->as_array() : none;
}

const json::Value* find_method(const std::string& name) {
  for (const json::Value& method : methods()) {
    if (string_member(method, "name") == name) return &method;
  }
  return nullptr;
}

// Resolves "#/components/..." references; anything else comes back as it is.
const json::Value& resolve(const json::Value& value) {
  const std::string ref = string_member(value, "$ref");
  if (!ref.starts_with("#/")) return value;
  const json::Value* at = &openrpc().root;
  std::string_view path = std::string_view(ref).substr(2);
  while (at != nullptr && !path.empty()) {
    const std::size_t slash = path.find('/');
    at = member(*at, path.substr(0, slash));
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  static const json::Value null;
  return at != nullptr ? *at : null;
}

// The method names that dispatch.cc routes: every string literal of the form namespace.verb.
std::vector<std::string> routed_methods() {
  const std::string source = read_text(kDispatchSource);
  static const std::regex literal(R"re("([a-z]+\.[A-Za-z]+)")re");
  std::vector<std::string> names;
  for (auto it = std::sregex_iterator(source.begin(), source.end(), literal);
       it != std::sregex_iterator(); ++it) {
    names.push_back((*it)[1].str());
  }
  return names;
}

bool has_heading_for(const std::string& doc, const std::string& method) {
  std::istringstream lines(doc);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("#") && line.find("`" + method + "`") != std::string::npos) return true;
  }
  return false;
}

TEST(ProtocolDoc, EveryRoutedMethodIsDescribedInBothDocuments) {
  ASSERT_EQ(openrpc().fault, "");
  EXPECT_EQ(string_member(openrpc().root, "openrpc"), "1.2.6");
  const std::vector<std::string> routed = routed_methods();
  ASSERT_FALSE(routed.empty()) << "no method names found in " << kDispatchSource;
  const std::string reference = read_text(kProtocolDoc);
  ASSERT_FALSE(reference.empty()) << kProtocolDoc;

  for (const std::string& name : routed) {
    SCOPED_TRACE(name);
    const json::Value* method = find_method(name);
    ASSERT_NE(method, nullptr) << "not in " << kOpenRpcDoc;
    EXPECT_NE(member(*method, "result"), nullptr);
    EXPECT_NE(member(*method, "params"), nullptr);
    const json::Value* examples = member(*method, "examples");
    EXPECT_TRUE(examples != nullptr && examples->is_array() && !examples->as_array().empty())
        << "no examples";
    EXPECT_TRUE(has_heading_for(reference, name)) << "no section in " << kProtocolDoc;
  }
  // Nor does either document describe a method that nobody routes.
  const std::set<std::string> known(routed.begin(), routed.end());
  for (const json::Value& method : methods()) {
    EXPECT_EQ(known.count(string_member(method, "name")), 1U)
        << string_member(method, "name") << " is described but not routed";
  }
}

// The replay cases of a method: its examples' pairings and its error cases, each a request line
// and the exact reply line, with the fixture it assumes.
const json::Array& replay_cases(const json::Value& method) {
  static const json::Array none;
  const json::Value* cases = member(method, "x-tamrix-replay");
  return cases != nullptr && cases->is_array() ? cases->as_array() : none;
}

// The regular expression that a declared message standing for a family of texts follows, or
// nothing for a fixed message.
std::optional<std::regex> message_pattern(const std::string& message) {
  const json::Value* patterns = member(openrpc().root, "x-tamrix-message-patterns");
  if (patterns == nullptr) return std::nullopt;
  const std::string pattern = string_member(*patterns, message);
  if (pattern.empty()) return std::nullopt;
  return std::regex(pattern);
}

// Each error a replay case answers with is among its method's declared errors (word for word,
// or as the pattern of a declared family of texts), and every declared error is spelt out in the
// reference.
TEST(ProtocolDoc, ErrorsAgreeBetweenReplayCasesDeclarationsAndReference) {
  ASSERT_EQ(openrpc().fault, "");
  const std::string reference = read_text(kProtocolDoc);
  std::size_t error_cases = 0;
  for (const json::Value& method : methods()) {
    const std::string name = string_member(method, "name");
    SCOPED_TRACE(name);
    std::set<std::pair<std::int64_t, std::string>> declared;
    std::vector<std::pair<std::int64_t, std::regex>> families;
    if (const json::Value* errors = member(method, "errors"); errors && errors->is_array()) {
      for (const json::Value& error : errors->as_array()) {
        const json::Value& e = resolve(error);
        const std::string message = string_member(e, "message");
        ASSERT_FALSE(message.empty()) << json::to_string(error);
        const json::Value* code = member(e, "code");
        ASSERT_TRUE(code != nullptr && code->is_signed());
        if (std::optional<std::regex> pattern = message_pattern(message)) {
          EXPECT_NE(reference.find("(os error "), std::string::npos)
              << "the operating system's texts are not described in " << kProtocolDoc;
          families.emplace_back(code->as_signed(), std::move(*pattern));
        } else {
          EXPECT_NE(reference.find(message), std::string::npos)
              << "\"" << message << "\" is not in " << kProtocolDoc;
          declared.emplace(code->as_signed(), message);
        }
      }
    }
    for (const json::Value& c : replay_cases(method)) {
      auto reply = json::parse(string_member(c, "reply"));
      ASSERT_TRUE(reply.has_value()) << string_member(c, "reply");
      const json::Value* error = member(*reply, "error");
      if (error == nullptr) continue;
      ++error_cases;
      const json::Value* code = member(*error, "code");
      ASSERT_TRUE(code != nullptr && code->is_signed()) << json::to_string(*error);
      const std::string message = string_member(*error, "message");
      const bool in_family = std::any_of(families.begin(), families.end(), [&](const auto& f) {
        return f.first == code->as_signed() && std::regex_match(message, f.second);
      });
      EXPECT_TRUE(in_family || declared.count({code->as_signed(), message}) == 1U)
          << string_member(c, "name") << ": " << json::to_string(*error)
          << " is not among the method's errors";
    }
  }
  EXPECT_GT(error_cases, 0U) << "no replay case answers with an error";
}

// The examples are OpenRPC pairings and nothing more (name, params, result), and each is
// replayed by exactly one case whose request carries its params and whose reply its result.
TEST(ProtocolDoc, ExamplesArePlainPairingsThatAreReplayed) {
  ASSERT_EQ(openrpc().fault, "");
  static const std::set<std::string> kPairingMembers = {"name", "params", "result"};
  static const std::set<std::string> kResultMembers = {"name", "value"};
  for (const json::Value& method : methods()) {
    const std::string name = string_member(method, "name");
    SCOPED_TRACE(name);
    const json::Value* examples = member(method, "examples");
    if (examples == nullptr || !examples->is_array()) continue;
    for (const json::Value& pairing : examples->as_array()) {
      const std::string example = string_member(pairing, "name");
      SCOPED_TRACE(example);
      ASSERT_TRUE(pairing.is_object());
      for (const auto& [key, value] : pairing.as_object()) {
        EXPECT_EQ(kPairingMembers.count(key), 1U) << "member " << key;
      }
      const json::Value* result = member(pairing, "result");
      const json::Value* params = member(pairing, "params");
      ASSERT_TRUE(result != nullptr && result->is_object() && member(*result, "value") != nullptr);
      ASSERT_TRUE(params != nullptr && params->is_array());
      for (const auto& [key, value] : result->as_object()) {
        EXPECT_EQ(kResultMembers.count(key), 1U) << "result member " << key;
      }
      json::Object by_name;
      for (const json::Value& param : params->as_array()) {
        by_name.insert_or_assign(string_member(param, "name"), *member(param, "value"));
      }
      std::size_t replayed = 0;
      for (const json::Value& c : replay_cases(method)) {
        if (string_member(c, "example") != example) continue;
        ++replayed;
        auto request = json::parse(string_member(c, "request"));
        auto reply = json::parse(string_member(c, "reply"));
        ASSERT_TRUE(request.has_value() && reply.has_value()) << json::to_string(c);
        const json::Value* sent = member(*request, "params");
        if (by_name.empty()) {
          EXPECT_EQ(sent, nullptr) << string_member(c, "request");
        } else {
          ASSERT_NE(sent, nullptr) << string_member(c, "request");
          EXPECT_EQ(*sent, json::Value(by_name)) << string_member(c, "request");
        }
        const json::Value* answered = member(*reply, "result");
        ASSERT_NE(answered, nullptr) << string_member(c, "reply");
        EXPECT_EQ(*answered, *member(*result, "value")) << string_member(c, "reply");
      }
      EXPECT_EQ(replayed, 1U) << "replay cases for this example";
    }
  }
}

// What generators need of every schema: a title to name its type, `oneOf` rather than a list of
// types, and a type beside every `const`.
void check_schema(const json::Value& schema, const std::string& where) {
  if (!schema.is_object() || member(schema, "$ref") != nullptr) return;
  EXPECT_FALSE(string_member(schema, "title").empty()) << where << " has no title";
  const json::Value* type = member(schema, "type");
  EXPECT_TRUE(type == nullptr || type->is_string()) << where << ": type is not one name";
  if (member(schema, "const") != nullptr) {
    EXPECT_NE(type, nullptr) << where << ": const untyped";
  }
  if (const json::Value* properties = member(schema, "properties"); properties != nullptr) {
    for (const auto& [name, property] : properties->as_object()) {
      std::string inner = where;
      inner.append(".").append(name);
      check_schema(property, inner);
    }
  }
  for (const char* list : {"oneOf", "anyOf", "allOf"}) {
    if (const json::Value* options = member(schema, list); options && options->is_array()) {
      for (std::size_t i = 0; i < options->as_array().size(); ++i) {
        check_schema(options->as_array()[i], where + "." + list + "[" + std::to_string(i) + "]");
      }
    }
  }
  for (const char* single : {"items", "additionalProperties"}) {
    if (const json::Value* inner = member(schema, single); inner && inner->is_object()) {
      check_schema(*inner, where + "." + single);
    }
  }
}

TEST(ProtocolDoc, SchemasAreTitledAndTyped) {
  ASSERT_EQ(openrpc().fault, "");
  const json::Value* components = member(openrpc().root, "components");
  ASSERT_NE(components, nullptr);
  const json::Value* schemas = member(*components, "schemas");
  ASSERT_TRUE(schemas != nullptr && schemas->is_object());
  for (const auto& [name, schema] : schemas->as_object()) check_schema(schema, name);
  for (const json::Value& method : methods()) {
    const std::string name = string_member(method, "name");
    for (const json::Value& param : member(method, "params")->as_array()) {
      check_schema(*member(resolve(param), "schema"),
                   name + "(" + string_member(param, "name") + ")");
    }
    check_schema(*member(*member(method, "result"), "schema"), name + " result");
  }
}

// The account server and the credential store as an example's fixture states them, and the
// environment that points tamrix-core at them.
class Fakes {
 public:
  // Fails the test (returns false) on a fixture it does not understand.
  bool apply(const json::Value& fixture) {
    env_["NO_PROXY"] = "127.0.0.1";
    env_["no_proxy"] = "127.0.0.1";
    env_["TAMRIX_CODE_HOME"] = home_.path().string();
    // Without a vault in the fixture the helper is one that cannot be started, so an example
    // that reaches the store without saying so shows up as a mismatch.
    env_["TAMRIX_VAULT"] = home_.file("no-such-vault-helper");

    const json::Value* server = member(fixture, "server");
    if (server != nullptr && server->is_string() && server->as_string() == "unreachable") {
      if (refusing_.port() == 0) {
        ADD_FAILURE() << "could not reserve a port";
        return false;
      }
      origin_ = refusing_.origin();
    } else {
      server_ = std::make_unique<fakes::FakeHttpServer>();
      if (!server_->listening()) {
        ADD_FAILURE() << "fake server: " << server_->error();
        return false;
      }
      origin_ = server_->origin();
      if (server != nullptr && !script_server(*server)) return false;
    }
    env_["TAMRIX_ACCOUNT_URL"] = origin_;

    if (const json::Value* vault = member(fixture, "vault"); vault != nullptr) {
      if (vault->is_string() && vault->as_string() == "missing") {
        // The default: a helper that cannot be started.
      } else if (!set_up_vault(*vault)) {
        return false;
      }
    }
    if (const json::Value* env = member(fixture, "env"); env != nullptr && env->is_object()) {
      for (const auto& [name, value] : env->as_object()) env_[name] = value.as_string();
    }
    return true;
  }

  // `text` with the documented origin replaced by the one tamrix-core talks to.
  std::string localise(std::string text) const {
    replace_all(text, kDocumentedOrigin, origin_);
    return text;
  }

  const std::map<std::string, std::string>& env() const { return env_; }
  // True once the fake server has recorded a request to `path`.
  bool wait_for_request_to(const std::string& path) const {
    if (server_ == nullptr) return false;
    for (std::size_t seen = server_->requests().size();
         server_->requests_to(path).empty() && server_->wait_for_requests(seen + 1, 20s);) {
      seen = server_->requests().size();
    }
    return !server_->requests_to(path).empty();
  }

 private:
  // Each path answers with its response, or with a list of responses in turn, the last one
  // repeating.
  bool script_server(const json::Value& server) {
    if (!server.is_object()) {
      ADD_FAILURE() << "server fixture: " << json::to_string(server);
      return false;
    }
    for (const auto& [path, answers] : server.as_object()) {
      std::vector<fakes::ScriptedResponse> responses;
      const json::Array list = answers.is_array() ? answers.as_array() : json::Array{answers};
      for (const json::Value& answer : list) {
        const json::Value* status = member(answer, "status");
        const json::Value* body = member(answer, "body");
        if (status == nullptr || !status->is_unsigned() || body == nullptr) {
          ADD_FAILURE() << "server answer for " << path << ": " << json::to_string(answer);
          return false;
        }
        fakes::ScriptedResponse response;
        response.status = static_cast<int>(status->as_unsigned());
        response.body = localise(json::to_string(*body));
        responses.push_back(std::move(response));
      }
      auto next = std::make_shared<std::atomic<std::size_t>>(0);
      server_->handle(path, [responses, next](const fakes::RecordedRequest&) {
        const std::size_t n = next->fetch_add(1);
        return responses[std::min(n, responses.size() - 1)];
      });
    }
    return true;
  }

  bool set_up_vault(const json::Value& vault) {
    if (!vault.is_object()) {
      ADD_FAILURE() << "vault fixture: " << json::to_string(vault);
      return false;
    }
    vault_ = std::make_unique<fakes::FakeVault>();
    if (const json::Value* stored = member(vault, "stored"); stored != nullptr) {
      vault_->store(stored->as_string());
    }
    if (const json::Value* exits = member(vault, "exit"); exits != nullptr) {
      for (const auto& [verb, status] : exits->as_object()) {
        vault_->script(verb, {.exit_status = static_cast<int>(status.as_unsigned())});
      }
    }
    for (const auto& [name, value] : vault_->env()) env_[name] = value;
    return true;
  }

  TempDir home_;
  fakes::RefusingPort refusing_;
  std::unique_ptr<fakes::FakeHttpServer> server_;
  std::unique_ptr<fakes::FakeVault> vault_;
  std::string origin_;
  std::map<std::string, std::string> env_;
};

struct ReplayCase {
  std::string test_name;
  std::string method;
  const json::Value* replay = nullptr;
};

void PrintTo(const ReplayCase& c, std::ostream* os) { *os << c.method << ": " << c.test_name; }

std::string identifier(const std::string& text) {
  std::string id;
  bool upper = true;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0) {
      id += upper ? static_cast<char>(std::toupper(byte)) : c;
      upper = false;
    } else {
      upper = true;
    }
  }
  return id;
}

std::vector<ReplayCase> replay_case_list() {
  std::vector<ReplayCase> cases;
  for (const json::Value& method : methods()) {
    const std::string name = string_member(method, "name");
    for (const json::Value& c : replay_cases(method)) {
      std::string test_name = identifier(name) + "_" + identifier(string_member(c, "name"));
      cases.push_back({std::move(test_name), name, &c});
    }
  }
  if (cases.empty()) cases.push_back({"NoReplayCases", "", nullptr});
  return cases;
}

// The reply line a case expects, with the build target in place of the one the document shows.
std::string expected_reply(const json::Value& c, const json::Value& fixture) {
  std::string reply = string_member(c, "reply");
  if (member(fixture, "buildTarget") != nullptr) {
    replace_all(reply, R"("arch":"aarch64","platform":"macos")",
                R"("arch":")" + kBuildTarget.at("arch") + R"(","platform":")" +
                    kBuildTarget.at("platform") + R"(")");
  }
  return reply;
}

class OpenRpcExample : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(OpenRpcExample, RepliesByteForByte) {
  const ReplayCase& c = GetParam();
  ASSERT_EQ(openrpc().fault, "");
  ASSERT_NE(c.replay, nullptr) << "the OpenRPC document has no replay cases";
  const json::Value& replay = *c.replay;
  ASSERT_FALSE(string_member(replay, "request").empty());
  ASSERT_FALSE(string_member(replay, "reply").empty());
  static const json::Value kNoFixture = json::Object();
  const json::Value* fixture_member = member(replay, "fixture");
  const json::Value& fixture = fixture_member != nullptr ? *fixture_member : kNoFixture;

  if (const json::Value* vault = member(fixture, "vault");
      kEmulated && vault != nullptr && vault->is_string() && vault->as_string() == "missing") {
    GTEST_SKIP() << kNoStartFailure;
  }
  Fakes fakes;
  ASSERT_TRUE(fakes.apply(fixture));

  Process core = Process::start(kCore, {.env = fakes.env()});
  // Requests that set the scene, each answered before the next is sent.
  if (const json::Value* before = member(fixture, "before"); before != nullptr) {
    int id = 100;
    for (const json::Value& request : before->as_array()) {
      const std::string method = string_member(request, "method");
      std::string line = R"({"id":)" + std::to_string(++id) + R"(,"method":)";
      json::write_string(method, line);
      ASSERT_TRUE(core.write(line + "}\n"));
      const std::optional<std::string> reply = core.read_line(30s);
      ASSERT_TRUE(reply.has_value()) << "no reply to " << line;
      ASSERT_TRUE(reply->find(R"(,"result":)") != std::string::npos) << *reply;
    }
  }

  const std::string request = fakes.localise(string_member(replay, "request"));
  ASSERT_TRUE(core.write(request + "\n"));

  // Requests sent while the example's request runs, once the account server has seen a request
  // to the given path (so the example's request is under way). Their replies come first.
  std::size_t during_replies = 0;
  if (const json::Value* during = member(fixture, "during"); during != nullptr) {
    const std::string path = string_member(*during, "afterRequestTo");
    ASSERT_TRUE(fakes.wait_for_request_to(path)) << "no request to " << path;
    int id = 200;
    for (const json::Value& sent : member(*during, "requests")->as_array()) {
      std::string line = R"({"id":)" + std::to_string(++id) + R"(,"method":)";
      json::write_string(string_member(sent, "method"), line);
      ASSERT_TRUE(core.write(line + "}\n"));
      ++during_replies;
    }
  }
  std::optional<std::string> reply = core.read_line(30s);
  for (; reply.has_value() && !reply->starts_with(R"({"id":1,)") &&
         !reply->ends_with(R"(,"id":1,"jsonrpc":"2.0"})") && during_replies > 0;
       --during_replies) {
    EXPECT_NE(reply->find(R"(,"result":)"), std::string::npos) << *reply;
    reply = core.read_line(30s);
  }
  ASSERT_TRUE(reply.has_value()) << "no reply to " << request;
  EXPECT_EQ(*reply, fakes.localise(expected_reply(replay, fixture))) << request;

  core.close_stdin();
  const ExitStatus status = core.wait();
  EXPECT_TRUE(status.is(0)) << status.describe();
  EXPECT_EQ(core.stderr_text(), "");
}

std::string example_name(const ::testing::TestParamInfo<ReplayCase>& test) {
  return test.param.test_name;
}

INSTANTIATE_TEST_SUITE_P(Examples, OpenRpcExample, ::testing::ValuesIn(replay_case_list()),
                         example_name);

// The request and reply lines that show the envelope rules, sent in one session.
TEST(ProtocolDoc, EnvelopeExamplesReplyByteForByte) {
  ASSERT_EQ(openrpc().fault, "");
  const json::Value* examples = member(openrpc().root, "x-tamrix-envelope-examples");
  ASSERT_TRUE(examples != nullptr && examples->is_array() && !examples->as_array().empty());
  for (const json::Value& example : examples->as_array()) {
    SCOPED_TRACE(string_member(example, "name"));
    const std::string request = string_member(example, "request");
    const RunResult result = run(kCore, request + "\n");
    EXPECT_EQ(result.out, string_member(example, "reply") + "\n") << request;
    EXPECT_TRUE(result.status.is(0)) << result.status.describe();
  }
}

// The transcripts of the reference, each a ```jsonrpc-transcript block: lines after "> " are
// sent, lines after "< " must come back in that order.
struct TranscriptLine {
  bool sent = false;
  std::string text;
};
using Transcript = std::vector<TranscriptLine>;

std::vector<Transcript> transcripts() {
  std::istringstream lines(read_text(kProtocolDoc));
  std::vector<Transcript> found;
  bool inside = false;
  for (std::string line; std::getline(lines, line);) {
    if (line == "```jsonrpc-transcript") {
      inside = true;
      found.emplace_back();
    } else if (inside && line == "```") {
      inside = false;
    } else if (inside && (line.starts_with("> ") || line.starts_with("< "))) {
      found.back().push_back({line[0] == '>', line.substr(2)});
    }
  }
  return found;
}

TEST(ProtocolDoc, TranscriptsReplay) {
  const std::vector<Transcript> all = transcripts();
  ASSERT_FALSE(all.empty()) << "no ```jsonrpc-transcript block in " << kProtocolDoc;
  // The account server of the transcripts: the user approves on the second poll.
  auto parsed = json::parse(R"({
    "vault": {},
    "server": {
      "/api/auth/device/code": {"status": 200, "body": {
        "device_code": "dc_Zk3u9QeA7yPq", "user_code": "WDJB-MJHT",
        "verification_uri": "https://account.tamrix.app/device",
        "verification_uri_complete": "https://account.tamrix.app/device?user_code=WDJB-MJHT",
        "expires_in": 900, "interval": 1}},
      "/api/auth/device/token": [
        {"status": 400, "body": {"error": "authorization_pending"}},
        {"status": 200, "body": {"access_token": "tmx_at_5kQ9vR2wLmX3", "token_type": "Bearer"}}],
      "/api/auth/get-session": {"status": 200, "body": {
        "session": {"id": "ses_41Hc", "userId": "usr_8Zq2Lw"},
        "user": {"id": "usr_8Zq2Lw", "email": "ada@example.com", "name": "Ada Lovelace",
                 "emailVerified": true}}},
      "/api/auth/sign-out": {"status": 200, "body": {"success": true}}
    }
  })");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().to_string();

  for (std::size_t n = 0; n < all.size(); ++n) {
    SCOPED_TRACE("transcript " + std::to_string(n + 1));
    ASSERT_FALSE(all[n].empty());
    // A fresh service and fresh fakes for each transcript.
    Fakes fakes;
    ASSERT_TRUE(fakes.apply(*parsed));
    Process core = Process::start(kCore, {.env = fakes.env()});
    std::string last_request;
    for (const TranscriptLine& line : all[n]) {
      if (line.sent) {
        last_request = line.text;
        ASSERT_TRUE(core.write(line.text + "\n"));
        continue;
      }
      std::string expected = fakes.localise(line.text);
      replace_all(expected, R"("arch":"aarch64","platform":"macos")",
                  R"("arch":")" + kBuildTarget.at("arch") + R"(","platform":")" +
                      kBuildTarget.at("platform") + R"(")");
      const std::optional<std::string> reply = core.read_line(30s);
      ASSERT_TRUE(reply.has_value()) << "no reply to " << last_request;
      EXPECT_EQ(*reply, expected) << last_request;
    }
    core.close_stdin();
    EXPECT_TRUE(core.wait().is(0));
  }
}

}  // namespace
}  // namespace tamrix::testing
