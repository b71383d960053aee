// A deck-aware mutator for the whole-deck target: most changes keep the
// deck's line structure, so that mutated decks get past the first cards and
// reach the models with odd numbers instead of failing on the first record.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

// Values at the edges of what the models take.
const char* const EDGES[] = {"0",      "-1",     "1",          "2",           "0.",     "-0.",
                             "1.E38",  "-1.E38", "3.E38",      "1.E-38",      "1.E-45", "1.E-8",
                             "99999",  "999999", "2147483647", "-2147483648", "65536",  "0.5",
                             "0.4999", "16",     "36",         "20",          "200",    "201",
                             "50",     "51",     "100",        "7",           "8",      "6.28318",
                             "1.E10",  "-1.E10", "273.16",     "1.E5"};

std::vector<std::string> lines_of(const uint8_t* data, size_t size) {
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 0; i < size; ++i) {
    cur += static_cast<char>(data[i]);
    if (data[i] == '\n') {
      lines.push_back(cur);
      cur.clear();
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

bool numeric(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'E';
}

// Replaces one number of the line by an edge value, in the same columns
// when it fits.
void edge_value(std::string& line, std::mt19937& rng) {
  struct Token {
    size_t field, start, end;  // the field begins at its leading blanks
  };
  std::vector<Token> tokens;
  for (size_t i = 0; i < line.size();) {
    if (numeric(line[i])) {
      size_t j = i;
      while (j < line.size() && numeric(line[j])) ++j;
      size_t start = i;
      while (start > 0 && line[start - 1] == ' ') --start;  // the field's leading blanks
      tokens.push_back({start, i, j});
      i = j;
    } else {
      ++i;
    }
  }
  if (tokens.empty()) return;
  const Token t = tokens[rng() % tokens.size()];
  std::string v = EDGES[rng() % (sizeof EDGES / sizeof EDGES[0])];
  const size_t w = t.end - t.field;
  if (v.size() <= w) {
    line.replace(t.field, w, std::string(w - v.size(), ' ') + v);
  } else {
    line.replace(t.start, t.end - t.start, v);  // wider: the next columns move on
  }
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned int seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> lines = lines_of(data, size);
  const unsigned how = rng() % 4;
  if (how == 0 || lines.empty()) return LLVMFuzzerMutate(data, size, max_size);
  const size_t k = rng() % lines.size();
  if (how == 1) {
    std::string& l = lines[k];
    const size_t cap = l.size() + 16;
    l.resize(cap);
    const size_t n = LLVMFuzzerMutate(reinterpret_cast<uint8_t*>(l.data()), cap - 16, cap);
    l.resize(n);
  } else if (how == 2) {
    edge_value(lines[k], rng);
  } else if (rng() % 2 == 0) {
    lines.insert(lines.begin() + static_cast<long>(k), lines[k]);
  } else {
    lines.erase(lines.begin() + static_cast<long>(k));
  }
  std::string out;
  for (const auto& l : lines) out += l;
  if (out.size() > max_size) out.resize(max_size);
  std::memcpy(data, out.data(), out.size());
  return out.size();
}
