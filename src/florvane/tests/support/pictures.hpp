#pragma once

#include <Eigen/Core>
#include <string>

// A picture is indexed (file row, column), like the file that holds it.

namespace florvane::test {

/// The sites of a hexagonal lattice, row by row, n x 3 with z = 0. The first lies at (`origin`, `origin`).
Eigen::MatrixXd hexagonal_sites(int columns, int rows, double spacing, double origin = 0);

/// Whole grey values: spots of height 200, times their entry of `brightness` if it has any, and sigma 1.5 on a
/// background of 20, with Gaussian noise. `centres` are in the frame of the point mesh.
Eigen::MatrixXd spot_picture(int width, int height, const Eigen::MatrixXd& centres, double noise = 0,
                             const Eigen::VectorXd& brightness = {});

/// Writes grey values from 0 to 255.
void write_png(const std::string& path, const Eigen::MatrixXd& picture);

/// Writes grey values from 0 to 65535 in 16 bits.
void write_png_16(const std::string& path, const Eigen::MatrixXd& picture);

}  // namespace florvane::test
