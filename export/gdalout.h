// GDAL for the outputs: registration, quiet errors turned into OutputError,
// and the fields of a vector layer.
#pragma once

#include <gdal/gdal_priv.h>
#include <gdal/ogrsf_frmts.h>

#include <string>

#include "export/geo.h"

namespace zeb::exports {

// Registers the drivers once, with GDAL's side files (.aux.xml) off and
// its messages not printed.
void gdal_ready();

// GDAL's failures while an output is written, collected rather than
// printed: one on the stack of every function that writes an output with
// GDAL, for the gdal_check calls within it (GDAL's handler of this thread
// while it lives).
class GdalErrors {
 public:
  GdalErrors();
  ~GdalErrors();
  GdalErrors(const GdalErrors&) = delete;
  GdalErrors& operator=(const GdalErrors&) = delete;

  std::string first;  // the first failure since the last check, empty for none
};

// Throws OutputError for `path` when GDAL reported a failure since the last
// call (or when `ok` is false), with GDAL's message.
void gdal_check(const std::string& path, bool ok = true);

// A field of a vector layer.
void add_field(OGRLayer* L, const std::string& name, OGRFieldType type, const std::string& path);

}  // namespace zeb::exports
