// The record notation on its own: each call runs one statement on a
// runtime of its own, its units in memory, its errors thrown.
#include "records/notation.h"

#include <cstring>

#include "records/format.h"
#include "records/limits.h"
#include "records/state.h"

namespace zeb::rec::notation {

namespace {

// A runtime for one statement: nothing reaches a file or a standard stream.
struct Quiet {
  Runtime io{Policy::Throw};
  Quiet() { io.keep_outputs_in_memory(false); }
  [[noreturn]] void problem() { throw Problem(io.state().detail); }
};

// The items of a statement over the values' storage.
std::vector<Item> items_of(std::vector<Value>& v) {
  std::vector<Item> items;
  items.reserve(v.size());
  for (Value& x : v) {
    switch (x.kind) {
      case Kind::Int: items.push_back(in_item(x.i)); break;
      case Kind::Real: items.push_back(in_item(x.f)); break;
      case Kind::Text: items.push_back(in_item(x.t)); break;
    }
  }
  return items;
}

std::vector<Value> blank_values(std::span<const Kind> kinds) {
  std::vector<Value> v(kinds.size());
  for (size_t i = 0; i < kinds.size(); ++i) v[i].kind = kinds[i];
  return v;
}

}  // namespace

std::string write(std::string_view fmt, std::span<const Value> values) {
  Quiet q;
  std::vector<Value> v(values.begin(), values.end());
  const std::vector<Item> items = items_of(v);
  try {
    write_stmt(q.io, 1, fmt, items);
    q.io.flush_all();
  } catch (const Error&) {
    q.problem();
  }
  // Records end with CR LF on a file unit: one "\n" between records.
  const std::string& bytes = q.io.output(1);
  std::string out;
  out.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    const size_t end = bytes.find("\r\n", at);
    if (!out.empty() || at > 0) out += '\n';
    out.append(bytes, at, end - at);
    at = end + 2;
  }
  return out;
}

std::vector<Value> read(std::string_view fmt, std::string_view records,
                        std::span<const Kind> kinds) {
  Quiet q;
  std::string bytes(records);
  if (bytes.empty() || bytes.back() != '\n') bytes += '\n';
  q.io.input(1, std::move(bytes), "the record");
  std::vector<Value> v = blank_values(kinds);
  const std::vector<Item> items = items_of(v);
  try {
    read_stmt(q.io, 1, fmt, items, false);
  } catch (const Error&) {
    q.problem();
  }
  return v;
}

std::vector<Placed> layout(std::string_view fmt, std::span<const Kind> kinds, int32_t* records) {
  Quiet q;
  std::vector<Value> v = blank_values(kinds);
  const std::vector<Item> items = items_of(v);
  std::vector<Placed> out;
  try {
    const int32_t n = layout_stmt(q.io, fmt, items, out);
    if (records != nullptr) *records = n;
  } catch (const Error&) {
    q.problem();
  }
  return out;
}

std::vector<Kind> kinds_of(std::string_view fmt) {
  Quiet q;
  const Format* F = nullptr;
  try {
    F = &format_of(q.io.state(), fmt);
  } catch (const Error&) {
    q.problem();
  }
  std::vector<Kind> kinds;
  // Groups repeat as often as their count says; the outermost parentheses
  // close the pass.
  struct Frame {
    size_t open;
    int32_t left;
  };
  std::vector<Frame> st;
  const std::vector<Op>& ops = F->ops;
  for (size_t pc = 1; pc + 1 < ops.size();) {
    const Op& op = ops[pc];
    if (op.code == Code::Open) {
      st.push_back({pc, op.rep});
      ++pc;
    } else if (op.code == Code::Close) {
      if (--st.back().left > 0) {
        pc = st.back().open + 1;
      } else {
        st.pop_back();
        ++pc;
      }
    } else {
      if (is_data(op.code)) {
        const Kind k = op.code == Code::A ? Kind::Text
                       : op.code == Code::I || op.code == Code::L || op.code == Code::Z
                           ? Kind::Int
                           : Kind::Real;
        if (kinds.size() + static_cast<size_t>(op.rep) > static_cast<size_t>(STEPMAX))
          throw Problem("the template takes more than " + std::to_string(STEPMAX) +
                        " items in one pass");
        kinds.insert(kinds.end(), static_cast<size_t>(op.rep), k);
      }
      ++pc;
    }
  }
  return kinds;
}

}  // namespace zeb::rec::notation
