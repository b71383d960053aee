// A receptor being computed together with the models' working values, for
// tests that set up and look at both (CALQ's arcs, the region geometry).
#pragma once

#include "model/model.h"

namespace zeb {

struct Computing : Receptor, Scratch {};

}  // namespace zeb
