/*
 * Fills and empties a layer; edges and points go through one helper as strokes, a point being one
 * that ends where it starts.
 */
#include "viewer/render/Layer.hpp"

namespace render {
namespace {

void append(std::vector<Stroke>& strokes, const Eigen::MatrixXd& from, const Eigen::MatrixXd& to,
            const Eigen::MatrixXd& colors) {
  // A single colour row serves all strokes; otherwise row i colours stroke i.
  for (Eigen::Index i = 0; i < from.rows(); ++i)
    strokes.push_back(
        {from.row(i).cast<float>(), to.row(i).cast<float>(), colors.row(colors.rows() == 1 ? 0 : i).cast<float>()});
}

}  // namespace

void Layer::clear() {
  surface.reset();
  texture.reset();
  edges.clear();
  points.clear();
  material = {};
}

void Layer::add_edges(const Eigen::MatrixXd& from, const Eigen::MatrixXd& to, const Eigen::MatrixXd& colors) {
  append(edges, from, to, colors);
}

void Layer::add_points(const Eigen::MatrixXd& positions, const Eigen::MatrixXd& colors) {
  append(points, positions, positions, colors);
}

}  // namespace render
