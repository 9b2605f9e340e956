// The part of the viewer that needs a display.

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "viewer/render/Renderer.hpp"
#include "viewer/render/Viewer.hpp"

namespace render {
namespace {

constexpr std::chrono::microseconds shortest_frame{1'000'000 / 30};
constexpr int modifier_bits = shift | control | alt | super;

/// Runs a function at the end of a scope.
template <class Function>
struct Finally {
  ~Finally() { function(); }
  Function function;
};
template <class Function>
Finally(Function) -> Finally<Function>;

[[noreturn]] void throw_window_error() {
  const char* reason = nullptr;
  glfwGetError(&reason);
  throw NoWindow(std::string("Cannot open a window: ") + (reason ? reason : "no display"));
}

/// Makes a window, with its frame, fit the screen's work area, which leaves out such things as task bars.
void fit_work_area(GLFWwindow* window) {
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  if (!monitor) return;
  int left = 0, top = 0, room_x = 0, room_y = 0;
  glfwGetMonitorWorkarea(monitor, &left, &top, &room_x, &room_y);
  int frame_left = 0, frame_top = 0, frame_right = 0, frame_bottom = 0, width = 0, height = 0;
  glfwGetWindowFrameSize(window, &frame_left, &frame_top, &frame_right, &frame_bottom);
  glfwGetWindowSize(window, &width, &height);
  const int fit_x = room_x - frame_left - frame_right, fit_y = room_y - frame_top - frame_bottom;
  if (fit_x <= 0 || fit_y <= 0 || (width <= fit_x && height <= fit_y)) return;
  glfwSetWindowSize(window, std::min(width, fit_x), std::min(height, fit_y));
  glfwSetWindowPos(window, left + frame_left, top + frame_top);
}

GLFWwindow* open_window(const Eigen::Vector2i& size) {
  if (!glfwInit()) throw_window_error();
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  GLFWwindow* window = glfwCreateWindow(size.x(), size.y(), "viewer", nullptr, nullptr);
  if (!window) throw_window_error();
  fit_work_area(window);
  glfwMakeContextCurrent(window);
  return window;
}

Viewer& viewer_of(GLFWwindow* window) { return *static_cast<Viewer*>(glfwGetWindowUserPointer(window)); }

void report_size(GLFWwindow* window) {
  int width = 0, height = 0, window_width = 0;
  glfwGetFramebufferSize(window, &width, &height);
  glfwGetWindowSize(window, &window_width, nullptr);
  if (window_width > 0) viewer_of(window).resize(width, height, static_cast<float>(width) / window_width);
}

void report_button(GLFWwindow* window, int code, int action, int modifiers) {
  constexpr MouseButton buttons[] = {MouseButton::left, MouseButton::right, MouseButton::middle};
  if (code >= std::ssize(buttons)) return;
  if (action == GLFW_PRESS) viewer_of(window).mouse_down(buttons[code], modifiers & modifier_bits);
  if (action == GLFW_RELEASE) viewer_of(window).mouse_up(buttons[code], modifiers & modifier_bits);
}

void report_key(GLFWwindow* window, int key, int /*scancode*/, int action, int modifiers) {
  viewer_of(window).wake();  // Also for a key held down, which repeats.
  if (key == GLFW_KEY_UNKNOWN) return;
  if (action == GLFW_PRESS) viewer_of(window).plugin->key_down(key, modifiers & modifier_bits);
  if (action == GLFW_RELEASE) viewer_of(window).plugin->key_up(key, modifiers & modifier_bits);
}

void forward_events(GLFWwindow* window, Viewer& viewer) {
  glfwSetWindowUserPointer(window, &viewer);
  glfwSetFramebufferSizeCallback(window, [](GLFWwindow* w, int, int) { report_size(w); });
  glfwSetWindowSizeCallback(window, [](GLFWwindow* w, int, int) { report_size(w); });
  glfwSetCursorPosCallback(window, [](GLFWwindow* w, double x, double y) { viewer_of(w).mouse_move(x, y); });
  glfwSetMouseButtonCallback(window, report_button);
  glfwSetScrollCallback(window,
                        [](GLFWwindow* w, double, double y) { viewer_of(w).mouse_scroll(static_cast<float>(y)); });
  glfwSetKeyCallback(window, report_key);
  glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int code) {
    viewer_of(w).wake();
    viewer_of(w).plugin->key_pressed(code, 0);
  });
  glfwSetWindowCloseCallback(window, [](GLFWwindow* w) {
    viewer_of(w).wake();
    if (viewer_of(w).plugin->close_requested()) viewer_of(w).request_close();
  });
  // What changes nothing but the picture on the screen: the window uncovered, left by the mouse or given the keyboard.
  glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { viewer_of(w).wake(); });
  glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int) { viewer_of(w).wake(); });
  glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int) { viewer_of(w).wake(); });
}

/// Waits for the next event, or until `seconds`, which are more than 0, have passed.
void wait_for_events(double seconds) {
  if (std::isinf(seconds)) {
    glfwWaitEvents();
  } else {
    glfwWaitEventsTimeout(seconds);
  }
}

}  // namespace

void Viewer::launch() {
  const Finally close_window{[&] {
    const std::scoped_lock lock(window_mutex_);
    glfwTerminate();
    window_ = nullptr;
  }};
  {
    const std::scoped_lock lock(window_mutex_);
    window_ = open_window(camera.viewport);
  }
  glfwGetWindowContentScale(window_, &hidpi_scaling_, nullptr);
  forward_events(window_, *this);
  report_size(window_);

  Renderer renderer;
  plugin->init(this);
  const Finally shut_down{[&] { plugin->shutdown(); }};

  wake();
  for (close_requested_ = false; !close_requested_;) {
    const auto start = std::chrono::steady_clock::now();
    // What woke the loop is shown by this frame, whose outcome may take some frames to appear, as after an event.
    if (woken_from_another_thread_.exchange(false)) wake();
    // Asked before the frame, which may run a long operation and change the state: the frames after it show that.
    const bool busy = plugin->wait_allowed() <= 0;
    plugin->pre_draw();
    renderer.draw(layers, camera, background_color);
    plugin->post_draw();
    glfwSwapBuffers(window_);
    if (busy || plugin->wait_allowed() <= 0) wake();
    // The plugin sets the layers after they have been drawn: what it changed in them is for the next frame to show.
    const bool owed = owes_frame();
    if (owed || !plugin->settled() || !renderer.shows(layers, camera, background_color)) {
      std::this_thread::sleep_until(start + shortest_frame);
      glfwPollEvents();
    } else {
      wait_for_events(std::min(plugin->wait_allowed(), seconds_to_later_frame()));
    }
  }
}

void Viewer::wake_from_any_thread() {
  woken_from_another_thread_ = true;
  const std::scoped_lock lock(window_mutex_);
  if (window_) glfwPostEmptyEvent();
}

void Viewer::set_title(const std::string& title) {
  if (window_) glfwSetWindowTitle(window_, title.c_str());
}

}  // namespace render
