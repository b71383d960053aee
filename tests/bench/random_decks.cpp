// zeb_random_decks N SEED PREFIX: writes N random decks PREFIX0.deck ...
// (every option, scheme and curve drawn at random, as the end-to-end tests
// make them; a third with receptors at ground level, a quarter with equal
// half-lives, one in ten with a wind-speed class of 0 and one in ten with a
// mixing height of 0), for comparing two builds of zeb2 on many decks
// (tests/bench/compare.sh).
#include <cstdlib>
#include <fstream>

#include "tests/e2e/deck_builder.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const int n = std::atoi(argv[1]);
  std::mt19937 g(static_cast<unsigned>(std::atoi(argv[2])));
  for (int i = 0; i < n; ++i) {
    zeb::test::DeckBuilder d = zeb::test::random_deck(g);
    if (i % 3 == 0) d.rceptz = 0;
    if (i % 4 == 1) d.gb[1] = d.gb[0];
    if (i % 10 == 7) d.u[g() % 6] = 0;
    if (i % 10 == 9) d.hl[g() % 6] = 0;
    std::ofstream(std::string(argv[3]) + std::to_string(i) + ".deck", std::ios::binary)
        << d.text_deck();
  }
  return 0;
}
