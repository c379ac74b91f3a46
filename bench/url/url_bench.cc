// url_bench: how many URLs per second the parser reads, over the web-platform-tests inputs and a
// fixed set of URLs like those the account service handles.
//
// Usage: url_bench [benchmark flags] [folder holding urltestdata.json]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "conformance/wpt_cases.h"
#include "url/parser.h"
#include "url/url.h"

namespace {

using tamrix::url::Url;

// URLs as the account server and its configuration produce them: origins, verification pages
// with a user code, loopback test servers, and one internationalised host.
const std::vector<std::string> kAccountUrls = {
    "https://accounts.example.com",
    "https://accounts.example.com/api/auth/device/code",
    "https://accounts.example.com/device?user_code=ABCD-EFGH",
    "HTTPS://Accounts.Example.COM:443/device?user_code=WXYZ-2345#approve",
    "http://localhost:3000",
    "http://127.0.0.1:8080/api/auth/get-session",
    "http://[::1]:8080/",
    "https://bücher.example/device?user_code=KLMN-6789",
};

// One parse job: an input and, for relative inputs, the base it resolves against.
struct Job {
  std::string input;
  std::optional<Url> base;
};

void parse_all(benchmark::State& state, const std::vector<Job>& jobs) {
  for (auto _ : state) {
    for (const Job& job : jobs) {
      auto url = tamrix::url::parse(job.input, job.base ? &*job.base : nullptr);
      benchmark::DoNotOptimize(url);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(jobs.size()));
}

std::vector<Job> account_jobs() {
  std::vector<Job> jobs;
  jobs.reserve(kAccountUrls.size());
  for (const std::string& input : kAccountUrls) jobs.push_back({input, std::nullopt});
  return jobs;
}

void BM_ParseAccountUrls(benchmark::State& state) { parse_all(state, account_jobs()); }
BENCHMARK(BM_ParseAccountUrls);

// What the account set-up and the sign-in start do with each URL: parse, then serialise the
// origin and the whole URL.
void BM_ParseAccountUrlsAndSerialise(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& input : kAccountUrls) {
      auto url = tamrix::url::parse(input);
      if (!url) {
        state.SkipWithError("an account URL failed to parse");
        return;
      }
      std::string origin = url->origin();
      std::string href = url->href();
      benchmark::DoNotOptimize(origin);
      benchmark::DoNotOptimize(href);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kAccountUrls.size()));
}
BENCHMARK(BM_ParseAccountUrlsAndSerialise);

// Non-ASCII hosts are the only ones that reach ICU, which opens a UTS #46 instance per call.
void BM_ParseNonAsciiHost(benchmark::State& state) {
  parse_all(state, {{"https://bücher.example/", std::nullopt}});
}
BENCHMARK(BM_ParseNonAsciiHost);

// Every input of urltestdata.json, with its base parsed beforehand, valid and invalid alike.
std::optional<std::vector<Job>> load_wpt_jobs(const std::filesystem::path& folder) {
  auto cases = tamrix::url::wpt::load_url_cases(folder / "urltestdata.json");
  if (!cases) {
    std::printf("url_bench: %s; skipping the urltestdata benchmark\n", cases.error().c_str());
    return std::nullopt;
  }
  std::vector<Job> jobs;
  for (const auto& c : *cases) {
    Job job{c.input, std::nullopt};
    if (c.base) {
      auto base = tamrix::url::parse(*c.base);
      if (!base) continue;  // Such a case never reaches the parse of its input.
      job.base = std::move(*base);
    }
    jobs.push_back(std::move(job));
  }
  return jobs;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::filesystem::path folder = argc > 1 ? argv[1] : TAMRIX_URL_BENCH_DATA;
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) {
    if (std::optional<std::vector<Job>> jobs = load_wpt_jobs(folder)) {
      benchmark::RegisterBenchmark(
          "BM_ParseUrlTestData",
          [jobs = std::move(*jobs)](benchmark::State& state) { parse_all(state, jobs); });
    }
  } else {
    std::printf("url_bench: %s does not exist; skipping the urltestdata benchmark\n",
                folder.string().c_str());
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
