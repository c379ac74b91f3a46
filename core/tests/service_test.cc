// End-to-end tests of the tamrix-core service: request lines in, whole reply lines out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "process.h"
#include "temp_dir.h"

namespace tamrix::testing {
namespace {

const std::string kCore = TAMRIX_CORE_PATH;

// What core.hello answers on the machine running the tests.
#if defined(__APPLE__) && defined(__aarch64__)
const std::string kHello =
    R"({"arch":"aarch64","platform":"macos","protocol":1,"version":"0.1.0"})";
#elif defined(__linux__) && defined(__x86_64__)
// Has to stay above the case tables, which join it into their expected replies while they are
// initialized: constants in one source file are initialized in the order of their definition. On a
// platform that none of these branches names, kHello is undeclared and the tests do not compile.
const std::string kHello = R"({"arch":"x86_64","platform":"linux","protocol":1,"version":"0.1.0"})";
#elif defined(__linux__) && defined(__aarch64__)
const std::string kHello =
    R"({"arch":"aarch64","platform":"linux","protocol":1,"version":"0.1.0"})";
#endif

// Takes a copy, so the caller's list keeps its order. Sorting drops no duplicates: a reply sent
// twice still makes the comparison fail, which it would not in a std::set.
std::vector<std::string> sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// One run of the service. The input is the whole of standard input, so it carries its own line
// ends; the replies are given without theirs.
struct TranscriptCase {
  const char* name;
  std::string input;
  // Replies leave in the order in which requests finish, so they are compared as a set.
  std::vector<std::string> replies;
};

// GoogleTest finds this through the namespace of its argument, so it has to stay in the same
// namespace as TranscriptCase. A failing case is then shown by name instead of by its raw
// contents.
void PrintTo(const TranscriptCase& c, std::ostream* os) { *os << c.name; }

// Becomes the last part of the test's name, so names must be unique within a table and hold only
// letters, digits and underscores.
std::string case_name(const ::testing::TestParamInfo<TranscriptCase>& test) {
  return test.param.name;
}

// Has no state of its own: each case starts a fresh process. The three tables below share its one
// test body.
class Transcript : public ::testing::TestWithParam<TranscriptCase> {};

// The same four checks hold for every table, also where the input is malformed or cut short: the
// expected replies, whole lines, exit status 0 and a silent standard error. A case that needs a
// different ending does not belong in these tables.
TEST_P(Transcript, RepliesAndExitsCleanly) {
  const TranscriptCase& c = GetParam();
  const RunResult result = run(kCore, c.input);
  EXPECT_EQ(sorted(lines_of(result.out)), sorted(c.replies));
  // The expected replies hold no line ends, so a missing last "\n" has to be looked for in the raw
  // output.
  EXPECT_TRUE(result.out.empty() || result.out.back() == '\n') << result.out;
  EXPECT_TRUE(result.status.is(0)) << result.status.describe();
  EXPECT_EQ(result.err, "");
}

// How input is cut into lines. In cr_cr_lf_keeps_one_cr the text up to and including the a is 40
// bytes long: the first line keeps one "\r" as byte 41, where the parser objects to a control
// character, while the second line loses its only "\r" and ends at column 40. Blank lines may also
// consist of Unicode white space, such as the no-break space C2 A0. Bytes that are not UTF-8 end
// the input without an error reply: the request before them is answered, the one after them is
// not, and the exit status stays 0.
const TranscriptCase kLineCases[] = {
    {"hello_reply_shape",
     "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"core.hello\"}\n",
     {"{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":" + kHello + "}"}},
    {"crlf_is_like_lf",
     "{\"id\":1,\"method\":\"core.echo\",\"params\":\"a\"}\r\n"
     "{\"id\":2,\"method\":\"core.echo\",\"params\":\"b\"}\n",
     {R"({"id":1,"jsonrpc":"2.0","result":"a"})", R"({"id":2,"jsonrpc":"2.0","result":"b"})"}},
    // Only one "\r" goes with the "\n": the other stays inside the unfinished string.
    {"cr_cr_lf_keeps_one_cr",
     "{\"id\":1,\"method\":\"core.echo\",\"params\":\"a\r\r\n"
     "{\"id\":2,\"method\":\"core.echo\",\"params\":\"a\r\n",
     {R"({"error":{"code":-32700,"message":"control character (\\u0000-\\u001F) found while parsing a string at line 1 column 41"},"id":null,"jsonrpc":"2.0"})",
      R"({"error":{"code":-32700,"message":"EOF while parsing a string at line 1 column 40"},"id":null,"jsonrpc":"2.0"})"}},
    {"last_line_without_newline",
     "{\"id\":1,\"method\":\"core.echo\",\"params\":1}\n{\"id\":2,\"method\":\"core.echo\","
     "\"params\":2}",
     {R"({"id":1,"jsonrpc":"2.0","result":1})", R"({"id":2,"jsonrpc":"2.0","result":2})"}},
    {"blank_lines_get_no_reply",
     "\n   \t \n\r\n\xC2\xA0\xC2\xA0\n\xE3\x80\x80\t\xE2\x80\xA8\v\f\n"
     "{\"id\":1,\"method\":\"core.echo\"}\n\n",
     {R"({"id":1,"jsonrpc":"2.0","result":null})"}},
    // A lone "\r" is white space and the line blank; "\r" before a request is JSON white space.
    {"carriage_returns_around_requests",
     "\r\r\n\r{\"id\":1,\"method\":\"core.echo\"}\r\n",
     {R"({"id":1,"jsonrpc":"2.0","result":null})"}},
    {"invalid_utf8_ends_the_input",
     "{\"id\":1,\"method\":\"core.echo\"}\n"
     "{\"id\":2,\"method\":\"core.echo\",\"params\":\"\xC3\"}\n"
     "{\"id\":3,\"method\":\"core.echo\"}\n",
     {R"({"id":1,"jsonrpc":"2.0","result":null})"}},
    {"surrogate_in_utf8_ends_the_input",
     "{\"id\":1,\"method\":\"core.echo\"}\n\xED\xA0\x80\n{\"id\":3,\"method\":\"core.echo\"}\n",
     {R"({"id":1,"jsonrpc":"2.0","result":null})"}},
    {"non_ascii_text_is_echoed_raw",
     "{\"id\":1,\"method\":\"core.echo\",\"params\":\"caf\xC3\xA9 \\u00e9\\t\\u0001/\"}\n",
     {"{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":\"caf\xC3\xA9 \xC3\xA9\\t\\u0001/\"}"}},
};
// The prefix keeps the tables apart in test names, as in
// Lines/Transcript.RepliesAndExitsCleanly/crlf_is_like_lf.
INSTANTIATE_TEST_SUITE_P(Lines, Transcript, ::testing::ValuesIn(kLineCases), case_name);

// What counts as a request. A line that does not decode is answered with id null even if its id
// could be read: {"id":3} fails at column 8, its closing brace, and the 3 is not echoed. An array
// is read by position as id, method and params, with params optional, which is why a batch of one
// fails as an array of length 1. Ids and params are parsed and written anew, so members come out
// sorted and 1.50 becomes 1.5. Raw strings cannot hold the escape "\n", so each line end is an
// ordinary literal joined on.
const TranscriptCase kEnvelopeCases[] = {
    {"without_jsonrpc",
     R"({"id":1,"method":"core.echo","params":true})"
     "\n",
     {R"({"id":1,"jsonrpc":"2.0","result":true})"}},
    {"jsonrpc_1_0",
     R"({"jsonrpc":"1.0","id":1,"method":"core.echo","params":true})"
     "\n",
     {R"({"id":1,"jsonrpc":"2.0","result":true})"}},
    {"id_absent",
     R"({"method":"core.echo","params":1})"
     "\n",
     {R"({"id":null,"jsonrpc":"2.0","result":1})"}},
    {"id_null",
     R"({"id":null,"method":"core.echo","params":1})"
     "\n",
     {R"({"id":null,"jsonrpc":"2.0","result":1})"}},
    {"id_is_echoed_sorted",
     R"({"id":{"b":1,"a":[1.50]},"method":"core.echo"})"
     "\n",
     {R"({"id":{"a":[1.5],"b":1},"jsonrpc":"2.0","result":null})"}},
    {"id_without_method",
     R"({"id":3})"
     "\n",
     {R"({"error":{"code":-32700,"message":"missing field `method` at line 1 column 8"},"id":null,"jsonrpc":"2.0"})"}},
    {"echo_sorts_members",
     R"({"id":"a","method":"core.echo","params":{"b":1,"a":2}})"
     "\n",
     {R"({"id":"a","jsonrpc":"2.0","result":{"a":2,"b":1}})"}},
    {"array_request",
     R"([7,"core.echo"])"
     "\n",
     {R"({"id":7,"jsonrpc":"2.0","result":null})"}},
    {"batch_is_not_a_request",
     R"([{"id":1,"method":"core.hello"}])"
     "\n",
     {R"({"error":{"code":-32700,"message":"invalid length 1, expected struct Request with 3 elements at line 1 column 32"},"id":null,"jsonrpc":"2.0"})"}},
    {"method_not_a_string",
     R"({"id":1,"method":5})"
     "\n",
     {R"({"error":{"code":-32700,"message":"invalid type: integer `5`, expected a string at line 1 column 18"},"id":null,"jsonrpc":"2.0"})"}},
    {"two_objects_on_a_line",
     R"({"id":1,"method":"core.hello"}{"id":2,"method":"core.hello"})"
     "\n",
     {R"({"error":{"code":-32700,"message":"trailing characters at line 1 column 31"},"id":null,"jsonrpc":"2.0"})"}},
    {"malformed_extra_member",
     R"({"method":"core.hello","x":tru})"
     "\n",
     {R"({"error":{"code":-32700,"message":"expected ident at line 1 column 31"},"id":null,"jsonrpc":"2.0"})"}},
    {"not_json",
     "hello\n",
     {R"({"error":{"code":-32700,"message":"expected value at line 1 column 1"},"id":null,"jsonrpc":"2.0"})"}},
};
INSTANTIATE_TEST_SUITE_P(Envelope, Transcript, ::testing::ValuesIn(kEnvelopeCases), case_name);

// What the methods make of decoded requests. Only a non-negative integer is a usable ms: 100.0 and
// 1e2 have whole values but are written as floating-point numbers, so they sleep 0 like a missing
// or negative one. An unknown method's error repeats the name exactly as sent, trailing space
// included, and carries the request's id, unlike the decoding errors above.
const TranscriptCase kMethodCases[] = {
    {"echo_nested",
     R"({"id":1,"method":"core.echo","params":[1,{"b":2,"a":1}]})"
     "\n",
     {R"({"id":1,"jsonrpc":"2.0","result":[1,{"a":1,"b":2}]})"}},
    {"echo_without_params",
     R"({"id":1,"method":"core.echo"})"
     "\n",
     {R"({"id":1,"jsonrpc":"2.0","result":null})"}},
    {"sleep_without_a_usable_ms",
     R"({"id":1,"method":"core.sleep","params":{"ms":-5}})"
     "\n"
     R"({"id":2,"method":"core.sleep","params":{"ms":1.5}})"
     "\n"
     R"({"id":3,"method":"core.sleep","params":{"ms":100.0}})"
     "\n"
     R"({"id":4,"method":"core.sleep","params":{"ms":"100"}})"
     "\n"
     R"({"id":5,"method":"core.sleep"})"
     "\n"
     R"({"id":6,"method":"core.sleep","params":[100]})"
     "\n"
     R"({"id":7,"method":"core.sleep","params":{"ms":1e2}})"
     "\n",
     {R"({"id":1,"jsonrpc":"2.0","result":{"slept":0}})",
      R"({"id":2,"jsonrpc":"2.0","result":{"slept":0}})",
      R"({"id":3,"jsonrpc":"2.0","result":{"slept":0}})",
      R"({"id":4,"jsonrpc":"2.0","result":{"slept":0}})",
      R"({"id":5,"jsonrpc":"2.0","result":{"slept":0}})",
      R"({"id":6,"jsonrpc":"2.0","result":{"slept":0}})",
      R"({"id":7,"jsonrpc":"2.0","result":{"slept":0}})"}},
    {"names_match_exactly",
     R"({"id":1,"method":"Core.hello"})"
     "\n"
     R"({"id":2,"method":"core.hello "})"
     "\n"
     R"({"id":3,"method":""})"
     "\n"
     R"({"id":4,"method":"core"})"
     "\n",
     {R"({"error":{"code":-32601,"message":"Unknown method Core.hello"},"id":1,"jsonrpc":"2.0"})",
      R"({"error":{"code":-32601,"message":"Unknown method core.hello "},"id":2,"jsonrpc":"2.0"})",
      R"({"error":{"code":-32601,"message":"Unknown method "},"id":3,"jsonrpc":"2.0"})",
      R"({"error":{"code":-32601,"message":"Unknown method core"},"id":4,"jsonrpc":"2.0"})"}},
    {"unknown_account_names_after_a_good_set_up",
     R"({"id":1,"method":"account.foo"})"
     "\n"
     R"({"id":2,"method":"account."})"
     "\n"
     R"({"id":3,"method":"account"})"
     "\n",
     {R"({"error":{"code":-32601,"message":"Unknown method account.foo"},"id":1,"jsonrpc":"2.0"})",
      R"({"error":{"code":-32601,"message":"Unknown method account."},"id":2,"jsonrpc":"2.0"})",
      R"({"error":{"code":-32601,"message":"Unknown method account"},"id":3,"jsonrpc":"2.0"})"}},
};
INSTANTIATE_TEST_SUITE_P(Methods, Transcript, ::testing::ValuesIn(kMethodCases), case_name);

// The counterpart of unknown_account_names_after_a_good_set_up, with the same three names. When
// the set-up fails, its error answers whatever starts with "account.", before the rest of the name
// is looked at, so account.foo gets -32000 here and -32601 there. The bare name account lacks the
// dot and stays an unknown method. Methods outside the account group go on working, and the exit
// status is still 0.
TEST(Service, FailedAccountSetUpAnswersEveryAccountNameAndNothingElse) {
  const RunResult result = run(kCore,
                               R"({"id":1,"method":"account.foo"})"
                               "\n"
                               R"({"id":2,"method":"account."})"
                               "\n"
                               R"({"id":3,"method":"account"})"
                               "\n"
                               R"({"id":4,"method":"core.hello"})"
                               "\n",
                               {.env = {{"TAMRIX_ACCOUNT_URL", ""}}});
  EXPECT_EQ(
      sorted(lines_of(result.out)),
      sorted(
          {R"({"error":{"code":-32000,"message":"Invalid account URL"},"id":1,"jsonrpc":"2.0"})",
           R"({"error":{"code":-32000,"message":"Invalid account URL"},"id":2,"jsonrpc":"2.0"})",
           R"({"error":{"code":-32601,"message":"Unknown method account"},"id":3,"jsonrpc":"2.0"})",
           "{\"id\":4,\"jsonrpc\":\"2.0\",\"result\":" + kHello + "}"}));
  EXPECT_TRUE(result.status.is(0)) << result.status.describe();
}

// Each request is 300018 bytes long, the 300000 of text and 18 around them. The second has no line
// end, so a long line finished only by the end of the input is covered too.
TEST(Service, LineLongerThanTheReadBufferIsOneRequest) {
  const std::string text(300000, 'x');
  const RunResult result =
      run(kCore, "[1,\"core.echo\",\"" + text + "\"]\n[2,\"core.echo\",\"" + text + "\"]");
  EXPECT_EQ(sorted(lines_of(result.out)),
            sorted({"{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":\"" + text + "\"}",
                    "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":\"" + text + "\"}"}));
  EXPECT_TRUE(result.status.is(0)) << result.status.describe();
}

TEST(Service, AnswersEveryOneOfManyRequestsOnce) {
  constexpr int kCount = 5000;
  std::string input;
  std::set<std::string> expected;
  for (int i = 0; i < kCount; ++i) {
    // Appended piece by piece: GCC 12 at -O3 reports a false -Wrestrict for "literal" + string.
    const std::string n = std::to_string(i);
    // For i = 7 this adds [7,"core.echo",{"n":7}] and expects
    // {"id":7,"jsonrpc":"2.0","result":{"n":7}}. The number stands in both id and params, so a
    // result paired with another request's id would not match.
    input.append("[").append(n).append(",\"core.echo\",{\"n\":").append(n).append("}]\n");
    std::string reply = "{\"id\":";
    reply.append(n).append(",\"jsonrpc\":\"2.0\",\"result\":{\"n\":").append(n).append("}}");
    expected.insert(std::move(reply));
  }
  const RunResult result = run(kCore, input);
  const std::vector<std::string> lines = lines_of(result.out);
  // Needed beside the set comparison, which alone would not notice a reply sent twice. With 5000
  // lines and 5000 distinct expected replies, each one must have come exactly once.
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(kCount));
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected);
  EXPECT_TRUE(result.status.is(0)) << result.status.describe();
}

TEST(Service, ReadsStandardInputFromAFileOrTheNullDevice) {
  TempDir dir;
  const std::string path = dir.file("requests");
  // The unnamed stream is destroyed at the end of this statement, so the file is written and
  // closed before the service opens it. It holds a blank line and a last line without a line end.
  std::ofstream(path, std::ios::binary) << "[1,\"core.echo\",\"a\"]\n\n[2,\"core.echo\",\"b\"]";
  const RunResult from_file = run(kCore, "", {.stdin_file = path});
  EXPECT_EQ(sorted(lines_of(from_file.out)), sorted({R"({"id":1,"jsonrpc":"2.0","result":"a"})",
                                                     R"({"id":2,"jsonrpc":"2.0","result":"b"})"}));
  EXPECT_TRUE(from_file.status.is(0)) << from_file.status.describe();

  // The null device is at its end from the first read: no requests, so no output, and still a
  // normal exit.
  const RunResult from_null = run(kCore, "", {.stdin_file = "/dev/null"});
  EXPECT_EQ(from_null.out, "");
  EXPECT_EQ(from_null.err, "");
  EXPECT_TRUE(from_null.status.is(0)) << from_null.status.describe();
}

// One argument list has too few paths, one too many, and one spells the word with a capital
// letter. In each case the service has to run as if no arguments were given, shown by an answered
// echo.
TEST(Service, LockProbeWithoutExactlyOnePathRunsTheService) {
  TempDir dir;
  const std::string probe_path = dir.file("lock");
  const std::vector<std::vector<std::string>> argument_lists = {
      {"lock-probe"}, {"lock-probe", probe_path, dir.file("other")}, {"Lock-probe", probe_path}};
  for (const auto& args : argument_lists) {
    const RunResult result = run(kCore, "[1,\"core.echo\",\"up\"]\n", {.args = args});
    // There is a single reply, so the raw output can be compared without sorting. The argument
    // count, 1, 3 or 2, tells which list failed.
    EXPECT_EQ(result.out, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":\"up\"}\n") << args.size();
    EXPECT_TRUE(result.status.is(0)) << result.status.describe();
  }
  // The service must not have created anything at the path that two of the lists name.
  EXPECT_FALSE(std::filesystem::exists(probe_path));
}

// The timing tests below wait for replies as events; their bounds only rule out the wrong
// behaviour (no wait at all, or a wait of a whole minute), with wide slack for slow machines.

TEST(Service, AnswersWhileInputStaysOpen) {
  // Standard input stays open between the two exchanges, so a reply that was held back until the
  // end of the input would never arrive here.
  Process core = Process::start(kCore);
  ASSERT_TRUE(core.write("{\"id\":1,\"method\":\"core.hello\"}\n"));
  EXPECT_EQ(core.read_line(), "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":" + kHello + "}");
  ASSERT_TRUE(core.write("[2,\"core.echo\"]\n"));
  EXPECT_EQ(core.read_line(), R"({"id":2,"jsonrpc":"2.0","result":null})");
  core.close_stdin();
  // Reads up to the end of the output, which shows that nothing followed the two replies. This has
  // to come after close_stdin(), since the service keeps its output open while it waits for more
  // input.
  EXPECT_EQ(core.read_rest(), "");
  EXPECT_TRUE(core.wait().is(0));
}

TEST(Service, SleepAnswersAfterItsTime) {
  Process core = Process::start(kCore);
  // Taken before the request is written, so the measured time includes the whole sleep and a slow
  // machine can only make it longer. The lower bound therefore cannot fail by chance.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(core.write("{\"id\":1,\"method\":\"core.sleep\",\"params\":{\"ms\":250}}\n"));
  EXPECT_EQ(core.read_line(), R"({"id":1,"jsonrpc":"2.0","result":{"slept":250}})");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, 250ms);
  EXPECT_LT(elapsed, 5s);
  core.close_stdin();
  EXPECT_TRUE(core.wait().is(0));
}

// The request asks for 60000 ms, and the reply must name the 10000 ms that were slept, not the
// number asked for.
TEST(Service, SleepIsCappedAtTenSeconds) {
  Process core = Process::start(kCore);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(core.write("{\"id\":1,\"method\":\"core.sleep\",\"params\":{\"ms\":60000}}\n"));
  // The limit of 40 s leaves room for the 10 s sleep on a slow machine but is below the 60 s that
  // an uncapped sleep would take.
  EXPECT_EQ(core.read_line(40s), R"({"id":1,"jsonrpc":"2.0","result":{"slept":10000}})");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, 10s);
  EXPECT_LT(elapsed, 40s);
  core.close_stdin();
  EXPECT_TRUE(core.wait().is(0));
}

// Both requests go out in one write, so the second is already waiting while the first sleeps.
TEST(Service, SlowRequestDoesNotHoldUpALaterOne) {
  Process core = Process::start(kCore);
  ASSERT_TRUE(
      core.write("{\"id\":1,\"method\":\"core.sleep\",\"params\":{\"ms\":2000}}\n"
                 "{\"id\":2,\"method\":\"core.hello\"}\n"));
  // Compared in order of arrival, unlike the transcripts: id 2 has to come before id 1, or the
  // requests were handled one after the other.
  EXPECT_EQ(core.read_line(), "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":" + kHello + "}");
  EXPECT_EQ(core.read_line(), R"({"id":1,"jsonrpc":"2.0","result":{"slept":2000}})");
  core.close_stdin();
  EXPECT_TRUE(core.wait().is(0));
}

TEST(Service, EndOfInputWaitsForTheRequestInFlight) {
  Process core = Process::start(kCore);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(core.write("{\"id\":1,\"method\":\"core.sleep\",\"params\":{\"ms\":500}}\n"));
  // The input ends while the sleep is still running. The service has to finish that request and
  // write its reply before it exits.
  core.close_stdin();
  EXPECT_EQ(core.read_rest(), "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"slept\":500}}\n");
  EXPECT_TRUE(core.wait().is(0));
  // Rules out a sleep that is cut short at the end of the input but still answered with the full
  // 500.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms);
}

TEST(Service, ClosedOutputDoesNotStopTheReading) {
  Process core = Process::start(kCore);
  // Closed before any request is sent, so even the first reply meets a pipe that nobody reads.
  core.close_stdout();
  // Far more than a pipe holds: the writes only get through if the service keeps reading after
  // its first reply has failed to be written.
  std::string requests;
  // About 690 kB in all, at 31 to 35 bytes a request, while a Linux pipe holds 64 KiB by default.
  for (int i = 0; i < 20000; ++i) {
    requests += "{\"id\":" + std::to_string(i) + ",\"method\":\"core.hello\"}\n";
  }
  EXPECT_TRUE(core.write(requests));
  core.close_stdin();
  const ExitStatus status = core.wait();
  // Status 0 also shows that the process was not ended by the SIGPIPE that writing to a closed
  // pipe raises by default.
  EXPECT_TRUE(status.is(0)) << status.describe();
  EXPECT_EQ(core.stderr_text(), "");
}

}  // namespace
}  // namespace tamrix::testing
