/*
 * Renders a scene into an off-screen framebuffer and copies the result to the window; while the
 * scene's key and size stay the same, only the copy is repeated. `draw` makes that choice,
 * `bind_picture` prepares the framebuffer and `draw_scene` fills it with two programs, one for
 * surfaces and one for strokes, which serve edges and points alike. Each layer's surface stays in
 * a buffer of its own between frames, whereas strokes go through one shared buffer that is
 * refilled before each draw call. The OpenGL context must be current from the constructor on.
 */
#include "viewer/render/Renderer.hpp"

#include <epoxy/gl.h>

#include <array>
#include <numeric>
#include <stdexcept>
#include <string>

#include "viewer/render/scene_key.hpp"
#include "viewer/render/shaders.hpp"

namespace render {
namespace {

// In pixels toward the eye. Strokes face the eye, so they need enough to clear a tilted surface.
constexpr float plain_surface_lift = 0.01f;
constexpr float edge_lift = 3;

// One vertex as it lies in the buffer. The order and sizes of the fields must match the attribute
// sizes 3, 3, 3, 2 given in `Upload`'s constructor.
struct Corner {
  Eigen::Vector3f position, normal, color;
  Eigen::Vector2f uv;
};
// The stride is computed from the attribute sizes alone, so padding inside either struct would
// shift every item after the first.
static_assert(sizeof(Corner) == 11 * sizeof(float) && sizeof(Stroke) == 9 * sizeof(float));

// Compile errors are not queried one by one: a shader that did not compile makes the link fail,
// and that throws.
GLuint link_program(const char* vertex_source, const char* fragment_source) {
  const GLuint program = glCreateProgram();
  for (const auto& [stage, source] : {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vertex_source},
                                      std::pair<GLenum, const char*>{GL_FRAGMENT_SHADER, fragment_source}}) {
    const GLuint shader = glCreateShader(stage);
    // OpenGL joins the two strings, so each stage sees the common part ahead of its own source.
    glShaderSource(shader, 2, std::array{shaders::common, source}.data(), nullptr);
    glCompileShader(shader);
    glAttachShader(program, shader);
    // This only marks the shader for deletion; it lives on while attached to the program.
    glDeleteShader(shader);
  }
  glLinkProgram(program);

  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked) return program;
  std::array<char, 1024> log{};
  glGetProgramInfoLog(program, log.size(), nullptr, log.data());
  throw std::runtime_error(std::string("The graphics driver rejects a shader: ") + log.data());
}

// Uniforms go to the program in use, so `glUseProgram` has to come first. Eigen stores these
// matrices by column as OpenGL expects, hence no transposing.
void use_program(GLuint program, const Camera& camera) {
  const Eigen::Matrix4f view = camera.view().cast<float>(), projection = camera.projection().cast<float>();
  const Eigen::Vector2f viewport = camera.viewport.cast<float>();
  glUseProgram(program);
  glUniformMatrix4fv(glGetUniformLocation(program, "view"), 1, GL_FALSE, view.data());
  glUniformMatrix4fv(glGetUniformLocation(program, "projection"), 1, GL_FALSE, projection.data());
  glUniform2fv(glGetUniformLocation(program, "viewport"), 1, viewport.data());
}

/// Three corners per triangle, since faces share neither normals nor, in general, colours.
std::vector<Corner> corners_of(const Surface& surface) {
  using enum Surface::Coloring;
  const auto position = [&](int vertex) -> Eigen::Vector3d { return surface.V.row(vertex); };
  std::vector<Corner> corners;
  corners.reserve(surface.F.size());
  for (int f = 0; f < surface.F.rows(); ++f) {
    const Eigen::Vector3d first = position(surface.F(f, 0));
    const Eigen::Vector3d normal =
        (position(surface.F(f, 1)) - first).cross(position(surface.F(f, 2)) - first).normalized();
    for (const int v : surface.F.row(f)) {
      // Picks the row of `colors`: for triangle 4 with corners 7, 8 and 9 that is row 4 when
      // coloured per face, rows 7, 8 and 9 per vertex, and otherwise row 0 throughout.
      const int color = surface.coloring == per_face ? f : surface.coloring == per_vertex ? v : 0;
      corners.push_back({position(v).cast<float>(), normal.cast<float>(), surface.colors.row(color).cast<float>(),
                         Eigen::Vector2f::Zero()});
      // A surface may come without texture coordinates; its corners then keep zeros.
      if (surface.uv.size() > 0) corners.back().uv = surface.uv.row(v).cast<float>();
    }
  }
  return corners;
}

template <class Item>
void fill_buffer(GLuint buffer, const std::vector<Item>& items) {
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, std::ssize(items) * sizeof(Item), items.data(), GL_DYNAMIC_DRAW);
}

void fill_bound_texture(const Texture& greys) {
  // Rows are packed without gaps. Under the default alignment of 4, an image 5 pixels wide would
  // be read as if each row took 8 bytes.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // The row count serves as the width, so the row index must run fastest in `greys.data()`.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, static_cast<GLsizei>(greys.rows()), static_cast<GLsizei>(greys.cols()), 0,
               GL_RED, GL_UNSIGNED_BYTE, greys.data());
  // The minifying filter below reads the smaller levels, so they must be rebuilt after each
  // upload.
  glGenerateMipmap(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

bool is_textured(const Layer& layer) { return layer.show_texture && layer.texture; }

}  // namespace

// Attributes get locations 0, 1, 2 and so on in the order given. Sizes 3, 3, 3, 2 make a stride of
// 44 bytes with offsets 0, 12, 24 and 36.
Renderer::Vertices::Vertices(std::initializer_list<int> attribute_sizes, bool per_instance) {
  glGenVertexArrays(1, &array);
  glGenBuffers(1, &buffer);
  glBindVertexArray(array);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  const GLsizei stride = std::reduce(attribute_sizes.begin(), attribute_sizes.end()) * sizeof(float);
  std::size_t offset = 0;
  for (GLuint location = 0; const int size : attribute_sizes) {
    glEnableVertexAttribArray(location);
    // OpenGL takes the offset into the bound buffer as a pointer.
    glVertexAttribPointer(location, size, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offset));  // NOLINT(performance-no-int-to-ptr)
    // A divisor of 1 advances the attribute once per instance, so all corners of a stroke read the
    // same item; 0 advances it per vertex.
    glVertexAttribDivisor(location++, per_instance);
    offset += size * sizeof(float);
  }
}

Renderer::Upload::Upload() : corners({3, 3, 3, 2}, false) { glGenTextures(1, &texture_name); }

// Compares pointers, not contents: a surface or texture altered in place is not uploaded again.
// The shared pointers kept here also stop a new object from taking the old address. The layer must
// have a surface.
void Renderer::Upload::update(const Layer& layer) {
  if (layer.surface != surface) {
    surface = layer.surface;
    fill_buffer(corners.buffer, corners_of(*surface));
  }
  // Needed even when nothing is uploaded, since the draw call that follows samples whichever
  // texture is bound.
  glBindTexture(GL_TEXTURE_2D, texture_name);
  if (is_textured(layer) && layer.texture != texture) {
    texture = layer.texture;
    fill_bound_texture(*texture);
  }
}

Renderer::Renderer()
    : surface_program_(link_program(shaders::surface_vertex, shaders::surface_fragment)),
      stroke_program_(link_program(shaders::stroke_vertex, shaders::stroke_fragment)),
      strokes_({3, 3, 3}, true) {}

void Renderer::draw(const std::vector<Layer>& layers, const Camera& camera, const Eigen::Vector4f& background) {
  const std::uint64_t key = scene_key(layers, camera, background);
  const Eigen::Vector2i size = camera.viewport;
  shown_key_ = key;
  shown_size_ = size;
  // This has to precede `bind_picture`, which overwrites the picture's size.
  if (!(picture_.valid && picture_.key == key && picture_.size == size)) {
    // On failure the window's framebuffer is bound instead, so the same `draw_scene` call paints
    // there.
    picture_.valid = bind_picture(size);
    draw_scene(layers, camera, background);
    if (!picture_.valid) return;  // Drawn straight to the window.
    picture_.key = key;
    picture_.held.clear();
    for (const Layer& layer : layers) {
      picture_.held.push_back(layer.surface);
      picture_.held.push_back(layer.texture);
    }
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, picture_.framebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBlitFramebuffer(0, 0, size.x(), size.y(), 0, 0, size.x(), size.y(), GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // What is drawn after this, such as an interface, must land in the window and not in the
  // picture.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

bool Renderer::shows(const std::vector<Layer>& layers, const Camera& camera, const Eigen::Vector4f& background) const {
  return shown_size_ == camera.viewport && shown_key_ == scene_key(layers, camera, background);
}

bool Renderer::bind_picture(const Eigen::Vector2i& size) {
  if (picture_.framebuffer == 0) {
    glGenFramebuffers(1, &picture_.framebuffer);
    glGenRenderbuffers(1, &picture_.colour);
    glGenRenderbuffers(1, &picture_.depth);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, picture_.framebuffer);
  // Storage is allocated only when the size changes; the attachments otherwise stay as they are.
  if (picture_.size != size) {
    picture_.size = size;
    glBindRenderbuffer(GL_RENDERBUFFER, picture_.colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size.x(), size.y());
    glBindRenderbuffer(GL_RENDERBUFFER, picture_.depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, size.x(), size.y());
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, picture_.colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, picture_.depth);
  }
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) return true;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Forgets the size so that the next call allocates afresh.
  picture_.size.setZero();
  return false;
}

void Renderer::draw_scene(const std::vector<Layer>& layers, const Camera& camera, const Eigen::Vector4f& background) {
  glViewport(0, 0, camera.viewport.x(), camera.viewport.y());
  glClearColor(background[0], background[1], background[2], background[3]);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_BLEND);
  // Alpha has its own factors so that an opaque background stays opaque: alpha 0.5 over 1 gives
  // 0.5 + 0.5 = 1, where the colour factors would give 0.25 + 0.5 = 0.75.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

  // From the bottom up, so that soft rims blend with what lies under them.
  uploads_.resize(layers.size());
  use_program(surface_program_, camera);
  // Layers with filled faces come first, so that those showing lines alone blend over them.
  for (const bool filled : {true, false})
    for (std::size_t i = 0; i < layers.size(); ++i)
      if (layers[i].show_faces == filled) draw_surface(layers[i], uploads_[i]);

  use_program(stroke_program_, camera);
  // Strokes are still tested against the surfaces' depth but leave none themselves, so their soft
  // rims cannot cut into strokes drawn later.
  glDepthMask(GL_FALSE);
  for (const Layer& layer : layers) draw_strokes(layer.edges, layer.line_width, edge_lift);
  // With a point size of 10 the lift is 13, against 3 for edges.
  for (const Layer& layer : layers) draw_strokes(layer.points, layer.point_size, edge_lift + layer.point_size);
  // `glClear` obeys this mask too: left off, the next frame would keep the old depths.
  glDepthMask(GL_TRUE);
}

// Expects the surface program in use, as it sets uniforms on it.
void Renderer::draw_surface(const Layer& layer, Upload& upload) const {
  if (!layer.surface || !(layer.show_faces || layer.show_lines)) return;
  upload.update(layer);

  const auto uniform = [&](const char* name) { return glGetUniformLocation(surface_program_, name); };
  const auto& [ambient, diffuse, specular] = layer.material;
  // Hidden lines are passed as a fully transparent colour.
  const Eigen::Vector4f line_color = layer.show_lines ? layer.line_color : Eigen::Vector4f::Zero();
  glUniform1f(uniform("lift"), is_textured(layer) ? 0 : plain_surface_lift);
  glUniform1i(uniform("show_faces"), layer.show_faces);
  glUniform1i(uniform("show_texture"), is_textured(layer));
  glUniform4f(uniform("material"), ambient, diffuse, specular, layer.shininess);
  glUniform4fv(uniform("line_color"), 1, line_color.data());
  glUniform1f(uniform("line_width"), layer.line_width);
  glBindVertexArray(upload.corners.array);
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(layer.surface->F.size()));
}

// Expects the stroke program in use. The buffer can be overwritten between calls because OpenGL
// keeps the order of commands.
void Renderer::draw_strokes(const std::vector<Stroke>& strokes, float width, float lift) const {
  if (strokes.empty()) return;
  fill_buffer(strokes_.buffer, strokes);
  glUniform1f(glGetUniformLocation(stroke_program_, "radius"), width / 2);
  glUniform1f(glGetUniformLocation(stroke_program_, "lift"), lift);
  glBindVertexArray(strokes_.array);
  // Four strip vertices make one quad per stroke.
  glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(strokes.size()));
}

}  // namespace render
