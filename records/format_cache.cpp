// Each distinct template is parsed once; later statements reuse the parse.
#include <memory>
#include <unordered_map>

#include "records/format.h"
#include "records/limits.h"

namespace zeb::rec {

namespace {
struct Cache {
  // Keys view the text held by their own Format.
  std::unordered_map<std::string_view, std::unique_ptr<Format>> map;
  Format spare;  // used once the cache is full
  std::string_view last_key{};
  const Format* last = nullptr;
};
constinit Cache* cache = nullptr;
}  // namespace

const Format& format_of(std::string_view text) {
  if (cache == nullptr) cache = new Cache;
  Cache& c = *cache;
  if (c.last != nullptr && text == c.last_key) return *c.last;
  auto it = c.map.find(text);
  if (it != c.map.end()) {
    c.last_key = it->first;
    c.last = it->second.get();
    return *c.last;
  }
  if (static_cast<int32_t>(c.map.size()) >= CACHEMAX) {
    parse_format(text, c.spare);
    c.last = nullptr;
    return c.spare;
  }
  auto f = std::make_unique<Format>();
  parse_format(text, *f);
  std::string_view key(f->src);
  Format* raw = f.get();
  c.map.emplace(key, std::move(f));
  c.last_key = key;
  c.last = raw;
  return *raw;
}

void forget_formats() {
  delete cache;
  cache = nullptr;
}

}  // namespace zeb::rec
