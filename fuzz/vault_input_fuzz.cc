// tamrix-vault's standard input for `set`: any bytes are either refused as not UTF-8 (status 2,
// nothing stored) or stored with the line feeds and carriage returns at their end removed and
// nothing else changed. Runs the vault's own command line over a recording store; links nothing
// of tamrix-core. The UTF-8 check is also compared with a decoder written out here.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "cli.h"
#include "store.h"
#include "utf8.h"

using namespace tamrix;

namespace {

// Well-formed UTF-8 by the Unicode Standard's table of byte sequences (Table 3-7).
bool reference_utf8(std::span<const unsigned char> s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned b = s[i];
    std::size_t n = 0;
    unsigned lo = 0x80, hi = 0xBF;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      n = 1;
    } else if (b == 0xE0) {
      n = 2, lo = 0xA0;
    } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
      n = 2;
    } else if (b == 0xED) {
      n = 2, hi = 0x9F;
    } else if (b == 0xF0) {
      n = 3, lo = 0x90;
    } else if (b >= 0xF1 && b <= 0xF3) {
      n = 3;
    } else if (b == 0xF4) {
      n = 3, hi = 0x8F;
    } else {
      return false;
    }
    if (s.size() - i <= n) return false;
    if (s[i + 1] < lo || s[i + 1] > hi) return false;
    for (std::size_t k = 2; k <= n; ++k) {
      if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
    }
    i += n + 1;
  }
  return true;
}

// Heap blocks, so that AddressSanitizer sees every overrun; each must come back zeroed.
class HeapMemory final : public vault::SecretMemory {
 public:
  void* allocate(std::size_t size) const override { return std::calloc(1, size); }
  void release(void* block, std::size_t size) const override {
    const auto* bytes = static_cast<const unsigned char*>(block);
    for (std::size_t i = 0; i < size; ++i) {
      if (bytes[i] != 0) fuzz::fail("a secret block came back not zeroed");
    }
    std::free(block);
  }
};

class RecordingStore final : public vault::Store {
 public:
  explicit RecordingStore(std::optional<std::string>& stored) : stored_(&stored) {}
  vault::Result<void, vault::StoreError> set(const vault::Credential&,
                                             std::span<const unsigned char> secret) override {
    if (stored_->has_value()) fuzz::fail("set stored twice");
    stored_->emplace(reinterpret_cast<const char*>(secret.data()), secret.size());
    return {};
  }
  vault::Result<void, vault::StoreError> get(const vault::Credential&,
                                             vault::SecretBuffer&) override {
    fuzz::fail("set read the store");
  }
  vault::Result<void, vault::StoreError> remove(const vault::Credential&) override {
    fuzz::fail("set removed from the store");
  }

 private:
  std::optional<std::string>* stored_;
};

int input_file() {
  static const int fd = memfd_create("vault-input", 0);
  if (fd < 0) fuzz::fail("memfd_create failed");
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const unsigned char> input(data, size);
  const bool valid = reference_utf8(input);
  fuzz::check(vault::is_valid_utf8(input) == valid, "UTF-8 check differs from the reference");

  const int fd = input_file();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size) ||
      lseek(fd, 0, SEEK_SET) != 0) {
    fuzz::fail("could not prepare the input");
  }
  static const int null_out = open("/dev/null", O_WRONLY | O_CLOEXEC);

  std::optional<std::string> stored;
  const vault::StoreOpener open =
      [&]() -> vault::Result<std::unique_ptr<vault::Store>, vault::StoreError> {
    return std::unique_ptr<vault::Store>(std::make_unique<RecordingStore>(stored));
  };
  const std::string_view args[] = {"set", "Tamrix Code", "https://a.example|/home/u"};
  static const HeapMemory memory;
  const int status = vault::run(args, open, vault::Streams{fd, null_out, null_out}, memory);

  if (!valid) {
    fuzz::check(status == vault::kExitBadRequest && !stored.has_value(),
                "input that is not UTF-8 was not refused");
    return 0;
  }
  std::string_view expected(reinterpret_cast<const char*>(data), size);
  while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r')) {
    expected.remove_suffix(1);
  }
  fuzz::check(status == vault::kExitSuccess && stored.has_value() && *stored == expected,
              "stored secret is not the input without its trailing line breaks");
  return 0;
}
