// The contributions table: per receptor and pollutant, the area sources'
// concentration, each stack's share of the point-source concentration and
// the totals of the groups of stacks a groups file names.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "export/export.h"

namespace zeb::exports {

// Reads one record from `at` and leaves `at` just after its line end. Reaching the end of the text
// leaves `problem` untouched, so a caller must pass it in empty to tell the end from a malformed
// record.
bool csv_record(std::string_view text, size_t& at, int& line, std::vector<std::string>& fields,
                std::string& problem) {
  fields.clear();
  if (at >= text.size()) return false;
  // Counts the record's first line; line feeds inside quotes add to it below, so `line` ends as
  // the last line the record touches.
  ++line;
  std::string field;
  bool quoted = false;      // inside quotes
  bool was_quoted = false;  // the field began with a quote
  for (;;) {
    // The last record needs no line end. A trailing comma still yields a field: "a," gives "a" and
    // an empty one.
    if (at >= text.size()) {
      if (quoted) {
        problem = "a quoted field without its closing quote";
        return false;
      }
      fields.push_back(field);
      return true;
    }
    const char c = text[at++];
    if (quoted) {
      if (c == '"') {
        // Inside quotes, two quotes stand for one and the field goes on; a single one closes it.
        // Thus "a""b" in the file reads as a"b.
        if (at < text.size() && text[at] == '"') {
          field += '"';
          ++at;
        } else {
          quoted = false;
        }
      } else {
        if (c == '\n') ++line;
        field += c;
      }
      continue;
    }
    if (c == ',') {
      fields.push_back(field);
      field.clear();
      was_quoted = false;
    } else if (c == '\n' || (c == '\r' && at < text.size() && text[at] == '\n')) {
      // `at` is already past the CR, so this skips the LF of the pair. A CR without an LF after it
      // is no line end and is kept as text in an unquoted field.
      if (c == '\r') ++at;
      fields.push_back(field);
      return true;
    } else if (c == '"' && field.empty() && !was_quoted) {
      // `was_quoted` stays set until the next comma, which lets the branch below refuse text that
      // follows the closing quote.
      quoted = was_quoted = true;
    } else if (was_quoted) {
      problem = "text after the closing quote of a field";
      return false;
    } else if (c == '"') {
      problem = "a quote inside a field that does not begin with one";
      return false;
    } else {
      field += c;
    }
  }
}

namespace {

// Without leading and trailing blanks and tabs.
std::string stripped(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

}  // namespace

bool read_groups(const std::string& path, Groups& G, std::string& problem) {
  G = Groups{};
  G.path = path;
  // Binary mode keeps the bytes as they are, since csv_record handles both kinds of line end
  // itself.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    problem = "cannot read the groups file " + path + ": " + std::strerror(errno);
    return false;
  }
  // A folder opens as a stream that reads nothing: say what it is.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    problem = "cannot read the groups file " + path + ": " + std::strerror(EISDIR);
    return false;
  }
  std::ostringstream all;
  all << in.rdbuf();
  return read_groups_text(all.str(), path, G, problem);
}

// Checks the rows one by one and builds the member lists last, so G is complete only when this
// returns true; after a failure it may hold the rows accepted so far.
bool read_groups_text(std::string_view text, const std::string& path, Groups& G,
                      std::string& problem) {
  G = Groups{};
  G.path = path;
  // A byte-order mark before the header (spreadsheets write one) is no field.
  size_t at = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  int line = 0;
  std::vector<std::string> f;
  std::string why;
  const auto bad = [&](int where, const std::string& what) {
    problem = "--groups " + path + ", line " + std::to_string(where) + ": " + what;
    return false;
  };
  bool header = false;
  for (;;) {
    const int first = line + 1;  // the line the record begins on
    // An empty `why` means the text ended; otherwise the record was malformed and is reported at
    // its first line.
    if (!csv_record(text, at, line, f, why)) {
      if (!why.empty()) return bad(first, why);
      break;
    }
    if (f.size() == 1 && stripped(f[0]).empty()) continue;  // an empty line
    if (!header) {
      if (f.size() != 2 || stripped(f[0]) != "stack" || stripped(f[1]) != "group")
        return bad(first, "the header must be stack,group");
      header = true;
      continue;
    }
    if (f.size() != 2)
      return bad(first, std::to_string(f.size()) + " fields where two (stack,group) belong");
    const std::string number = stripped(f[0]);
    const std::string name = stripped(f[1]);
    int32_t J = 0;
    // Nine digits at most keep the value at 999999999 or below, which fits an int32_t, so neither
    // stol nor the cast can overflow. Signs are refused, "007" is read as 7, and "0" passes here
    // but fails the test J < 1.
    bool digits = !number.empty() && number.size() <= 9;
    for (char c : number) digits = digits && c >= '0' && c <= '9';
    if (digits) J = static_cast<int32_t>(std::stol(number));
    if (!digits || J < 1)
      return bad(first, "the stack \"" + number + "\" is not a stack number (1, 2, ...)");
    if (name.empty()) return bad(first, "stack " + number + " has no group name");
    // The numbers are compared, not their text, so "7" and "07" clash. A repeated stack is refused
    // even when it names the same group, as its share would otherwise be added twice.
    for (const Groups::Entry& e : G.entries)
      if (e.stack == J)
        return bad(first, "stack " + std::to_string(J) + " is in a group already (line " +
                              std::to_string(e.line) + ")");
    // Finds the name's index, or the index it gets when appended: names A, B, A give 0, 1, 0.
    int32_t g = 0;
    while (g < static_cast<int32_t>(G.names.size()) && G.names[static_cast<size_t>(g)] != name) ++g;
    if (g == static_cast<int32_t>(G.names.size())) G.names.push_back(name);
    G.entries.push_back({J, g, first});
  }
  if (!header) return bad(1, "the header must be stack,group (the file is empty)");
  // Rows 3,A then 1,B then 2,A give the lists {3, 2} and {1}, sorted next into {2, 3} and {1}.
  G.members.assign(G.names.size(), {});
  for (const Groups::Entry& e : G.entries)
    G.members[static_cast<size_t>(e.group)].push_back(e.stack);
  for (auto& m : G.members) std::sort(m.begin(), m.end());  // deck order
  return true;
}

// The reader has already refused numbers below 1, so the upper bound is all that is left to test
// once the deck's stack count is known.
bool check_groups(const Groups& G, int32_t NPS, std::string& problem) {
  for (const Groups::Entry& e : G.entries)
    if (e.stack > NPS) {
      problem = "--groups " + G.path + ", line " + std::to_string(e.line) + ": stack " +
                std::to_string(e.stack) + " is not in the deck, which has " +
                (NPS == 0   ? std::string("no stack")
                 : NPS == 1 ? std::string("1 stack")
                            : std::to_string(NPS) + " stacks");
      return false;
    }
  return true;
}

// Stack J's share is at index J - 1. Stacks beyond the end of SHARE are skipped, so a group with
// no stack in it totals 0.
float group_share(const Groups& G, size_t g, const Slot& S, int p) {
  long double sum = 0;
  for (int32_t J : G.members[g])
    if (J <= static_cast<int32_t>(S.SHARE.size())) sum += S.SHARE[static_cast<size_t>(J - 1)](p);
  return static_cast<float>(sum);
}

void contributions_header(std::string& out) {
  out += "run,receptor,x,y,pollutant,source,value\r\n";
}

// Appends to `out` without clearing it. With 3 stacks and 2 groups, a receptor gets 2 × (1 + 3 +
// 2) = 12 rows.
void contributions_rows(const Deck& D, int64_t n, const Slot& S, const Groups* G,
                        std::string& out) {
  const auto row = [&](const std::string& pollutant, std::string_view source, float value) {
    csv_receptor(D, n, S, out);
    out += ',';
    out += pollutant;
    out += ',';
    out += source;
    out += ',';
    out += shortest(value);
    out += "\r\n";
  };
  for (int p = 1; p <= 2; ++p) {
    const std::string pollutant = csv_field(pollutant_name(D, p));
    row(pollutant, "area", S.R.CONA(p));
    for (size_t J = 0; J < S.SHARE.size(); ++J)
      row(pollutant, std::to_string(J + 1), S.SHARE[J](p));
    if (G == nullptr) continue;
    // The prefix keeps a group apart from the stacks: a group named 3 is written as group:3, while
    // stack 3 is plain 3.
    for (size_t g = 0; g < G->names.size(); ++g)
      row(pollutant, csv_field("group:" + G->names[g]), group_share(*G, g, S, p));
  }
}

void ContributionsTable::begin(const Deck&) {
  if (!file_.is_open()) return;
  file_.begin();
  rec_.clear();
  contributions_header(rec_);
  file_.write(rec_);
}

void ContributionsTable::receptor(const Deck& D, int64_t n, const Slot& S) {
  if (!file_.is_open()) return;
  // The buffer is reused between receptors and must be emptied first, because contributions_rows
  // appends.
  rec_.clear();
  contributions_rows(D, n, S, groups_, rec_);
  file_.write(rec_);
}

// The file is finished but keeps its temporary name; the rename is a separate `commit`, left to
// the owner of the file.
void ContributionsTable::end(const Deck&) { file_.complete(); }

}  // namespace zeb::exports
