// libFuzzer target: any text, taken as a formula and as a polyline, must evaluate, fill a transfer
// table and be read through it without a crash, a hang or a write outside the table (the tables are
// heap blocks of their exact size, so the address sanitizer sees any). What reaches the table is
// finite, and polyline points are on the grid, start at 0, end at 100 and never go back.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "modules/evaluator.h"
#include "modules/transfer_curve.h"

namespace {

constexpr std::size_t kFullFillEvery = 8;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void CheckTableFinite(const std::vector<float>& t) {
  for (float v : t) Check(std::isfinite(v));
  Check(t[px::kTransferLastPoint + 1] == t[px::kTransferLastPoint]);
  for (float in : {-1.f, -0.5f, -0.123f, 0.f, 0.3f, 0.49999f, 0.5f, 2.f, NAN})
    Check(std::isfinite(px::ReadTransfer(t.data(), in)));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("PX_GAIN", "0.5", 1);  // so that the prefixed environment path is reachable
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // The evaluator on every input, at the table's ends and middle and at one point between.
  px::Evaluator ev;
  for (double x : {-5.0, 0.0, 1.5, 5.0}) {
    ev.setVariable("x", x);
    const px::Evaluator::Result r = ev.evaluate(text);  // later rounds see what an assignment stored
    const int code = static_cast<int>(r.error);
    Check(code >= 0 && code <= static_cast<int>(px::Evaluator::Error::NestedTooDeeply));
    Check(r.errorPosition <= size);
    Check(r.errorPosition + r.errorToken.size() <= size);
    if (r.error != px::Evaluator::Error::None) Check(r.value == 0.0 && !r.assignment);
  }

  // A whole table is 513 evaluations, too slow under the sanitizers for every input: one in eight.
  std::vector<float> table(px::kTransferTableSize);
  if (size % kFullFillEvery == 0) {
    px::FillFromFormula(text, px::TransferTable(table.data(), table.size()));
    CheckTableFinite(table);
  }

  const bool parsed = px::FillFromPolylineText(text, px::TransferTable(table.data(), table.size()));
  CheckTableFinite(table);
  for (std::size_t i = 0; i < px::kTransferLastPoint; ++i) Check(table[i] >= -0.5f && table[i] <= 0.5f);
  if (parsed) {
    const px::Polyline p = *px::ParsePolyline(text);
    Check(p.front().x == 0 && p.back().x == px::kPolylineGridMax);
    for (std::size_t k = 0; k < p.size(); ++k) {
      Check(p[k].y >= 0 && p[k].y <= px::kPolylineGridMax);
      if (k > 0) Check(p[k].x >= p[k - 1].x);
    }
    Check(px::ParsePolyline(px::FormatPolyline(p)) == p);
  }
  return 0;
}
