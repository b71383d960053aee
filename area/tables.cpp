// The area model without prepared tables.
#include "area/area.h"

namespace zeb {

AreaTables no_area_tables() {
  static const AreaTab none;
  return {none, Evaluation::EXTENDED, nullptr};
}

}  // namespace zeb
