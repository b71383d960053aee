// zeb._core: the compiled core of the Python package.  What it offers is
// written down in python/zeb/_core_api.py; today it holds the version only,
// and the package runs decks through the programs until the run object is
// in (python/zeb/_provisional.py).
#include <pybind11/pybind11.h>

namespace py = pybind11;

PYBIND11_MODULE(_core, m) {
  m.doc() = "The compiled core of zeb (see zeb._core_api).";
  m.def("version", [] { return "zeb 2.0 (ZEB2 long-term concentration run, version 2.0)"; },
        "The version of the engine the core was built from.");
}
