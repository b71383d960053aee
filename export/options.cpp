// The command line: options, usage, version and the outputs it names.
#include <string_view>

#include "export/export.h"

namespace zeb::exports {

std::string usage_text() {
  return "usage: zeb2-export DECK [--csv FILE] [--geojson FILE] [--rose-csv FILE] [--out DIR]\n"
         "\n"
         "Runs every receptor of the deck DECK and writes the results at full precision:\n"
         "  --csv FILE       one row per receptor (CSV)\n"
         "  --geojson FILE   one Point feature per receptor, in the deck's map units\n"
         "  --rose-csv FILE  stability averages and roses of the detail receptors (CSV)\n"
         "  --out DIR        write the outputs not named above into DIR, as\n"
         "                   NAME.csv, NAME.geojson and NAME-roses.csv (NAME: the\n"
         "                   deck's file name without its extension); DIR is created\n"
         "                   if missing\n"
         "  --help           show this text and exit\n"
         "  --version        show the version and exit\n"
         "With no output named, the three are written in the current directory.\n"
         "The deck is read from DECK as a whole; the printed report and punch records\n"
         "of zeb2 are not written.\n"
         "\n"
         "Exit status: 0 done, 1 a check of the deck failed, 2 usage error, missing deck\n"
         "or unwritable output, 255 a run-time error (a card that cannot be read).\n";
}

// The message, then the first line of usage_text alone, cut just after its first newline. That
// line must therefore stay a complete synopsis by itself.
std::string usage_error_text(std::string_view problem) {
  const std::string u = usage_text();
  return "zeb2-export: " + std::string(problem) + "\n" + u.substr(0, u.find('\n') + 1) +
         "Try 'zeb2-export --help' for more.\n";
}

std::string version_text() {
  return "zeb2-export 1.0 (ZEB2 long-term concentration run, version 2.0)\n";
}

// Reads the arguments from left to right and stops at the first error with `problem` set; `O` then
// holds whatever was read before it. --help and --version do not end the scan, so a bad option
// after them still fails.
bool parse_options(int argc, const char* const* argv, Options& O, std::string& problem) {
  O = Options{};
  bool decks_only = false;  // after "--"
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // A lone "-" is too short to be an option and is taken as the deck, as is everything after
    // "--".
    if (!decks_only && a.size() > 1 && a[0] == '-') {
      if (a == "--") {
        decks_only = true;
        continue;
      }
      if (a == "--help" || a == "-h") {
        O.help = true;
        continue;
      }
      if (a == "--version") {
        O.version = true;
        continue;
      }
      std::string_view name = a, value;
      bool has_value = false;
      // Only the first '=' splits, so --csv=a=b names the file a=b.
      if (const size_t eq = a.find('='); eq != std::string_view::npos) {
        name = a.substr(0, eq);
        value = a.substr(eq + 1);
        has_value = true;
      }
      std::string* dest = nullptr;
      if (name == "--csv") dest = &O.csv;
      else if (name == "--geojson") dest = &O.geojson;
      else if (name == "--rose-csv") dest = &O.roses;
      else if (name == "--out") dest = &O.out;
      // --help=x ends here too, since the flags above match only the bare word.
      if (dest == nullptr) {
        problem = "unknown option " + std::string(name);
        return false;
      }
      if (!has_value) {
        if (i + 1 >= argc) {
          problem = "option " + std::string(name) + " needs a value";
          return false;
        }
        // The next argument is taken whatever it looks like: --csv --out names a file called
        // --out.
        value = argv[++i];
      }
      // An empty string in `O` means "not named", both for the check below and in `targets`, so an
      // empty value cannot be accepted.
      if (value.empty()) {
        problem = "option " + std::string(name) + " needs a value";
        return false;
      }
      if (!dest->empty()) {
        problem = "option " + std::string(name) + " given twice";
        return false;
      }
      *dest = std::string(value);
      continue;
    }
    if (!O.deck.empty()) {
      problem = "more than one deck: " + O.deck + " and " + std::string(a);
      return false;
    }
    O.deck = std::string(a);
  }
  // Neither of these needs a deck, so they return before the check for one.
  if (O.help || O.version) return true;
  if (O.deck.empty()) {
    problem = "no deck named";
    return false;
  }
  return true;
}

namespace {

// The deck's file name without its folder and its last extension.
std::string deck_name(const std::string& deck) {
  // runs/a.b.dat gives a.b. A leading dot is no extension, so .deck stays whole, and a path ending
  // in '/' leaves nothing and falls back to zeb2.
  std::string base = deck;
  if (const size_t slash = base.find_last_of('/'); slash != std::string::npos)
    base = base.substr(slash + 1);
  if (const size_t dot = base.find_last_of('.'); dot != std::string::npos && dot > 0)
    base = base.substr(0, dot);
  return base.empty() ? "zeb2" : base;
}

}  // namespace

Targets targets(const Options& O) {
  Targets T{O.csv, O.geojson, O.roses};
  const bool named = !O.csv.empty() || !O.geojson.empty() || !O.roses.empty();
  if (named && O.out.empty()) return T;
  const std::string dir = O.out.empty() ? "" : (O.out.back() == '/' ? O.out : O.out + "/");
  const std::string base = dir + deck_name(O.deck);
  if (T.csv.empty()) T.csv = base + ".csv";
  if (T.geojson.empty()) T.geojson = base + ".geojson";
  if (T.roses.empty()) T.roses = base + "-roses.csv";
  return T;
}

}  // namespace zeb::exports
