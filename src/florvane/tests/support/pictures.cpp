#include "support/pictures.hpp"

#include <stb/stb_image_write.h>

#include <cmath>
#include <random>

namespace florvane::test {

Eigen::MatrixXd hexagonal_sites(int columns, int rows, double spacing, double origin) {
  Eigen::MatrixXd sites(columns * rows, 3);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      sites.row(r * columns + c) << origin + spacing * (c + r % 2 / 2.0), origin + spacing * r * std::sqrt(0.75), 0;
  return sites;
}

Eigen::MatrixXd spot_picture(int width, int height, const Eigen::MatrixXd& centres, double noise) {
  const auto profile = [](int size, double centre) -> Eigen::VectorXd {
    return ((Eigen::ArrayXd::LinSpaced(size, 1, size) - centre).square() / (-2 * 1.5 * 1.5)).exp();
  };
  Eigen::MatrixXd picture = Eigen::MatrixXd::Constant(height, width, 20);
  for (const auto centre : centres.rowwise())
    picture += 200 * profile(height, centre[1]) * profile(width, centre[0]).transpose();

  std::mt19937 random(7);
  std::normal_distribution<double> normal;
  for (double& grey : picture.reshaped()) grey = std::round(grey + noise * normal(random));
  return picture;
}

void write_png(const std::string& path, const Eigen::MatrixXd& picture) {
  const Eigen::MatrixX<unsigned char> bytes = picture.transpose().cwiseMax(0).cwiseMin(255).cast<unsigned char>();
  stbi_write_png(path.c_str(), static_cast<int>(picture.cols()), static_cast<int>(picture.rows()), 1, bytes.data(), 0);
}

}  // namespace florvane::test
