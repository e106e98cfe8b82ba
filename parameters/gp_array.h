// gp_array: a population of values of one parameter for the genetic patch search.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "parameters/notifier.h"

namespace px {

class generic_parameter;

// Pseudo-random integers 0..32767 (one generator per thread), and seeding for reproducible searches.
int gpRandom();
void gpSeed(unsigned seed);
// A random list value in min..max from r in 0..32767: min when max = min, else
// floor(r / 32767 * (max - min) + min + 0.5).
std::int32_t gpRandomInRange(std::int32_t min, std::int32_t max, int r);

// `count` values stored by the parameter's type: list -> 16-bit integers (saturated), text -> strings,
// double -> doubles, bool -> bytes (0 or 1), audio -> 32-bit floats; other types keep nothing and every operation
// does nothing. The parameter is not owned; the array forgets it when it is destroyed. Index errors are ignored.
class gp_array {
 public:
  gp_array(int count, int type, generic_parameter* param);
  gp_array(const gp_array&) = delete;
  gp_array& operator=(const gp_array&) = delete;

  int count() const { return count_; }
  int type() const { return type_; }
  generic_parameter* parameter() const { return param_; }

  void set(int index, double value);              // numeric types
  void set(int index, const std::string& text);  // text
  double getNumber(int index) const;             // 0 for text, missing storage or a bad index
  std::string getText(int index) const;          // text only

  // child = a or b at random; lists mutate to a fresh random value with probability 1/4096, doubles get a small
  // random offset (no clamping).
  void crossover(int child, int a, int b);
  // Writes element i into the parameter: lists in "%d" form, doubles in "%f" form.
  void apply(int index);

  // Next random integer 0..32767 from this array's source (gpRandom unless replaced).
  int random();
  void setRandomSource(std::function<int()> source);

 private:
  class ParamWatch : public Notifiable {
   public:
    explicit ParamWatch(gp_array* owner) : owner_(owner) {}
    void onNotify(Notifier* sender, int code, std::intptr_t arg) override;

   private:
    gp_array* owner_;
  };

  bool valid(int index) const { return hasStorage_ && index >= 0 && index < count_; }

  int count_;
  int type_;
  generic_parameter* param_;
  bool hasStorage_ = true;
  ParamWatch watch_{this};
  std::vector<std::int16_t> ints_;
  std::vector<std::string> texts_;
  std::vector<double> doubles_;
  std::vector<std::uint8_t> bytes_;
  std::vector<float> floats_;
  std::function<int()> random_;
};

}  // namespace px
