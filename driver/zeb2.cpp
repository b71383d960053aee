// The program zeb2: the run protocol with the printed report and punch
// records as its one Reporter.
#include <cstdlib>

#include "driver/driver.h"
#include "engine/engine.h"
#include "report/report.h"

namespace zeb {

void MAIN(rec::Runtime& io) {
  engine::Run run(io);
  Report report(io, run.paging());
  Reporter* reporters[] = {&report};
  engine::execute(run, reporters);
  std::abort();  // not reached: the run ends with the program end or an error
}

}  // namespace zeb
