// Each distinct template is parsed once; later statements reuse the parse.
#include "records/state.h"

namespace zeb::rec {

// Returns the parse of a template, trying the last one used, then the map, and parsing only when
// both miss.
const Format& format_of(State& s, std::string_view text) {
  FormatCache& c = s.formats;
  if (c.last != nullptr && text == c.last_key) return *c.last;
  auto it = c.map.find(text);
  if (it != c.map.end()) {
    c.last_key = it->first;
    c.last = it->second.get();
    return *c.last;
  }
  if (static_cast<int32_t>(c.map.size()) >= CACHEMAX) {
    parse_format(s, text, c.spare);
    c.last = nullptr;
    // The spare is overwritten by the next template that finds the map full, so this reference
    // lasts only until then.
    return c.spare;
  }
  auto f = std::make_unique<Format>();
  parse_format(s, text, *f);
  // The key views text owned by the heap-allocated Format, which stays put when its pointer moves
  // into the map.
  std::string_view key(f->src);
  Format* raw = f.get();
  c.map.emplace(key, std::move(f));
  c.last_key = key;
  c.last = raw;
  return *raw;
}

}  // namespace zeb::rec
