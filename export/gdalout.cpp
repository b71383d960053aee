// GDAL for the outputs.
#include "export/gdalout.h"

#include <cerrno>

namespace zeb::exports {

namespace {

// The handler of a GdalErrors: the first failure kept.
void CPL_STDCALL collect(CPLErr level, CPLErrorNum, const char* msg) {
  // The user data is the object that the GdalErrors constructor pushed along with this handler.
  auto* errors = static_cast<GdalErrors*>(CPLGetErrorHandlerUserData());
  // Warnings are passed over, and a later failure does not replace the first.
  if (errors != nullptr && level >= CE_Failure && errors->first.empty())
    errors->first = msg != nullptr ? msg : "GDAL failed";
}

}  // namespace

void gdal_ready() {
  CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
  CPLSetErrorHandler(CPLQuietErrorHandler);
  // The driver count lets this be called again without registering twice.
  if (GDALGetDriverCount() == 0) GDALAllRegister();
}

GdalErrors::GdalErrors() { CPLPushErrorHandlerEx(collect, this); }

GdalErrors::~GdalErrors() { CPLPopErrorHandler(); }

void gdal_check(const std::string& path, bool ok) {
  auto* errors = static_cast<GdalErrors*>(CPLGetErrorHandlerUserData());
  std::string message;
  // The swap empties the kept message, so each failure is thrown once and the next check starts
  // afresh.
  if (errors != nullptr) message.swap(errors->first);
  if (ok && message.empty()) return;
  // GDAL can fail without setting errno; EIO then stands in, so that the error never carries 0.
  OutputError e{path, errno != 0 ? errno : EIO};
  e.message = message.empty() ? "GDAL could not write it" : message;
  throw e;
}

void add_field(OGRLayer* L, const std::string& name, OGRFieldType type, const std::string& path) {
  OGRFieldDefn f(name.c_str(), type);
  gdal_check(path, L->CreateField(&f) == OGRERR_NONE);
}

}  // namespace zeb::exports
