// The stacks and occupied emission squares of a deck in map units, and the
// GeoJSON run member's keys for drawing them with the meteorology.
#include "export/geo.h"
#include "point/point.h"

namespace zeb::exports {

namespace {

using LD = long double;

// A map coordinate of the grid: origin + squares * RAT.
float grid_at(float origin, int32_t squares, float RAT) {
  // Product and sum are formed in long double and rounded to float once, at the end.
  return static_cast<float>(static_cast<LD>(origin) + static_cast<LD>(squares) * RAT);
}

// A map coordinate of a stack from its grid coordinate (the inverse of
// (X - XG) / RAT + 0.5).
float map_of(float P, float origin, float RAT) {
  // With origin 100 and RAT 2 the grid coordinate 3.5 gives (3.5 - 0.5) * 2 + 100 = 106, and (106
  // - 100) / 2 + 0.5 leads back to 3.5.
  return static_cast<float>((static_cast<LD>(P) - 0.5L) * RAT + origin);
}

}  // namespace

std::vector<Stack> stacks_of(const Deck& D) {
  constexpr float TWOPI = 6.28318f;
  // Sectors per radian: 16 sectors give about 2.546.
  const float C1 = static_cast<LD>(D.N1636) / TWOPI;
  std::vector<Stack> out;
  for (int k = 1; k <= D.NPS; ++k) {
    Stack s;
    // Numbers count from 1 as the deck's arrays do, and above_lid_share is asked by this number.
    s.number = k;
    s.x = map_of(D.PX(k), D.XG, D.RAT);
    s.y = map_of(D.PY(k), D.YG, D.RAT);
    s.height = D.HS(k);
    s.diameter = D.DS(k);
    s.velocity = D.VS(k);
    s.temperature = D.TS(k);
    // The deck's QPM carries the factor C1, and dividing by it gives back the emission rate: with
    // 16 sectors a QPM of 25.46 is a rate of about 10.
    s.q1 = static_cast<float>(static_cast<LD>(D.QPM(k, 1)) / C1);
    s.q2 = static_cast<float>(static_cast<LD>(D.QPM(k, 2)) / C1);
    s.FRS = D.FRS(k);
    s.BFX = D.BFX(k);
    s.PRC = D.PRC(k);
    s.QPG1 = D.QPG(k, 1);
    s.QPG2 = D.QPG(k, 2);
    s.QPM1 = D.QPM(k, 1);
    s.QPM2 = D.QPM(k, 2);
    out.push_back(s);
  }
  return out;
}

// Goes through the grid row by row and returns the occupied squares with their corners in map
// units and their emission per square.
std::vector<Square> squares_of(const Deck& D) {
  std::vector<Square> out;
  if (D.NAS < 1) return out;
  const LD side = static_cast<LD>(D.RAT) * D.CV;  // metres
  for (int J = 1; J <= MAXGRD; ++J) {
    for (int I = 1; I <= MAXGRD; ++I) {
      // A square counts as occupied when either pollutant is emitted there.
      if (D.QA(I, J, 1) == 0 && D.QA(I, J, 2) == 0) continue;
      Square q;
      q.column = I;
      q.row = J;
      q.x0 = grid_at(D.XG, I - 1, D.RAT);
      q.x1 = grid_at(D.XG, I, D.RAT);
      q.y0 = grid_at(D.YG, J - 1, D.RAT);
      q.y1 = grid_at(D.YG, J, D.RAT);
      // The grid holds half the flux density.
      q.flux1 = static_cast<float>(2.0L * D.QA(I, J, 1));
      q.flux2 = static_cast<float>(2.0L * D.QA(I, J, 2));
      // Flux density times the area in square metres: a QA of 0.5 is a flux of 1, and with a side
      // of 100 m the square emits 10000.
      q.q1 = static_cast<float>(q.flux1 * side * side);
      q.q2 = static_cast<float>(q.flux2 * side * side);
      q.height = D.HA(I, J);
      out.push_back(q);
    }
  }
  return out;
}

// Appends members that begin with a comma, so out must end inside an open JSON object that already
// has a member; the closing brace is left to the caller.
void geojson_run_extras(const Deck& D, const Place& P, std::string& out) {
  out += ",\"stacks\":[";
  bool first = true;
  for (const Stack& s : stacks_of(D)) {
    if (!first) out += ',';
    first = false;
    out += "{\"number\":" + std::to_string(s.number);
    const std::pair<const char*, float> v[] = {{"x", s.x},
                                               {"y", s.y},
                                               {"height", s.height},
                                               {"diameter", s.diameter},
                                               {"velocity", s.velocity},
                                               {"temperature", s.temperature},
                                               {"q1", s.q1},
                                               {"q2", s.q2}};
    for (const auto& [k, f] : v) out += ",\"" + std::string(k) + "\":" + json_number(f);
    // The share of its frequency whose plume ends above the mixing lid.
    out += ",\"above_lid_share\":" + json_number(above_lid_share(D, s.number));
    out += '}';
  }
  out += "],\"area_squares\":[";
  first = true;
  for (const Square& q : squares_of(D)) {
    if (!first) out += ',';
    first = false;
    // Squares are bare arrays to keep the output short, so a reader depends on this order: two
    // corners, then both emissions.
    out += "[" + json_number(q.x0) + "," + json_number(q.y0) + "," + json_number(q.x1) + "," +
           json_number(q.y1) + "," + json_number(q.q1) + "," + json_number(q.q2) + "]";
  }
  out += "],\"U\":[";
  for (int i = 1; i <= 6; ++i) out += (i > 1 ? "," : "") + json_number(D.U(i));
  out += "],\"frequencies\":[";
  // FREQ(s, w, k) ends up at frequencies[s-1][w-1][k-1], six by six lists of N1636 numbers.
  for (int s = 1; s <= 6; ++s) {
    out += s > 1 ? ",[" : "[";
    for (int w = 1; w <= 6; ++w) {
      out += w > 1 ? ",[" : "[";
      for (int k = 1; k <= D.N1636; ++k) out += (k > 1 ? "," : "") + json_number(D.FREQ(s, w, k));
      out += ']';
    }
    out += ']';
  }
  out += "],\"crs\":";
  out += P.defined() ? json_string_utf8(P.wkt()) : "null";
}

}  // namespace zeb::exports
