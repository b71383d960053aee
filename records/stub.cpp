// Placeholder until the record layer lands.
#include <cstdlib>

#include "records/records.h"

namespace zeb {
namespace rec {
void write_stmt(int32_t, std::string_view, std::span<const Item>) {}
bool read_stmt(int32_t, std::string_view, std::span<const Item>, bool) { return false; }
bool read_free_stmt(int32_t, std::span<const Item>, bool) { return false; }
void doing(const char*) {}
void fail(std::string_view) { std::exit(255); }
void flush_all() {}
}  // namespace rec
void STOP() { std::exit(0); }
}  // namespace zeb
