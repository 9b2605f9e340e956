#pragma once

#include <span>

#include "orbenta/problem/expression/expression.hpp"

namespace orbenta {

/// The functions that every expression may name.
std::span<const expr_binding> builtin_functions();

/// The function of one of the binary operators + - * / % ^ and the comma.
expr_function binary_operator(char symbol);

}  // namespace orbenta
