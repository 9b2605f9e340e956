/*
 * Draws synthetic pictures of markers and writes them as PNG files. hexagonal_sites supplies
 * centres, spot_picture adds up a Gaussian spot for each, and the two writers clamp the grey
 * values to their range. stb writes the 8-bit file; the 16-bit one is put together here byte by
 * byte, uncompressed, from length-prefixed chunks with checksums.
 */
#include "support/pictures.hpp"

#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>

namespace florvane::test {

// Odd rows shift by half a spacing: with spacing 10 and origin 0, row 1 starts at (5, 8.66).
Eigen::MatrixXd hexagonal_sites(int columns, int rows, double spacing, double origin) {
  Eigen::MatrixXd sites(columns * rows, 3);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      sites.row(r * columns + c) << origin + spacing * (c + r % 2 / 2.0), origin + spacing * r * std::sqrt(0.75), 0;
  return sites;
}

Eigen::MatrixXd spot_picture(int width, int height, const Eigen::MatrixXd& centres, double noise,
                             const Eigen::VectorXd& brightness) {
  const auto profile = [](int size, double centre) -> Eigen::VectorXd {
    // Pixel centres count from 1, so a centre at (1, 1) falls on the first pixel of the first row.
    return ((Eigen::ArrayXd::LinSpaced(size, 1, size) - centre).square() / (-2 * 1.5 * 1.5)).exp();
  };
  Eigen::MatrixXd picture = Eigen::MatrixXd::Constant(height, width, 20);
  // A round Gaussian is the product of one in y and one in x, so a column times a row fills the
  // whole picture. Overlapping spots add up.
  for (Eigen::Index k = 0; k < centres.rows(); ++k)
    picture += 200 * (brightness.size() > 0 ? brightness(k) : 1.0) * profile(height, centres(k, 1)) *
               profile(width, centres(k, 0)).transpose();

  // The fixed seed gives the same noise on every call.
  std::mt19937 random(7);
  std::normal_distribution<double> normal;
  // Values are rounded but not clamped here: noise or overlapping spots can take them below 0 or
  // above 255.
  for (double& grey : picture.reshaped()) grey = std::round(grey + noise * normal(random));
  return picture;
}

void write_png(const std::string& path, const Eigen::MatrixXd& picture) {
  // Eigen stores columns first, so the transposed copy lies in memory file row by file row, as stb
  // reads it. The cast drops fractions.
  const Eigen::MatrixX<unsigned char> bytes = picture.transpose().cwiseMax(0).cwiseMin(255).cast<unsigned char>();
  stbi_write_png(path.c_str(), static_cast<int>(picture.cols()), static_cast<int>(picture.rows()), 1, bytes.data(), 0);
}

void write_png_16(const std::string& path, const Eigen::MatrixXd& picture) {
  const auto big_endian = [](std::uint32_t value) {
    return std::string{char(value >> 24), char(value >> 16 & 255), char(value >> 8 & 255), char(value & 255)};
  };
  // The length counts the data alone, while the CRC covers the type as well.
  const auto chunk = [&](const std::string& type, const std::string& data) {
    const std::string checked = type + data;
    // CRC-32 taken bit by bit from the lowest: it starts with all bits set and is inverted at the
    // end.
    std::uint32_t crc = 0xffffffff;
    for (const unsigned char byte : checked) {
      crc ^= byte;
      for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (crc & 1 ? 0xedb88320 : 0);
    }
    return big_endian(static_cast<std::uint32_t>(data.size())) + checked + big_endian(~crc);
  };
  // Each row starts with its filter, none.
  std::string rows;
  for (Eigen::Index r = 0; r < picture.rows(); ++r) {
    rows += '\0';
    for (Eigen::Index c = 0; c < picture.cols(); ++c) {
      // High byte first: a grey of 300 becomes 1, 44.
      const auto grey = static_cast<std::uint16_t>(std::clamp(picture(r, c), 0.0, 65535.0));
      rows += {char(grey >> 8), char(grey & 255)};
    }
  }
  // Deflate's stored blocks, which compress nothing, then the Adler-32 sum of the rows.
  std::string data = "\x78\x01";
  // A stored block has a 16-bit length, hence the cut at 65535. 70000 bytes make a block of 65535
  // with flag 0 and one of 4465 with flag 1, which marks the last. The length and its complement
  // go low byte first, unlike PNG's own numbers.
  for (std::size_t start = 0; start < rows.size(); start += 65535) {
    const std::size_t length = std::min<std::size_t>(rows.size() - start, 65535);
    data += {char(start + length == rows.size()), char(length & 255), char(length >> 8), char(~length & 255),
             char(~length >> 8 & 255)};
    data += rows.substr(start, length);
  }
  std::uint32_t low = 1, high = 0;
  for (const unsigned char byte : rows) {
    // Both sums stay below 65521 and so fit the 16 bits each has in the checksum.
    low = (low + byte) % 65521;
    high = (high + low) % 65521;
  }
  data += big_endian(high << 16 | low);
  // Bit depth 16, then zeros for greyscale, compression, filter and no interlacing. The list keeps
  // the zero bytes, at which a string literal would end.
  const std::string grey_16_bits{16, 0, 0, 0, 0};
  std::ofstream(path, std::ios::binary) << "\x89PNG\r\n\x1a\n"
                                        << chunk("IHDR",
                                                 big_endian(picture.cols()) + big_endian(picture.rows()) + grey_16_bits)
                                        << chunk("IDAT", data) << chunk("IEND", "");
}

}  // namespace florvane::test
