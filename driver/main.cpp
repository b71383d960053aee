#include "driver/driver.h"

int main() {
  zeb::rec::Runtime io(zeb::rec::Policy::Exit);
  zeb::MAIN(io);
}
