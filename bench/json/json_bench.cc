// Throughput of the JSON reader and writer on request lines with realistic nested params.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "json/parser.h"
#include "json/reader.h"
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
void BM_Echo(benchmark::State& state) {
  const std::string line = request_line(static_cast<int>(state.range(0)));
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

// The echo of deep objects whose members all come out of order.
void BM_EchoDeepUnsorted(benchmark::State& state) {
  const std::string line = deep_request_line(static_cast<int>(state.range(0)), state.range(1) != 0);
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

BENCHMARK(BM_Parse)->Arg(1)->Arg(20)->Arg(500);
BENCHMARK(BM_Write)->Arg(1)->Arg(20)->Arg(500);
BENCHMARK(BM_Echo)->Arg(1)->Arg(20)->Arg(500);
// Arguments: depth, and whether the names share their first nine bytes rather than one.
BENCHMARK(BM_EchoDeepUnsorted)->Args({2, 0})->Args({5, 0})->Args({8, 0})->Args({5, 1});
BENCHMARK(BM_EchoThroughValues)->Arg(1)->Arg(20)->Arg(500);

}  // namespace

BENCHMARK_MAIN();
