#include "driver/driver.h"

int main() { zeb::MAIN(); }
