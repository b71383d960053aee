// The point model without prepared tables.
#include "point/point.h"

namespace zeb {

PointTables no_point_tables() {
  static const PointTab none;
  return {none, Evaluation::EXTENDED, nullptr};
}

}  // namespace zeb
