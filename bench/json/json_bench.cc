// Throughput of the JSON reader and writer on request lines with realistic nested params.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>

#include "json/parser.h"
#include "json/reader.h"
#include "json/rewriter.h"
#include "json/value.h"
#include "json/writer.h"
#include "rpc/reply.h"
#include "rpc/request.h"

namespace {

using tamrix::json::Object;
using tamrix::json::Value;

// A request whose params hold `records` records shaped like what an application sends: short
// and long strings (some non-ASCII, some escaped), integers, doubles, booleans, nested objects,
// with members in the order a client writes them rather than sorted.
std::string request_line(int records) {
  std::string line = R"({"jsonrpc":"2.0","id":42,"method":"core.echo","params":{"items":[)";
  for (int i = 0; i < records; ++i) {
    const std::string n = std::to_string(i);
    if (i > 0) line += ',';
    line += R"({"id":)";
    line += std::to_string(1000000 + i);
    line += R"(,"name":"Item number )";
    line += n;
    line += R"(","description":"A longer piece of text that describes the item in some detail, )"
            R"(as a user would write it in a form field of the desktop application.","price":)";
    tamrix::json::write_double(12.5 + i * 0.25, line);
    line += R"(,"delta":-)";
    line += n;
    line += R"(,"active":)";
    line += i % 2 == 0 ? "true" : "false";
    line += R"(,"tags":["alpha","beta","gamma"],"owner":{"login":"user)";
    line += n;
    line += R"(","email":"user)";
    line += n;
    line += R"(@example.com","verified":)";
    line += i % 3 == 0 ? "true" : "false";
    line += R"(},"note":)";
    line += i % 4 == 0 ? "\"caf\xC3\xA9 \\\"quoted\\\" line\\nnext\"" : "null";
    line += '}';
  }
  line += R"(],"cursor":"eyJwYWdlIjoyLCJzaXplIjo1MH0"}})";
  return line;
}

// An object nested `depth` levels deep, each level with six members in an order drawn at random,
// two of them objects again: every object is sorted, and the deeper ones lie inside every object
// around them. The names share their first byte (`long_names` false) or their first nine.
void deep_object(std::mt19937& rng, int depth, bool long_names, std::string& out) {
  static const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta"};
  int order[] = {0, 1, 2, 3, 4, 5};
  std::shuffle(std::begin(order), std::end(order), rng);
  out += '{';
  for (int i = 0; i < 6; ++i) {
    if (i > 0) out += ',';
    out += long_names ? R"("property_)" : R"("k)";
    out += kWords[order[i]];
    out += R"(":)";
    if (depth > 1 && order[i] < 2) {
      deep_object(rng, depth - 1, long_names, out);
    } else {
      out += std::to_string(rng() % 100000);
    }
  }
  out += '}';
}

std::string deep_request_line(int depth, bool long_names) {
  std::mt19937 rng(1);
  std::string line = R"({"jsonrpc":"2.0","id":42,"method":"core.echo","params":)";
  deep_object(rng, depth, long_names, line);
  line += '}';
  return line;
}

void BM_Parse(benchmark::State& state) {
  const std::string line = request_line(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto value = tamrix::json::parse(line);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}

void BM_Write(benchmark::State& state) {
  const std::string line = request_line(static_cast<int>(state.range(0)));
  const Value value = *tamrix::json::parse(line);
  for (auto _ : state) {
    std::string out = tamrix::json::to_string(value);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}

// What the service does for core.echo: rewrite the line's id and params into text, then write the
// reply around them.
void echo_line(benchmark::State& state, const std::string& line) {
  tamrix::RequestDecoder decoder;
  for (auto _ : state) {
    auto request = decoder.decode(line, tamrix::json::Reader::Utf8::kKnownValid);
    std::string out;
    out.reserve(line.size() + 32);
    tamrix::append_result_line(request->id, request->params, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}

void BM_Echo(benchmark::State& state) {
  echo_line(state, request_line(static_cast<int>(state.range(0))));
}

// The echo of deep objects whose members all come out of order.
void BM_EchoDeepUnsorted(benchmark::State& state) {
  echo_line(state, deep_request_line(static_cast<int>(state.range(0)), state.range(1) != 0));
}

// The echo as it was done with value trees: decode the line into a Request, then write the reply
// object around its params.
void BM_EchoThroughValues(benchmark::State& state) {
  const std::string line = request_line(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto request = tamrix::decode_request(line);
    Object reply;
    reply.insert_or_assign("id", std::move(request->id));
    reply.insert_or_assign("jsonrpc", Value("2.0"));
    reply.insert_or_assign("result", std::move(request->params));
    std::string out;
    out.reserve(line.size());
    tamrix::json::write(Value(std::move(reply)), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}

// A core.echo request whose params are `count` numbers of the forms clients send most: doubles
// of 16 and 17 digits, short ones with exponents, integers up to 20 digits, short fractions.
std::string numbers_line(int count) {
  static const char* const kNumbers[] = {
      "55258.82872479642",
      "-210203.98028340086",
      "541046.2796616012",
      "-5e-08",
      "9e+26",
      "4000000000.0",
      "17172996922005391893",
      "-6912050778550808656",
      "1399",
      "12.5",
      "0.30000000000000004",
      "1.5E-7",
  };
  std::string line = R"({"jsonrpc":"2.0","id":7,"method":"core.echo","params":[)";
  for (int i = 0; i < count; ++i) {
    if (i > 0) line += ',';
    line += kNumbers[static_cast<std::size_t>(i) % std::size(kNumbers)];
  }
  line += "]}";
  return line;
}

// The echo of number-heavy params; items per second are numbers per second.
void BM_EchoNumbers(benchmark::State& state) {
  const std::string line = numbers_line(static_cast<int>(state.range(0)));
  tamrix::RequestDecoder decoder;
  std::string out;
  for (auto _ : state) {
    auto request = decoder.decode(line, tamrix::json::Reader::Utf8::kKnownValid);
    out.clear();
    tamrix::append_result_line(request->id, request->params, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// write_double alone, over doubles of every digit count.
void BM_WriteDouble(benchmark::State& state) {
  const double values[] = {55258.82872479642,
                           -210203.98028340086,
                           541046.2796616012,
                           -5e-08,
                           9e+26,
                           4000000000.0,
                           12.5,
                           1.5e-7};
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (const double d : values) tamrix::json::write_double(d, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(std::size(values)));
}

// Escaped strings on the echo path: an array of string literals with escapes, rewritten as the
// service rewrites params. Range 0 picks the strings: 0 the tab, backslash and \u0001 of the
// usual requests; 1 a mix of every kind of escape (\/, upper-case hex, non-ASCII code points,
// surrogate pairs). Items processed are strings, so the time per item is the time per string.
constexpr int kEscapedStrings = 1000;

std::string escaped_strings_array(int kind) {
  const char* const usual[] = {R"("a\tb\\c\u0001d tail")", R"("a\tb\\c\u0001d")"};
  const char* const varied[] = {R"("path\/to\/file \"quoted\"")", R"("caf\u00E9 \u00e9t\u00E9")",
                                R"("\u001F\u0000\u007f\u2028 end")", R"("smile \ud83d\ude00!")",
                                R"("line\r\nnext\fform\bback")"};
  std::string text = "[";
  for (int i = 0; i < kEscapedStrings; ++i) {
    if (i > 0) text += ',';
    text += kind == 0 ? usual[i % 2] : varied[i % 5];
  }
  text += ']';
  return text;
}

void BM_EchoEscapedStrings(benchmark::State& state) {
  const std::string text = escaped_strings_array(static_cast<int>(state.range(0)));
  tamrix::json::Rewriter rewriter;
  std::string out;
  for (auto _ : state) {
    tamrix::json::Reader reader(text, tamrix::json::Reader::Utf8::kKnownValid);
    out.clear();
    const bool ok = rewriter.rewrite(reader, out, 1);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kEscapedStrings);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

BENCHMARK(BM_Parse)->Arg(1)->Arg(20)->Arg(500);
BENCHMARK(BM_Write)->Arg(1)->Arg(20)->Arg(500);
BENCHMARK(BM_Echo)->Arg(1)->Arg(20)->Arg(500);
// Arguments: depth, and whether the names share their first nine bytes rather than one.
BENCHMARK(BM_EchoDeepUnsorted)->Args({2, 0})->Args({5, 0})->Args({8, 0})->Args({5, 1});
BENCHMARK(BM_EchoThroughValues)->Arg(1)->Arg(20)->Arg(500);
BENCHMARK(BM_EchoNumbers)->Arg(1000);
BENCHMARK(BM_WriteDouble);
BENCHMARK(BM_EchoEscapedStrings)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
