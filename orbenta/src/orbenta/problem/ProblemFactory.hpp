#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orbenta/assembler/Problem.hpp"

namespace orbenta {

/// The built-in problems by name. There is one instance of each per process, so what one run sets on a problem is
/// still there for the next.
class ProblemFactory {
 public:
  static const ProblemFactory& factory();

  /// An unknown name gives "Linear".
  std::shared_ptr<Problem> get_problem(const std::string& name) const;

  /// In alphabetical order.
  std::vector<std::string> problem_names() const;

 private:
  ProblemFactory();

  template <class Concrete>
  void add(const std::string& name) {
    problems_by_name_[name] = std::make_shared<Concrete>(name);
  }

  std::map<std::string, std::shared_ptr<Problem>> problems_by_name_;
};

}  // namespace orbenta
