// The exporter: each computed receptor into the open output files, a
// progress line on a terminal, a note on the arc limit at the end.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "export/export.h"

namespace zeb::exports {

namespace {

// The steady clock never jumps when the system time is set, so the intervals show_progress
// measures stay true.
long long now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A write may take only part of the text, so the loop carries on from what is done. An interrupted
// write is tried again; any other failure drops the rest silently.
void to_stderr(const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = ::write(2, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

Exporter::Exporter(OutFile& csv, OutFile& geojson, OutFile& roses, bool progress,
                   const Place* place, const Additions* additions)
    : csv_(csv),
      geojson_(geojson),
      roses_(roses),
      progress_(progress),
      place_(place),
      additions_(additions) {}

void Exporter::begin(const Deck& D) {
  csv_.begin();
  geojson_.begin();
  roses_.begin();
  rec_.clear();
  csv_header(D, rec_, additions_);
  csv_.write(rec_);
  rec_.clear();
  geojson_head(D, rec_, place_, additions_);
  geojson_.write(rec_);
  rec_.clear();
  rose_header(rec_);
  roses_.write(rec_);
  last_ms_ = now_ms();
}

void Exporter::computed(const Deck& D, const Slot& S) {
  ++n_;
  if (csv_.is_open()) {
    rec_.clear();
    csv_row(D, n_, S, rec_, additions_);
    csv_.write(rec_);
  }
  if (geojson_.is_open()) {
    rec_.clear();
    // The count is raised before any row is made, so receptors number from 1 and n_ == 1 marks the
    // feature that takes no separator before it.
    geojson_feature(D, n_, S, n_ == 1, rec_, place_, additions_);
    geojson_.write(rec_);
  }
  if (roses_.is_open() && S.C.KFLAG >= 1) {
    rec_.clear();
    rose_rows(D, n_, S, rec_);
    roses_.write(rec_);
  }
  if (S.R.IWARN == 1) {
    // The count grows with every warned receptor, but position and distance are kept for the first
    // alone, which end() names.
    if (warned_++ == 0) {
      first_warned_ = n_;
      first_x_ = S.C.XREC;
      first_y_ = S.C.YREC;
      first_km_ = S.R.WARNKM;
    }
  }
  if (progress_) show_progress(false);
}

void Exporter::show_progress(bool last) {
  const long long t = now_ms();
  // At most one update in 200 ms, except the first and the last: at 150 ms after the previous one
  // a call returns without writing.
  if (!last && shown_ && t - last_ms_ < 200) return;
  last_ms_ = t;
  shown_ = true;
  to_stderr("\rzeb2-export: " + std::to_string(n_) + (n_ == 1 ? " receptor" : " receptors") +
            " computed" + (last ? "\n" : ""));
}

// Ends the progress line with a newline, so that the next message starts on its own line. Clearing
// shown_ makes a second call print nothing.
void Exporter::end_progress() {
  if (progress_ && shown_) show_progress(true);
  shown_ = false;
}

void Exporter::end(const Deck&) {
  rec_.clear();
  // The tail closes the JSON, so it has to be written before the file is completed.
  geojson_tail(rec_);
  geojson_.write(rec_);
  csv_.complete();
  geojson_.complete();
  roses_.complete();
  end_progress();
  if (warned_ > 0) {
    char where[160];
    // The strings from shortest() live until this call returns, long enough for their c_str()
    // pointers.
    std::snprintf(where, sizeof where, "the first, receptor %lld at (%s, %s): beyond %.1f km",
                  static_cast<long long>(first_warned_), shortest(first_x_).c_str(),
                  shortest(first_y_).c_str(), static_cast<double>(first_km_));
    to_stderr("zeb2-export: warning: " + std::to_string(warned_) +
              (warned_ == 1 ? " receptor needs" : " receptors need") +
              " more than 100 arcs for the area contribution; area sources beyond the arc "
              "limit are not included (" +
              where + ")\n");
  }
}

}  // namespace zeb::exports
