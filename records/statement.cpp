// The statement interpreter: walks the items of one READ or WRITE through
// its parsed template (repeat counts, groups, reversion, "/", ":",
// positioning, scale factor, sign and blank modes).
#include <cstring>
#include <string>

#include "records/convert.h"
#include "records/cursor.h"
#include "records/errors.h"
#include "records/format.h"
#include "records/limits.h"
#include "records/notation.h"
#include "records/records.h"
#include "records/state.h"
#include "records/units.h"

namespace zeb::rec {

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::Int: return "an integer";
    case Kind::Real: return "a real value";
    case Kind::Text: return "a 4-character text";
  }
  return "an item";
}

namespace {

// A descriptor as named in a diagnostic: without its repeat count.
std::string one(const Op& op) {
  // A copy, because the parsed template is shared by later statements and must not change.
  Op single = op;
  single.rep = 1;
  return describe(single);
}

[[noreturn]] void mismatch(State& s, const Op& op, const Cursor& c, bool input) {
  raise(s, Err::Kind,
        "item " + std::to_string(c.ordinal) + " is " + kind_name(c.kind()) + ", which cannot be " +
            (input ? "read" : "written") + " with " + one(op));
}

// The message derives the range from the decimals: d = 3 gives -2 to 4.
[[noreturn]] void bad_scale(State& s, const Op& op, int32_t k) {
  raise(s, Err::Template,
        "scale factor " + std::to_string(k) + "P does not suit " + one(op) +
            " (it must lie between " + std::to_string(1 - op.d) + " and " +
            std::to_string(op.d + 1) + ")");
}

// Position limit of a record.
void check_pos(State& s, int64_t pos) {
  // The position is 64 bits wide so that callers can add a width before the sum is narrowed. A
  // record of exactly RECMAX characters passes.
  if (pos > RECMAX)
    raise(s, Err::Limit,
          "the record would be longer than " + std::to_string(RECMAX) + " characters");
}

// X, TR, T and TL move the position (from 0) the same way on input and
// output; false for any other descriptor.
bool position(State& s, const Op& op, int32_t& pos) {
  switch (op.code) {
    case Code::X:
    case Code::TR:
      // Only the position moves. On output nothing is stored yet, so an X with no field after it
      // does not lengthen the record.
      check_pos(s, int64_t{pos} + op.w);
      pos += op.w;
      return true;
    case Code::T:
      check_pos(s, op.w - 1);
      // Columns count from 1 in the template and from 0 here: T10 sets position 9.
      pos = op.w - 1;
      return true;
    // Moving left stops at the first column: TL10 from position 4 gives 0.
    case Code::TL: pos = pos > op.w ? pos - op.w : 0; return true;
    default: return false;
  }
}

// The modes of a statement: they start afresh with every statement.
struct Modes {
  int32_t k = 0;      // scale factor
  bool plus = false;  // SP
  bool bz = false;    // BZ
  // A data edit of the template under these modes.
  DataEdit edit(const Op& op) const {
    DataEdit ed;
    ed.letter = op.code == Code::D ? 'D' : 'E';
    ed.w = op.w;
    ed.d = op.d;
    ed.e = op.e;
    ed.m = op.m;
    ed.k = k;
    ed.plus = plus;
    ed.bz = bz;
    return ed;
  }
  void set(const Op& op) {
    switch (op.code) {
      case Code::S:
      case Code::SS: plus = false; break;
      case Code::SP: plus = true; break;
      case Code::BN: bz = false; break;
      case Code::BZ: bz = true; break;
      // For P, the width member carries the scale factor.
      case Code::P: k = op.w; break;
      default: break;
    }
  }
};

// ---------------------------------------------------------------- output

// A WRITE statement: its record under construction and its modes.
struct Output {
  State& s;
  Unit& u;
  char* outrec;  // the record being built (RECMAX characters)
  Modes mode;
  int32_t pos = 0;  // next position, from 0
  int32_t len = 0;  // characters actually written

  // Reserves the next w characters and returns where they start. A gap left by X, T or TR is
  // blanked here: with len 4 and pos 10, indexes 4 to 9 become blanks. The reserved characters
  // themselves are not cleared and may hold older text, so the caller must fill all of them.
  char* field(int32_t w) {
    // Checked before anything is stored, since the buffer holds only RECMAX characters.
    check_pos(s, int64_t{pos} + w);
    if (pos > len) std::memset(outrec + len, ' ', static_cast<size_t>(pos - len));
    char* f = outrec + pos;
    pos += w;
    if (pos > len) len = pos;
    return f;
  }
  bool end_record() {
    emit_record(s, u, outrec, len);
    pos = len = 0;
    // Diagnostics name the record now being built, one past those already emitted.
    s.stmt.record = u.nrec + 1;
    return true;
  }
  void data(const Op& op, const Cursor& c) {
    const Kind kind = c.kind();
    const char* p = c.ptr();
    int32_t iv;
    float x;
    // The item's four bytes are copied out both ways; each case below uses only the reading that
    // its kind check allows. Copying avoids reading the storage through a pointer of the wrong
    // type.
    std::memcpy(&iv, p, 4);
    std::memcpy(&x, p, 4);
    const DataEdit ed = mode.edit(op);
    switch (op.code) {
      case Code::I:
        if (kind != Kind::Int) mismatch(s, op, c, false);
        put_I(field(op.w), ed, iv);
        break;
      case Code::F:
        if (kind != Kind::Real) mismatch(s, op, c, false);
        put_F(field(op.w), ed, x);
        break;
      case Code::E:
      case Code::D:
        if (kind != Kind::Real) mismatch(s, op, c, false);
        // A refused scale factor raises after the field is reserved; the unfinished record is
        // never emitted.
        if (!put_E(field(op.w), ed, x)) bad_scale(s, op, mode.k);
        break;
      case Code::G:
        if (kind == Kind::Int) {
          DataEdit plain = ed;
          // An integer under G is edited as I, but with this value in place of the template's own
          // m.
          plain.m = -1;
          put_I(field(op.w), plain, iv);
        } else if (kind == Kind::Text) {
          put_A(field(op.w), ed, p);
        } else if (!put_G(field(op.w), ed, x)) {
          bad_scale(s, op, mode.k);
        }
        break;
      case Code::L:
        if (kind != Kind::Int) mismatch(s, op, c, false);
        put_L(field(op.w), ed, iv != 0);
        break;
      case Code::A:
        if (kind != Kind::Text) mismatch(s, op, c, false);
        put_A(field(op.w), ed, p);
        break;
      // Z has no kind check: it writes the raw bits of an integer, a real or a text alike.
      case Code::Z: {
        uint32_t bits;
        std::memcpy(&bits, p, 4);
        put_Z(field(op.w), ed, bits);
        break;
      }
      default: break;
    }
  }
  void control(const Op& op, const Format& F) {
    switch (op.code) {
      case Code::Text:
        // Each repetition reserves its own field, so the limit is checked every time and the first
        // one blanks any gap before it.
        for (int32_t r = 0; r < op.rep; ++r)
          std::memcpy(field(op.len), F.lits.data() + op.text, static_cast<size_t>(op.len));
        break;
      default:
        // Whatever is not a move is taken as a mode; set ignores codes it does not know.
        if (!position(s, op, pos)) mode.set(op);
        break;
    }
  }
};

// ----------------------------------------------------------------- input

TracedItem traced_item(Kind kind, const char* p, int64_t record, int32_t column, int32_t width) {
  TracedItem t;
  t.kind = kind;
  t.record = record;
  t.column = column;
  t.width = width;
  // The value is read back from the item's storage, so the trace shows what the program received.
  if (kind == Kind::Int)
    std::memcpy(&t.i, p, 4);
  else if (kind == Kind::Real)
    std::memcpy(&t.f, p, 4);
  else
    std::memcpy(t.t.c, p, 4);
  return t;
}

// A READ statement: its modes, its place in the record, and what it has
// read when the read is traced.
struct Input {
  State& s;
  Unit& u;
  // The same buffer serves every short field, so a pointer returned by field is good only until
  // the next call.
  char* infield;  // a field padded with blanks past the end of the record
  bool end_branch;
  Modes mode;
  int32_t pos = 0;
  bool tracing = false;

  // The w characters of a field, blanks past the end of the record; in a
  // field that is not text (`numeric`) a tab counts as a blank.
  const char* field(int32_t w, int32_t& at, bool numeric = true) {
    check_pos(s, int64_t{pos} + w);
    at = pos;
    int32_t have = u.reclen - pos;
    // After a move past the end of the record nothing is left to copy, and the field is all
    // blanks.
    if (have < 0) have = 0;
    if (have > w) have = w;
    const char* r = u.rec + at;
    pos += w;
    if (have >= w && (!numeric || std::memchr(r, '\t', static_cast<size_t>(w)) == nullptr))
      return r;
    std::memcpy(infield, r, static_cast<size_t>(have));
    std::memset(infield + have, ' ', static_cast<size_t>(w - have));
    if (numeric)
      for (int32_t i = 0; i < have; ++i)
        if (infield[i] == '\t') infield[i] = ' ';
    return infield;
  }
  // Moves on to the next record. At the end of the input it returns false if the statement has an
  // end branch, which walk passes up, and raises otherwise.
  bool end_record() {
    pos = 0;
    if (next_record(s, u)) {
      s.stmt.record = u.nrec;
      if (tracing) s.traced.records.push_back(u.nrec);
      return true;
    }
    if (!end_branch) {
      s.stmt.record = 0;
      raise(s, Err::End,
            "the input ended after record " + std::to_string(u.nrec) + " of " + shown(u.name) +
                " while the statement needed another record");
    }
    return false;
  }
  [[noreturn]] void unreadable(const Op& op, const char* f, int32_t at, const InputError& e) {
    // Columns count from 1: a field starting at index 10 with its bad character at offset 2
    // reports column 13. A value out of range or a lack of digits has no single culprit, so the
    // field's first column, 11, is given.
    s.stmt.column = at + 1 + (e.bad == Bad::Range || e.bad == Bad::NoDigits ? 0 : e.at);
    std::string field_text = "\"" + shown(std::string_view(f, static_cast<size_t>(op.w))) + "\"";
    std::string what;
    const std::string ch = e.bad == Bad::Range || e.bad == Bad::NoDigits
                               ? std::string()
                               : "\"" + shown(std::string_view(f + e.at, 1)) + "\"";
    switch (e.bad) {
      case Bad::Sign: what = "a second sign " + ch + " in"; break;
      case Bad::Point:
        what = op.code == Code::I ? "a decimal point in" : "a second decimal point in";
        break;
      case Bad::NoDigits: what = "no digits in"; break;
      case Bad::Exponent: what = "an exponent without digits at " + ch + " in"; break;
      case Bad::Range: what = "a value out of range in"; break;
      default: what = "the character " + ch + ", which cannot stand in"; break;
    }
    raise(s, Err::Field,
          what + " the " + one(op) + " field " + field_text + " (columns " +
              std::to_string(at + 1) + "-" + std::to_string(at + op.w) + ")");
  }
  void data(const Op& op, const Cursor& c) {
    const Kind kind = c.kind();
    char* p = c.ptr();
    int32_t at = 0;
    InputError e;
    const DataEdit ed = mode.edit(op);
    Code code = op.code;
    // G takes its meaning from the item. op is left as it was, so diagnostics still name the
    // descriptor of the template.
    if (code == Code::G)
      code = kind == Kind::Int ? Code::I : kind == Kind::Text ? Code::A : Code::F;
    switch (code) {
      case Code::I: {
        if (kind != Kind::Int) mismatch(s, op, c, true);
        const char* f = field(op.w, at);
        int32_t v;
        // Decoded into a local first, so an unreadable field leaves the item's old value alone.
        // The cases below with a local v do the same.
        if (!get_I(f, ed, v, e)) unreadable(op, f, at, e);
        std::memcpy(p, &v, 4);
        break;
      }
      case Code::F:
      case Code::E:
      case Code::D: {
        if (kind != Kind::Real) mismatch(s, op, c, true);
        const char* f = field(op.w, at);
        float v;
        if (!get_F(f, ed, v, e)) unreadable(op, f, at, e);
        std::memcpy(p, &v, 4);
        break;
      }
      case Code::L: {
        if (kind != Kind::Int) mismatch(s, op, c, true);
        const char* f = field(op.w, at);
        int32_t v;
        if (!get_L(f, ed, v, e)) unreadable(op, f, at, e);
        std::memcpy(p, &v, 4);
        break;
      }
      case Code::A:
        if (kind != Kind::Text) mismatch(s, op, c, true);
        // Not numeric: a tab in text is kept as a character.
        get_A(field(op.w, at, false), ed, p);
        break;
      case Code::Z: {
        const char* f = field(op.w, at);
        uint32_t v;
        if (!get_Z(f, ed, v, e)) unreadable(op, f, at, e);
        std::memcpy(p, &v, 4);
        break;
      }
      default: return;
    }
    // Must follow the conversion, because traced_item reads the stored value.
    if (tracing) {
      s.traced.items.push_back(traced_item(kind, p, u.nrec, at + 1, op.w));
      s.traced.items.back().item = static_cast<int32_t>(c.ordinal);
    }
  }
  void control(const Op& op, const Format&) {
    switch (op.code) {
      case Code::Text:  // text in an input template passes over its columns
        // Multiplied in 64 bits, so the limit is checked before the product is narrowed. A text of
        // 3 characters repeated twice passes over 6 columns.
        check_pos(s, int64_t{pos} + int64_t{op.len} * op.rep);
        pos += op.len * op.rep;
        break;
      default:
        if (!position(s, op, pos)) mode.set(op);
        break;
    }
  }
};

// ---------------------------------------------------------------- layout

// A READ statement walked without a unit: where each item lies, under
// which descriptor and modes.  Records are counted, never read.
struct Layout {
  State& s;
  std::vector<notation::Placed>& out;
  Modes mode;
  int32_t pos = 0;
  // Starts at 1 because layout_stmt, unlike read_stmt, does not call end_record before the walk.
  int32_t record = 1;

  bool end_record() {
    pos = 0;
    ++record;
    s.stmt.record = record;
    return true;
  }
  void data(const Op& op, const Cursor& c) {
    const Kind kind = c.kind();
    Code code = op.code;
    if (code == Code::G)
      code = kind == Kind::Int ? Code::I : kind == Kind::Text ? Code::A : Code::F;
    // The same pairings that Input::data accepts, with G already resolved by the item's kind.
    const bool fits =
        code == Code::Z || (code == Code::I && kind == Kind::Int) ||
        (code == Code::L && kind == Kind::Int) || (code == Code::A && kind == Kind::Text) ||
        ((code == Code::F || code == Code::E || code == Code::D) && kind == Kind::Real);
    if (!fits) mismatch(s, op, c, true);
    check_pos(s, int64_t{pos} + op.w);
    notation::Placed p;
    p.item = static_cast<int32_t>(c.ordinal);
    p.kind = kind;
    // Built from op rather than the resolved code, so it describes what the template says.
    p.descriptor = one(op);
    p.letter = p.descriptor.empty() ? '?' : p.descriptor[0];
    p.width = op.w;
    p.decimals = op.d;
    p.exponent = op.e;
    p.minimum = op.m;
    p.scale = mode.k;
    p.blank_zero = mode.bz;
    p.plus = mode.plus;
    p.record = record;
    p.column = pos + 1;
    out.push_back(std::move(p));
    pos += op.w;
  }
  void control(const Op& op, const Format&) {
    switch (op.code) {
      case Code::Text:
        check_pos(s, int64_t{pos} + int64_t{op.len} * op.rep);
        pos += op.len * op.rep;
        break;
      default:
        if (!position(s, op, pos)) mode.set(op);
        break;
    }
  }
};

// Walks the template until the items are done; false when the input ended
// and the statement has an end branch.
template <class Io>
bool walk(State& s, const Format& F, Cursor& c, Io& io) {
  struct Frame {
    int32_t open;
    int32_t left;
  };
  // One frame per open parenthesis, with frame 0 for the outermost pair. Depth is not checked
  // here, so the parsed template must nest no deeper than this array allows.
  Frame st[DEPTHMAX + 1];
  int32_t depth = 1;
  st[0] = {0, 1};
  const Op* ops = F.ops.data();
  int32_t pc = 1;
  // Without this check, reverting to a part of the template that has no data descriptor would loop
  // for ever while items remain.
  bool took = false;  // an item was transferred since the last reversion
  for (;;) {
    const Op& op = ops[pc];
    switch (op.code) {
      case Code::Open:
        st[depth++] = {pc, op.rep};
        ++pc;
        break;
      case Code::Close:
        if (depth > 1) {
          // left counts the passes including the present one: a group repeated 3 times goes back
          // at 2 and at 1, and is left at 0.
          if (--st[depth - 1].left > 0) {
            pc = st[depth - 1].open + 1;
          } else {
            --depth;
            ++pc;
          }
          break;
        }
        // The outermost parenthesis: with no items left the statement is done, otherwise the
        // template is used again. The last record is not ended here; write_stmt does that for
        // output.
        if (!c.more()) return true;
        if (!took)
          raise(s, Err::NoData,
                "item " + std::to_string(c.ordinal) +
                    " and those after it have no data descriptor to take them");
        took = false;
        if (!io.end_record()) return false;
        // Reversion starts a new record and resumes at F.rev. The depth is 1 again at this point,
        // so groups met from there on are stacked afresh.
        pc = F.rev;
        break;
      case Code::Colon:
        // Ends the statement early when the items are used up, so text after the colon is not
        // written.
        if (!c.more()) return true;
        ++pc;
        break;
      case Code::Slash:
        // On output the first repetition ends the current record and each further one emits an
        // empty record, so 3/ gives two empty ones. On input the records between are read and
        // passed over.
        for (int32_t r = 0; r < op.rep; ++r)
          if (!io.end_record()) return false;
        ++pc;
        break;
      default:
        if (is_data(op.code)) {
          for (int32_t r = 0; r < op.rep; ++r) {
            // Asked before every repetition: 5I3 with two items transfers two and ends the walk
            // there, leaving out anything that follows.
            if (!c.more()) return true;
            io.data(op, c);
            c.next();
            took = true;
          }
        } else {
          io.control(op, F);
        }
        ++pc;
        break;
    }
  }
}

}  // namespace

void begin_trace(State& s, int32_t unit, std::string_view fmt) {
  TracedRead& t = s.traced;
  t.unit = unit;
  // The same object serves every traced READ, so the previous one's lists are emptied first.
  t.records.clear();
  t.items.clear();
  t.doing = s.doing_text != nullptr ? std::string_view(s.doing_text) : std::string_view();
  t.fmt = fmt;
}

void write_stmt(Runtime& io, int32_t unit, std::string_view fmt, std::span<const Item> items) {
  State& s = io.state();
  // Set before the unit is connected and the template parsed, so that a failure in either is
  // reported against this statement.
  s.stmt = Stmt{"WRITE", unit, fmt, 0, 0};
  Unit& u = unit_for_write(s, unit);
  s.stmt.record = u.nrec + 1;
  const Format& F = format_of(s, fmt);
  s.stmt.fmt = F.src;
  Output out{s, u, s.record.get(), {}};
  Cursor c{items.data(), items.data() + items.size()};
  walk(s, F, c, out);
  // Ends the last record, and so writes one even for an empty item list. The result of walk can be
  // ignored because Output::end_record cannot return false.
  out.end_record();
  // Reached only on a normal end: after an error the statement stays recorded.
  s.stmt.what = nullptr;
}

// Returns false only when the input ends and end_branch is set. Items filled from earlier records
// of the same statement then keep their new values.
bool read_stmt(Runtime& io, int32_t unit, std::string_view fmt, std::span<const Item> items,
               bool end_branch) {
  State& s = io.state();
  s.stmt = Stmt{"READ", unit, fmt, 0, 0};
  Unit& u = unit_for_read(s, unit);
  const Format& F = format_of(s, fmt);
  s.stmt.fmt = F.src;
  Input in{s, u, s.record.get(), end_branch, {}};
  if (s.trace) {
    in.tracing = true;
    begin_trace(s, unit, F.src);
  }
  Cursor c{items.data(), items.data() + items.size()};
  // Every input statement starts with a new record; what is left of the
  // last record read is passed over.
  bool done = in.end_record() && walk(s, F, c, in);
  s.stmt.what = nullptr;
  // Called only for a completed READ, one cut short by the end of the input is not traced. The
  // object passed is refilled by the next traced READ.
  if (done && in.tracing) s.trace(s.traced);
  return done;
}

// Connects no unit; the unit and record set below serve only diagnostics. Placements are appended
// to out, which is not cleared first. Returns the last record reached: (I3) with three integers
// reverts twice and gives 3.
int32_t layout_stmt(Runtime& io, std::string_view fmt, std::span<const Item> items,
                    std::vector<notation::Placed>& out) {
  State& s = io.state();
  s.stmt = Stmt{"READ", 1, fmt, 1, 0};
  const Format& F = format_of(s, fmt);
  s.stmt.fmt = F.src;
  Layout lay{s, out, {}};
  Cursor c{items.data(), items.data() + items.size()};
  walk(s, F, c, lay);
  s.stmt.what = nullptr;
  return lay.record;
}

}  // namespace zeb::rec
