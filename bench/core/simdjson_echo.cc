// simdjson_echo: the yardstick for tamrix-core's echo path. A minimal pipeline over simdjson:
// one reading thread cuts standard input into batches of whole lines, a worker per processor
// parses each line, writes {"id":…,"jsonrpc":"2.0","result":params} compactly with the members
// of every object sorted by name, and writes its batch's replies in one go, in any order. It
// has no error handling worth the name and is not product code.
//
// Usage: simdjson_echo [READ_BYTES]   (bytes per read, default 8192)
#include <simdjson.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Echoes JSON request lines as replies, moving input in batches from main through one Queue to the
// workers. main reads until a batch reaches this size, cuts it after its last newline and carries
// the tail into the next batch. Each worker owns its parser and reply buffer; the workers share
// only the queue and the mutex around standard output. After the last push main closes the queue,
// and the workers drain it and end before main joins them.
constexpr std::size_t kBatchBytes = std::size_t{64} * 1024;

struct Batch {
  std::string bytes;  // whole lines, each ended by "\n", then simdjson's padding
  // Counts the input bytes only; the string itself is longer, by spare room and the padding.
  std::size_t size = 0;
};

// Hands each batch to exactly one worker, oldest first. It has no upper limit, so push never waits
// for slow workers.
class Queue {
 public:
  void push(Batch batch) {
    {
      const std::lock_guard lock(mutex_);
      batches_.push_back(std::move(batch));
    }
    ready_.notify_one();
  }
  void close() {
    {
      const std::lock_guard lock(mutex_);
      closed_ = true;
    }
    // Every waiting worker has to wake to see the close; notify_one would leave the others asleep
    // and main stuck in join.
    ready_.notify_all();
  }
  bool pop(Batch& batch) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return closed_ || !batches_.empty(); });
    // Empty here means closed as well, so batches pushed before close are still handed out before
    // any worker gets false.
    if (batches_.empty()) return false;
    batch = std::move(batches_.front());
    batches_.pop_front();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Batch> batches_;
  bool closed_ = false;
};

void write_string(std::string_view s, std::string& out) {
  out += '"';
  for (const char c : s) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass the test for
    // control characters. As unsigned they fall through and are copied unchanged.
    const auto u = static_cast<unsigned char>(c);
    if (u == '"' || u == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      switch (u) {
        case '\b':
          out += "\\b";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\r':
          out += "\\r";
          break;
        default: {
          const char text[] = {'\\', 'u', '0', '0', kHex[u >> 4], kHex[u & 0xF]};
          out.append(text, sizeof text);
        }
      }
    } else {
      out += c;
    }
  }
  out += '"';
}

template <typename Number>
void write_number(Number n, std::string& out) {
  // Ample room: a 64-bit integer takes at most 20 characters and the shortest form of a double at
  // most 24. That form drops a zero fraction, so 1.0 is written as 1.
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, result.ptr);
}

void write(simdjson::dom::element element, std::string& out) {
  using simdjson::dom::element_type;
  switch (element.type()) {
    case element_type::OBJECT: {
      std::vector<std::pair<std::string_view, simdjson::dom::element>> members;
      for (const auto field : simdjson::dom::object(element)) {
        members.emplace_back(field.key, field.value);
      }
      // Names compare byte by byte. Duplicate names are all written, and the stable sort keeps
      // them in input order.
      std::stable_sort(members.begin(), members.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      out += '{';
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (i != 0) out += ',';
        write_string(members[i].first, out);
        out += ':';
        write(members[i].second, out);
      }
      out += '}';
      return;
    }
    case element_type::ARRAY: {
      out += '[';
      bool first = true;
      for (const auto item : simdjson::dom::array(element)) {
        if (!first) out += ',';
        first = false;
        write(item, out);
      }
      out += ']';
      return;
    }
    case element_type::STRING:
      write_string(std::string_view(element), out);
      return;
    case element_type::INT64:
      write_number(int64_t(element), out);
      return;
    case element_type::UINT64:
      write_number(uint64_t(element), out);
      return;
    case element_type::DOUBLE:
      write_number(double(element), out);
      return;
    case element_type::BOOL:
      out += bool(element) ? "true" : "false";
      return;
    case element_type::NULL_VALUE:
      out += "null";
      return;
  }
}

void work(Queue& queue, std::mutex& output) {
  simdjson::dom::parser parser;
  std::string replies;
  Batch batch;
  // The parser and the replies string live across batches, so their memory is reused.
  while (queue.pop(batch)) {
    replies.clear();
    const char* p = batch.bytes.data();
    const char* end = p + batch.size;
    while (p < end) {
      // Always finds a newline, because main queues only batches that end with one.
      const char* eol = static_cast<const char*>(std::memchr(p, '\n', end - p));
      // The false tells simdjson not to copy the line into a padded buffer, so readable bytes must
      // follow it: later lines or the batch's padding. The elements stay valid only until the next
      // parse, which is why the reply is written out first.
      auto parsed = parser.parse(p, static_cast<std::size_t>(eol - p), false);
      p = eol + 1;
      simdjson::dom::element request;
      // A line that does not parse, an empty one included, gets no reply.
      if (parsed.get(request) != simdjson::SUCCESS) continue;
      replies += "{\"id\":";
      simdjson::dom::element id;
      // The lookup also fails when the request is not an object, so [1] is answered with a null id
      // and a null result.
      if (request["id"].get(id) == simdjson::SUCCESS) {
        write(id, replies);
      } else {
        replies += "null";
      }
      replies += ",\"jsonrpc\":\"2.0\",\"result\":";
      simdjson::dom::element params;
      if (request["params"].get(params) == simdjson::SUCCESS) {
        write(params, replies);
      } else {
        replies += "null";
      }
      replies += "}\n";
    }
    // Held until the whole batch is out, since a partial write would otherwise let another
    // worker's replies land inside a line.
    const std::lock_guard lock(output);
    const char* q = replies.data();
    std::size_t left = replies.size();
    while (left > 0) {
      const ssize_t written = ::write(STDOUT_FILENO, q, left);
      if (written <= 0) std::exit(1);
      q += written;
      left -= static_cast<std::size_t>(written);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t read_bytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 8192;
  Queue queue;
  std::mutex output;
  std::vector<std::thread> workers;
  // hardware_concurrency may return 0 when the number is unknown; at least one worker is needed to
  // empty the queue.
  const unsigned count = std::max(1U, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < count; ++i)
    workers.emplace_back(work, std::ref(queue), std::ref(output));

  Batch batch;
  for (;;) {
    // Keeps room for a full read plus the padding. With 60,000 bytes held and reads of 8,192, the
    // string grows to 68,192 plus padding.
    if (batch.bytes.size() < batch.size + read_bytes + simdjson::SIMDJSON_PADDING) {
      batch.bytes.resize(std::max(batch.size + read_bytes, kBatchBytes) +
                         simdjson::SIMDJSON_PADDING);
    }
    const ssize_t got = ::read(STDIN_FILENO, batch.bytes.data() + batch.size, read_bytes);
    if (got <= 0) break;
    batch.size += static_cast<std::size_t>(got);
    if (batch.size < kBatchBytes) continue;
    // Hand over the whole lines; the unfinished one starts the next batch.
    const char* last = static_cast<const char*>(memrchr(batch.bytes.data(), '\n', batch.size));
    // A line longer than the batch keeps growing in place until its newline arrives.
    if (last == nullptr) continue;
    const auto whole = static_cast<std::size_t>(last - batch.bytes.data()) + 1;
    Batch next;
    // The tail fits: either the batch was below kBatchBytes before this read, or it had no newline
    // yet and the tail lies within the last read.
    next.bytes.resize(kBatchBytes + read_bytes + simdjson::SIMDJSON_PADDING);
    next.size = batch.size - whole;
    std::memcpy(next.bytes.data(), batch.bytes.data() + whole, next.size);
    batch.size = whole;
    queue.push(std::exchange(batch, std::move(next)));
  }
  if (batch.size > 0) {
    // Input may end without a newline, which the workers rely on. The room kept for the last read
    // takes this byte, so the padding stays whole.
    if (batch.bytes[batch.size - 1] != '\n') batch.bytes[batch.size++] = '\n';
    queue.push(std::move(batch));
  }
  queue.close();
  for (std::thread& worker : workers) worker.join();
  return 0;
}
