#pragma once

#include <cmath>
#include <compare>

namespace florvane::PointsUntangler {

/// A position or a step in the image plane, in pixels.
struct vec2 {
  double x = 0;
  double y = 0;

  vec2& operator+=(vec2 other) { return *this = *this + other; }
  friend vec2 operator+(vec2 a, vec2 b) { return {a.x + b.x, a.y + b.y}; }
  friend vec2 operator-(vec2 a, vec2 b) { return {a.x - b.x, a.y - b.y}; }
  friend vec2 operator*(double factor, vec2 a) { return {factor * a.x, factor * a.y}; }
  friend vec2 operator/(vec2 a, double divisor) { return {a.x / divisor, a.y / divisor}; }
  friend auto operator<=>(vec2, vec2) = default;
};

inline double squaredNorm(vec2 a) { return a.x * a.x + a.y * a.y; }
inline double norm(vec2 a) { return std::sqrt(squaredNorm(a)); }

/// Stands for a missing vertex, edge, triangle or slot.
constexpr int none = -1;

}  // namespace florvane::PointsUntangler
