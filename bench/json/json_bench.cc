// Throughput of the JSON reader and writer on request lines with realistic nested params.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "json/parser.h"
#include "json/value.h"
#include "json/writer.h"

#if TAMRIX_BENCH_REQUEST
#include "main/request.h"
#endif

namespace {

using tamrix::json::Array;
using tamrix::json::Object;
using tamrix::json::Value;

// A request whose params hold `records` records shaped like what an application sends: short
// and long strings (some non-ASCII, some escaped), integers, doubles, booleans, nested objects.
std::string request_line(int records) {
  Array items;
  for (int i = 0; i < records; ++i) {
    Object owner;
    owner.insert_or_assign("login", Value("user" + std::to_string(i)));
    owner.insert_or_assign("email", Value("user" + std::to_string(i) + "@example.com"));
    owner.insert_or_assign("verified", Value(i % 3 == 0));
    Object item;
    item.insert_or_assign("id", Value(std::uint64_t{1000000} + static_cast<std::uint64_t>(i)));
    item.insert_or_assign("name", Value("Item number " + std::to_string(i)));
    item.insert_or_assign("tags", Value(Array{Value("alpha"), Value("beta"), Value("gamma")}));
    item.insert_or_assign("price", Value(12.5 + i * 0.25));
    item.insert_or_assign("delta", Value(-i));
    item.insert_or_assign("active", Value(i % 2 == 0));
    item.insert_or_assign("owner", Value(owner));
    item.insert_or_assign("note", i % 4 == 0 ? Value("caf\xC3\xA9 \"quoted\" line\nnext") : Value());
    item.insert_or_assign(
        "description",
        Value("A longer piece of text that describes the item in some detail, as a user would "
              "write it in a form field of the desktop application."));
    items.push_back(Value(item));
  }
  Object params;
  params.insert_or_assign("items", Value(items));
  params.insert_or_assign("cursor", Value("eyJwYWdlIjoyLCJzaXplIjo1MH0"));
  Object request;
  request.insert_or_assign("jsonrpc", Value("2.0"));
  request.insert_or_assign("id", Value(42));
  request.insert_or_assign("method", Value("core.echo"));
  request.insert_or_assign("params", Value(params));
  // Members in the order a typical client writes them, so that the reader has to sort.
  return R"({"jsonrpc":"2.0","id":42,"method":"core.echo","params":)" +
         tamrix::json::to_string(*request.find("params")) + "}";
}

void BM_Parse(benchmark::State& state) {
  const std::string line = request_line(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto value = tamrix::json::parse(line);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}

void BM_Write(benchmark::State& state) {
  const std::string line = request_line(static_cast<int>(state.range(0)));
  const Value value = *tamrix::json::parse(line);
  for (auto _ : state) {
    std::string out = tamrix::json::to_string(value);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}

// What the service does for core.echo: decode the line, then write the reply around params.
void BM_Echo(benchmark::State& state) {
  const std::string line = request_line(static_cast<int>(state.range(0)));
  for (auto _ : state) {
#if TAMRIX_BENCH_REQUEST
    auto request = tamrix::decode_request(line);
    Object reply;
    reply.insert_or_assign("id", std::move(request->id));
    reply.insert_or_assign("jsonrpc", Value("2.0"));
    reply.insert_or_assign("result", std::move(request->params));
#else
    auto request = tamrix::json::parse(line);
    Object reply;
    reply.insert_or_assign("id", std::move(*request->as_object().find("id")));
    reply.insert_or_assign("jsonrpc", Value("2.0"));
    reply.insert_or_assign("result", std::move(*request->as_object().find("params")));
#endif
    std::string out;
    out.reserve(line.size());
    tamrix::json::write(Value(std::move(reply)), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}

BENCHMARK(BM_Parse)->Arg(1)->Arg(20)->Arg(500);
BENCHMARK(BM_Write)->Arg(1)->Arg(20)->Arg(500);
BENCHMARK(BM_Echo)->Arg(1)->Arg(20)->Arg(500);

}  // namespace

BENCHMARK_MAIN();
