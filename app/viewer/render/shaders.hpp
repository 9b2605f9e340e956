/*
 * Holds the GLSL text of two shader pairs: lit triangles with a wireframe, and strokes drawn as
 * screen quads. `common` has to come first because it carries the `#version` line and declares
 * what both vertex shaders use undeclared. Each vertex shader feeds its fragment shader by
 * variable name and type, so an `out` and its `in` must change together. `project` alters depth
 * alone, so a lifted point keeps its pixel.
 */
#pragma once

namespace render::shaders {

/// The start of every shader.
inline constexpr const char* common = R"(#version 330 core
uniform mat4 view, projection;
uniform vec2 viewport;

// Projects a point, with the depth that it would have if it were nearer by the length of so many pixels.
// This orders what lies in one plane.
vec4 project(vec3 point, float lift) {
  vec4 seen = view * vec4(point, 1);
  vec4 clip = projection * seen;
  float pixel = 2 * clip.w / (projection[1][1] * viewport.y);
  vec4 lifted = projection * (seen + vec4(0, 0, lift * pixel, 0));
  return vec4(clip.xy, lifted.z / lifted.w * clip.w, clip.w);
}
)";

// `gl_VertexID % 3` gives vertices 0, 1 and 2 the barycentric corners (1,0,0), (0,1,0) and
// (0,0,1). Each triangle therefore needs three consecutive vertices of its own: with shared,
// indexed ones two corners could coincide and spoil the wireframe.
inline constexpr const char* surface_vertex = R"(
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 corner_normal;
layout(location = 2) in vec3 corner_color;
layout(location = 3) in vec2 corner_uv;
uniform float lift;
out vec3 normal, color, barycentric;
out vec2 uv;

void main() {
  gl_Position = project(position, lift);
  normal = mat3(view) * corner_normal;
  color = corner_color;
  uv = corner_uv;
  barycentric = vec3(equal(ivec3(gl_VertexID % 3), ivec3(0, 1, 2)));
}
)";

/// The light comes from the eye. The wireframe is painted on the faces, so it cannot fight with them for depth.
inline constexpr const char* surface_fragment = R"(
uniform sampler2D greys;
uniform bool show_faces, show_texture;
uniform vec4 material;  // Ambient, diffuse, specular, shininess.
uniform vec4 line_color;
uniform float line_width;
in vec3 normal, color, barycentric;
in vec2 uv;
out vec4 fragment;

void main() {
  float facing = abs(normalize(normal).z);
  vec3 base = show_texture ? color * texture(greys, uv).r : color;
  vec3 lit = base * (material.x + material.y * facing) + material.z * pow(max(facing, 1e-6), material.w);

  vec3 across = dFdx(barycentric), up = dFdy(barycentric);
  vec3 pixels = barycentric * inversesqrt(across * across + up * up + 1e-20);
  float line = line_color.a * clamp(line_width / 2 + 0.5 - min(pixels.x, min(pixels.y, pixels.z)), 0, 1);

  fragment = show_faces ? vec4(mix(lit, line_color.rgb, line), 1) : vec4(line_color.rgb, line);
  if (fragment.a == 0) discard;
}
)";

/// One instance per stroke: a quad on the screen, since core profiles need not draw wide lines or large points.
inline constexpr const char* stroke_vertex = R"(
layout(location = 0) in vec3 from;
layout(location = 1) in vec3 to;
layout(location = 2) in vec3 stroke_color;
uniform float radius, lift;
flat out vec3 color;
flat out vec2 start, span;

void main() {
  vec4 a = project(from, lift), b = project(to, lift);
  start = (a.xy / a.w + 1) / 2 * viewport;
  span = (b.xy / b.w + 1) / 2 * viewport - start;
  color = stroke_color;

  vec2 along = length(span) > 1e-3 ? normalize(span) : vec2(1, 0);
  vec2 corner = vec2(gl_VertexID / 2, gl_VertexID % 2) * 2 - 1;
  vec2 offset = (radius + 1) * (corner.x * along + corner.y * vec2(-along.y, along.x));
  gl_Position = corner.x < 0 ? a : b;
  gl_Position.xy += 2 * offset / viewport * gl_Position.w;
}
)";

inline constexpr const char* stroke_fragment = R"(
uniform float radius;
flat in vec3 color;
flat in vec2 start, span;
out vec4 fragment;

void main() {
  vec2 offset = gl_FragCoord.xy - start;
  vec2 nearest = span * clamp(dot(offset, span) / max(dot(span, span), 1e-6), 0, 1);
  fragment = vec4(color, clamp(radius + 0.5 - distance(offset, nearest), 0, min(1, 2 * radius)));
  if (fragment.a == 0) discard;
}
)";

}  // namespace render::shaders
