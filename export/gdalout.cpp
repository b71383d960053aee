// GDAL for the outputs.
#include "export/gdalout.h"

#include <cerrno>
#include <mutex>

namespace zeb::exports {

namespace {

std::string LAST_ERROR;  // GDAL's last failure since gdal_check, empty for none

void CPL_STDCALL collect(CPLErr level, CPLErrorNum, const char* msg) {
  if (level >= CE_Failure && LAST_ERROR.empty()) LAST_ERROR = msg != nullptr ? msg : "GDAL failed";
}

}  // namespace

void gdal_ready() {
  static std::once_flag once;
  std::call_once(once, [] {
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    CPLSetErrorHandler(collect);
    GDALAllRegister();
  });
}

void gdal_check(const std::string& path, bool ok) {
  if (ok && LAST_ERROR.empty()) return;
  OutputError e{path, errno != 0 ? errno : EIO};
  e.message = LAST_ERROR.empty() ? "GDAL could not write it" : LAST_ERROR;
  LAST_ERROR.clear();
  throw e;
}

void add_field(OGRLayer* L, const std::string& name, OGRFieldType type, const std::string& path) {
  OGRFieldDefn f(name.c_str(), type);
  gdal_check(path, L->CreateField(&f) == OGRERR_NONE);
}

}  // namespace zeb::exports
