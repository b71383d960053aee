// The export front: every receptor's results at full precision for maps and
// plots, written while the receptor loop runs.
//
//   a CSV table       one row per receptor: run, receptor number, x, y and,
//                     per pollutant, the area, point, total and calibrated
//                     concentrations and the observed value;
//   a GeoJSON layer   one Point feature per receptor, in the deck's map
//                     units, with the same properties;
//   a rose CSV        per detail receptor, the averages by stability class
//                     and the area and point roses, one value a row.
//
// Reals are written as the shortest decimal that reads back as the same
// float.  The geodata outputs (a CRS, the GeoPackage, the grid and its
// rasters, contours, the KMZ) are in geo.h.  Every output is written beside
// its final name and renamed into place when complete.  Every writer of
// receptors is a Reporter of the run (engine/engine.h).  The command
// `zeb2-export` is exportcli/.
#pragma once

#include <limits.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "records/shortest.h"

namespace zeb::exports {

// ---------------------------------------------------------------------------
// Values as text.

// The shortest decimal that reads back as v ("nan", "inf", "-inf" for
// those): the record layer's (records/shortest.h).
using rec::shortest;
// The same as a JSON number, or null for a value that is not finite.
std::string json_number(float v);
// One CSV field: quoted (quotes doubled) when it holds a comma, a quote, a
// CR or an LF.
std::string csv_field(std::string_view s);
// The text of a CSV cell csv_field wrote (its quotes already removed): without
// the apostrophe that kept it from being a formula.
std::string csv_text(std::string_view cell);
// Text for HTML or XML: & < > " as entities; with `references`, each byte
// below 0x20 or from 0x7F on as a numeric reference to that code point (the
// deck's own single-byte text), without, those bytes kept (UTF-8 text).
std::string markup_text(std::string_view s, bool references);
// A JSON string with its quotes; a byte outside printable ASCII is written
// as the code point of the same number (the deck's text is single-byte).
std::string json_string(std::string_view s);
// The same for text in UTF-8 (what PROJ and GDAL write): each character
// as its code point; a byte that is not part of a well-formed character as
// json_string writes it.
std::string json_string_utf8(std::string_view s);
// Without leading and trailing blanks.
std::string trimmed(std::string_view s);

// ---------------------------------------------------------------------------
// Names.

// The name and version of zeb2-export, as --version shows it and the files
// that carry their source name it.
std::string version_text();

// Pollutant p as named by the deck, trimmed; "pollutant1" or "pollutant2"
// for a blank name, and the number appended ("SO2_1", "SO2_2") when both
// names are the same.
std::string pollutant_name(const Deck& D, int p);
// The direction of sector k: "N", "NNE", ... for 16 sectors, "000-010",
// ..., "350-360" for 36.
std::string direction_label(const Deck& D, int k);

// ---------------------------------------------------------------------------
// The records of the three outputs, appended to `out`.  `n` is the
// receptor's number in the deck (1 for the first receptor record).

// With Additions (observed.h), the observed values are the file's and the
// rows gain its columns.
struct Additions;
void csv_header(const Deck& D, std::string& out, const Additions* A = nullptr);
void csv_row(const Deck& D, int64_t n, const Slot& S, std::string& out,
             const Additions* A = nullptr);
// The columns that name a receptor in both tables: run, receptor, x, y.
void csv_receptor(const Deck& D, int64_t n, const Slot& S, std::string& out);

// With a Place, the run member carries the stacks, the area squares, the
// meteorology and the CRS, and with a CRS the points are longitude and
// latitude on WGS 84 (the properties keep x and y in map units).
class Place;
void geojson_head(const Deck& D, std::string& out, const Place* P = nullptr,
                  const Additions* A = nullptr);
void geojson_feature(const Deck& D, int64_t n, const Slot& S, bool first, std::string& out,
                     const Place* P = nullptr, const Additions* A = nullptr);
void geojson_tail(std::string& out);

// The rose CSV's rows end with from_deg and to_deg: the directions a
// sector covers, clockwise from north (355 and 5 for sector 1 of 36),
// empty for a stability class.
void rose_header(std::string& out);
// The directions sector k covers, clockwise from north in [0, 360).
void sector_span(const Deck& D, int k, float& from, float& to);
// Nothing for a table receptor (detail flag below 1).
void rose_rows(const Deck& D, int64_t n, const Slot& S, std::string& out);

// The contributions table: per receptor and pollutant one row for the area
// sources (their concentration, CONA), one per stack in deck order (its
// share of the point-source concentration) and, with a groups file, one per
// group (`group:NAME`, the total of its stacks).

// A groups file: CSV with the header `stack,group`, each stack in one group
// at most; the groups in the order they first appear.
struct Groups {
  struct Entry {
    int32_t stack = 0;  // the stack's number in deck order, from 1
    int32_t group = 0;  // index into names
    int line = 0;       // the line of the file it is on
  };
  std::string path;                           // as named by --groups
  std::vector<std::string> names;             // group names, blanks around them removed
  std::vector<Entry> entries;                 // one per row, in file order
  std::vector<std::vector<int32_t>> members;  // each group's stacks, in deck order
};
// One record of a CSV text (RFC 4180: fields separated by commas, a field
// in quotes may hold commas, quotes doubled and line ends); records end with
// CR LF or LF.  `line` counts the lines read; false at the end of the text,
// or with `problem` set for a record that is not well formed.
bool csv_record(std::string_view text, size_t& at, int& line, std::vector<std::string>& fields,
                std::string& problem);
// Reads a groups file; false with `problem` naming the line at fault.
bool read_groups(const std::string& path, Groups& G, std::string& problem);
// The same from the file's bytes; `path` names the file in the messages.
bool read_groups_text(std::string_view text, const std::string& path, Groups& G,
                      std::string& problem);
// Every stack named is one of the deck's NPS stacks; false with `problem`
// naming the line of the first that is not.
bool check_groups(const Groups& G, int32_t NPS, std::string& problem);

// Group g's total at a receptor: its stacks' shares of pollutant p added
// in deck order, carried in extended precision and rounded once.
float group_share(const Groups& G, size_t g, const Slot& S, int p);

void contributions_header(std::string& out);
// S carries the stacks' shares (the run's contributions on); G may be null.
void contributions_rows(const Deck& D, int64_t n, const Slot& S, const Groups* G, std::string& out);

// ---------------------------------------------------------------------------
// Output files.

// A write that failed, or a file that cannot be created.
struct OutputError {
  std::string path;
  int err = 0;
  std::string message = {};  // what a library said, shown instead of err's text
};

// One output file, written under a temporary name in the folder of its
// final name and renamed into place by `close` once complete, so that a file
// that was there stays exactly as it was until then.  A name that is a
// symbolic link replaces the file the link leads to; a device or a pipe is
// written directly.  Every failure throws OutputError; the destructor and
// `discard` remove the temporary, and so does `remove_temporary` from a
// signal handler.
class OutFile {
 public:
  OutFile() = default;
  ~OutFile();
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;

  // Makes the temporary beside the final name (its name ends in
  // `.extension` when one is given, for libraries that go by it).
  void open(const std::string& path, std::string_view extension = {});
  // Makes the file ready for `write`.
  void begin();
  bool is_open() const { return fd_ >= 0 || !temp_.empty(); }
  const std::string& path() const { return path_; }
  // For a file that a library writes itself: the temporary name, free for
  // the library to create.
  const std::string& library_path();
  void write(std::string_view s);
  // Writes out what is buffered and renames the file into place.
  void close();
  // The two halves of `close`: everything written out and the file closed,
  // then the rename (so that several outputs are renamed only once every
  // one is complete).
  void complete();
  void commit();
  // Closes and removes the temporary; the final name is not touched.
  void discard();
  // For a signal handler: removes the temporary, if there is one, and the
  // side files a library may have left beside it (async-signal-safe: no
  // allocation, no lock).
  void remove_temporary() const noexcept;

 private:
  void list_temporary();

  // The temporary's name as a signal handler reads it: complete before
  // `listed_` is set.
  std::atomic<bool> listed_{false};
  char listed_path_[PATH_MAX + 16] = {};
  int fd_ = -1;
  std::FILE* f_ = nullptr;
  std::string path_;            // as named on the command line
  std::string final_;           // the file replaced: the name, or where its links lead
  std::string temp_;            // the temporary, empty once renamed or removed
  bool direct_ = false;         // a device or pipe, written as it is
  bool library_wrote_ = false;  // the temporary was made by a library
  unsigned mode_ = 0644;        // permissions of the finished file
  char buf_[1 << 16];
};

// The final file an output name stands for: the name with every symbolic
// link of its last component followed.
std::string final_path(const std::string& path);
// One spelling of an output's final file (its folder resolved), the same
// for every name of it; false with `problem` set when the folder is missing.
bool output_identity(const std::string& path, std::string& key, std::string& problem);

// The contributions table as a further output, written into `file` when
// it is open, complete after the last receptor.
class ContributionsTable final : public Reporter {
 public:
  ContributionsTable(OutFile& file, const Groups* groups) : file_(file), groups_(groups) {}
  void begin(const Deck& D) override;
  void computed(const Deck& D, const Slot& S) override { receptor(D, ++n_, S); }
  void end(const Deck& D) override;

 private:
  void receptor(const Deck& D, int64_t n, const Slot& S);

  OutFile& file_;         // the table's file
  const Groups* groups_;  // the groups file's groups, or none
  std::string rec_;       // the rows of one receptor
  int64_t n_ = 0;         // receptors handed over so far
};

// The exporter: writes each computed receptor into the open files among the
// three, and shows how many receptors are done on standard error when asked.
// At the end: the end of the GeoJSON collection, the three files complete
// (not yet renamed into place), the progress line ended and a note on the
// arc limit, if any receptor met it.
class Exporter final : public Reporter {
 public:
  Exporter(OutFile& csv, OutFile& geojson, OutFile& roses, bool progress,
           const Place* place = nullptr, const Additions* additions = nullptr);
  // The CSV headers and the opening of the GeoJSON collection.
  void begin(const Deck& D) override;
  void computed(const Deck& D, const Slot& S) override;
  void end(const Deck& D) override;
  // Ends the progress line, if one is shown.
  void end_progress();
  int64_t receptors() const { return n_; }

 private:
  void show_progress(bool last);

  OutFile &csv_, &geojson_, &roses_;
  bool progress_;
  const Place* place_;
  const Additions* additions_;
  bool shown_ = false;
  int64_t n_ = 0;
  long long last_ms_ = 0;
  int64_t warned_ = 0, first_warned_ = 0;
  float first_x_ = 0, first_y_ = 0, first_km_ = 0;
  std::string rec_;
};

}  // namespace zeb::exports
