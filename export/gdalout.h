// GDAL for the outputs: registration, quiet errors turned into OutputError,
// and the fields of a vector layer.
#pragma once

#include <gdal/gdal_priv.h>
#include <gdal/ogrsf_frmts.h>

#include <string>

#include "export/geo.h"

namespace zeb::exports {

// Registers the drivers once, with GDAL's side files (.aux.xml) off and
// its messages collected rather than printed.
void gdal_ready();
// Throws OutputError for `path` when GDAL reported a failure since the last
// call (or when `ok` is false), with GDAL's message.
void gdal_check(const std::string& path, bool ok = true);

// A field of a vector layer.
void add_field(OGRLayer* L, const std::string& name, OGRFieldType type, const std::string& path);

}  // namespace zeb::exports
