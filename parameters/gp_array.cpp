/*
 * Stores a population of one parameter's values and runs the genetic operators on it. Each array
 * fills only the vector that matches its type. Randomness comes from a per-thread minstd generator
 * unless a source is set with setRandomSource. crossover breeds a child from two elements, and
 * apply writes an element back through setValueText. A nested watcher attached to the parameter
 * clears param_ when the parameter sends NT_DESTROYING, so apply and the crossover mutation then
 * skip the parameter.
 */
#include "parameters/gp_array.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "parameters/generic_parameter.h"
#include "parameters/value_text.h"

namespace px {

namespace {
std::minstd_rand& generator() {
  // Fixed seed, so every thread starts the same sequence until gpSeed reseeds it.
  thread_local std::minstd_rand g{12345u};
  return g;
}

std::int16_t toInt16(double v) {
  if (std::isnan(v)) return 0;
  // Cuts toward zero, then saturates: 40000.7 gives 32767 and -3.9 gives -3.
  return static_cast<std::int16_t>(std::clamp(std::trunc(v), -32768.0, 32767.0));
}
}  // namespace

// The minstd output taken mod 32768 gives 0..32767.
int gpRandom() { return static_cast<int>(generator()() % 32768u); }
void gpSeed(unsigned seed) { generator().seed(seed); }

std::int32_t gpRandomInRange(std::int32_t min, std::int32_t max, int r) {
  if (max == min) return min;
  // Rounded down rather than cut toward zero: cutting would never pick the smallest of a negative range.
  const double v = std::floor(r / 32767.0 * (static_cast<double>(max) - min) + min + 0.5);
  return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

gp_array::gp_array(int count, int type, generic_parameter* param)
    : count_(std::max(count, 0)), type_(type), param_(param), random_(gpRandom) {
  if (param_) param_->attach(&watch_);
  const auto n = static_cast<std::size_t>(count_);
  switch (type_) {
    case PT_ENUM: ints_.assign(n, 0); break;
    case PT_TEXT: texts_.assign(n, {}); break;
    case PT_DOUBLE: doubles_.assign(n, 0.0); break;
    case PT_BOOL: bytes_.assign(n, 0); break;
    case PT_AUDIO: floats_.assign(n, 0.0f); break;
    default: hasStorage_ = false; break;  // every operation then does nothing
  }
}

void gp_array::ParamWatch::onNotify(Notifier* sender, int code, std::intptr_t) {
  // Only the array's own parameter is forgotten; notices from any other sender are ignored.
  if (code == NT_DESTROYING && sender == owner_->param_) owner_->param_ = nullptr;
}

void gp_array::set(int index, double value) {
  if (!valid(index)) return;
  const auto i = static_cast<std::size_t>(index);
  switch (type_) {
    case PT_ENUM: ints_[i] = toInt16(value); break;
    case PT_DOUBLE: doubles_[i] = value; break;
    case PT_BOOL: bytes_[i] = value != 0.0 ? 1 : 0; break;
    case PT_AUDIO: floats_[i] = static_cast<float>(value); break;
    default: break;
  }
}

void gp_array::set(int index, const std::string& text) {
  if (valid(index) && type_ == PT_TEXT) texts_[static_cast<std::size_t>(index)] = text;
}

double gp_array::getNumber(int index) const {
  if (!valid(index)) return 0.0;
  const auto i = static_cast<std::size_t>(index);
  switch (type_) {
    case PT_ENUM: return ints_[i];
    case PT_DOUBLE: return doubles_[i];
    case PT_BOOL: return bytes_[i];
    case PT_AUDIO: return floats_[i];
    default: return 0.0;
  }
}

std::string gp_array::getText(int index) const {
  return (valid(index) && type_ == PT_TEXT) ? texts_[static_cast<std::size_t>(index)] : std::string();
}

void gp_array::crossover(int child, int a, int b) {
  if (!valid(child) || !valid(a) || !valid(b)) return;
  const auto c = static_cast<std::size_t>(child);
  switch (type_) {
    case PT_ENUM: {
      // random() / 32767 > 0.5 holds for r >= 16384, which picks a; r <= 16383 picks b.
      std::int16_t v = random() / 32767.0 > 0.5 ? ints_[static_cast<std::size_t>(a)] : ints_[static_cast<std::size_t>(b)];
      // The low 12 bits are zero for 8 of the 32768 values, which gives 1/4096. The draw is made
      // even when param_ is null, because the param_ test comes second.
      if ((random() & 0xFFF) == 0 && param_) {
        const EnumBounds r = enumRange(param_->getEnumList());
        v = toInt16(gpRandomInRange(r.min, r.max, random()));
      }
      ints_[c] = v;
      return;
    }
    case PT_DOUBLE: {
      const double parent = random() / 32767.0 > 0.5 ? doubles_[static_cast<std::size_t>(a)]
                                                      : doubles_[static_cast<std::size_t>(b)];
      // The offset lies between -0.0025 and +0.0025 and is added to the chosen parent.
      doubles_[c] = parent + (random() / 32767.0 - 0.5) * 0.005;
      return;
    }
    default:
      return;
  }
}

void gp_array::apply(int index) {
  if (!valid(index) || !param_) return;
  const auto i = static_cast<std::size_t>(index);
  if (type_ == PT_ENUM)
    param_->setValueText(formatInt(ints_[i]));
  else if (type_ == PT_DOUBLE)
    param_->setValueText(formatFixed(doubles_[i]));
}

// Clamps the output of a replaced source to 0..32767; an empty function falls back to gpRandom.
int gp_array::random() { return random_ ? std::clamp(random_(), 0, 32767) : gpRandom(); }

void gp_array::setRandomSource(std::function<int()> source) { random_ = std::move(source); }

}  // namespace px
