// Host parameters: one param_info per automatable panel control, in host index order.
#pragma once

namespace px {

class param_info {
 public:
  virtual ~param_info() = default;
};

}  // namespace px
