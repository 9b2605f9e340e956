#include "florvane/image/read_image.hpp"

#include <stb/stb_image.h>
#include <tiffio.h>

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

namespace florvane {
namespace {

using Eigen::Index;

/// A damaged header can claim any size. This allows 2^27 pixels, such as 11585 x 11585, on which detection takes about
/// 6 GB; but beyond 4096 x 4096 only at a compression that a photograph could reach.
Index max_pixels_in(const std::string& path) {
  std::error_code error;
  const std::uintmax_t bytes = std::filesystem::file_size(path, error);
  return error ? 0 : static_cast<Index>(std::clamp<std::uintmax_t>(bytes, 1 << 14, 1 << 17)) * 1024;
}

std::string too_large(Index width, Index height) {
  return fmt::format("{} x {} pixels are too many: at most 2^27 are read, and fewer from a small file", width, height);
}

bool is_plausible_size(Index width, Index height, Index max_pixels) {
  return width > 0 && height > 0 && width <= max_pixels / height;
}

/// Whether the file is a PNG whose chunks are all there. stb would allocate whatever length a chunk claims, and would
/// hand other content to decoders of other formats, which overrun their tables on damaged files.
bool is_whole_png(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string header(8, '\0');
  if (!file.read(header.data(), 8) || header != "\x89PNG\r\n\x1a\n") return false;
  // A chunk is its length, its type, its data and a checksum.
  while (file.read(header.data(), 8)) {
    if (header.ends_with("IEND")) return true;
    std::streamoff length = 0;
    for (const unsigned char byte : header.substr(0, 4)) length = length << 8 | byte;
    file.seekg(length + 4, std::ios::cur);
  }
  return false;
}

Eigen::MatrixXd normalised(Eigen::MatrixXd samples) {
  double low = std::numeric_limits<double>::infinity(), high = -low;
  for (const double sample : samples.reshaped()) {
    if (!std::isfinite(sample)) continue;
    low = std::min(low, sample);
    high = std::max(high, sample);
  }
  for (double& sample : samples.reshaped())
    sample = std::isfinite(sample) && high > low ? (sample - low) / (high - low) : 0;
  return samples;
}

template <class T>
T tiff_field(TIFF* tiff, std::uint32_t tag) {
  T value{};
  TIFFGetFieldDefaulted(tiff, tag, &value);
  return value;
}

using SampleDecoder = double (*)(const std::byte*);

template <class Sample>
double decode(const std::byte* bytes) {
  Sample sample;
  std::memcpy(&sample, bytes, sizeof sample);
  return sample;
}

/// Null for a kind of sample that is not supported.
SampleDecoder decoder_of(TIFF* tiff) {
  const auto bits = tiff_field<std::uint16_t>(tiff, TIFFTAG_BITSPERSAMPLE);
  const auto by_width = [&](SampleDecoder narrow, SampleDecoder medium, SampleDecoder wide) {
    return bits == 8 ? narrow : bits == 16 ? medium : bits == 32 ? wide : nullptr;
  };
  switch (tiff_field<std::uint16_t>(tiff, TIFFTAG_SAMPLEFORMAT)) {
    case SAMPLEFORMAT_UINT:
    case SAMPLEFORMAT_VOID:
      return by_width(decode<std::uint8_t>, decode<std::uint16_t>, decode<std::uint32_t>);
    case SAMPLEFORMAT_INT:
      return by_width(decode<std::int8_t>, decode<std::int16_t>, decode<std::int32_t>);
    case SAMPLEFORMAT_IEEEFP:
      return by_width(nullptr, nullptr, decode<float>);
    default:
      return nullptr;
  }
}

/// How a TIFF page is cut into blocks. A strip is a block as wide as the picture.
struct TiffLayout {
  explicit TiffLayout(TIFF* tiff) : tiled(TIFFIsTiled(tiff)) {
    const auto length = [&](std::uint32_t tag) -> Index { return tiff_field<std::uint32_t>(tiff, tag); };
    const auto setting = [&](std::uint32_t tag) -> Index { return tiff_field<std::uint16_t>(tiff, tag); };
    width = length(TIFFTAG_IMAGEWIDTH);
    height = length(TIFFTAG_IMAGELENGTH);
    block_width = tiled ? length(TIFFTAG_TILEWIDTH) : width;
    block_height = tiled ? length(TIFFTAG_TILELENGTH) : std::min(height, length(TIFFTAG_ROWSPERSTRIP));
    const bool interleaved = setting(TIFFTAG_PLANARCONFIG) == PLANARCONFIG_CONTIG;
    pixel_bytes = setting(TIFFTAG_BITSPERSAMPLE) / 8 * (interleaved ? setting(TIFFTAG_SAMPLESPERPIXEL) : 1);
  }

  bool is_plausible(Index max_pixels) const {
    return is_plausible_size(width, height, max_pixels) && is_plausible_size(block_width, block_height, max_pixels) &&
           block_bytes() <= 16 * max_pixels;
  }
  Index block_bytes() const { return block_width * block_height * pixel_bytes; }

  bool tiled;
  Index width, height, block_width, block_height, pixel_bytes;
};

/// What libtiff reports about one file. Its errors are about data it could not read; its warnings are mostly about
/// private tags, but also say when it has ignored where the data lie.
struct TiffReport {
  static int on_error(TIFF*, void* report, const char* module, const char* format, va_list arguments) {
    auto& errors = static_cast<TiffReport*>(report)->errors;
    if (errors.empty()) errors = formatted(module, format, arguments);
    return 1;
  }
  static int on_warning(TIFF*, void* report, const char* module, const char* format, va_list arguments) {
    auto& warnings = static_cast<TiffReport*>(report)->warnings;
    if (warnings.size() < 400) warnings += (warnings.empty() ? "" : "; ") + formatted(module, format, arguments);
    return 1;
  }
  static std::string formatted(const char* module, const char* format, va_list arguments) {
    std::array<char, 200> text{};
    std::vsnprintf(text.data(), text.size(), format, arguments);
    return std::string(module ? module : "libtiff") + ": " + text.data();
  }

  std::string errors, warnings;
};

std::string block_name(TIFF* tiff, std::uint32_t number) {
  return fmt::format("{} {} of {}", TIFFIsTiled(tiff) ? "tile" : "strip", number,
                     TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff));
}

/// Refuses a block that libtiff would read from the file's header: it puts one there when the list of blocks is
/// shorter than the picture needs.
std::string missing_block(TIFF* tiff, std::uint32_t number, const TiffReport& report) {
  if (TIFFGetStrileOffset(tiff, number) != 0 && TIFFGetStrileByteCount(tiff, number) != 0) return {};
  const std::string block = block_name(tiff, number) + " is missing";
  return report.warnings.empty() ? block : block + " (" + report.warnings + ")";
}

std::optional<Eigen::MatrixXd> read_first_channel(TIFF* tiff, SampleDecoder decoder, Index max_pixels,
                                                  const TiffReport& report, std::string& reason) {
  const TiffLayout layout(tiff);
  if (!layout.is_plausible(max_pixels)) {
    reason = too_large(layout.width, layout.height) +
             fmt::format(", in blocks of {} x {}", layout.block_width, layout.block_height);
    return std::nullopt;
  }

  const auto read_block = layout.tiled ? TIFFReadEncodedTile : TIFFReadEncodedStrip;
  const auto block = std::make_unique_for_overwrite<std::byte[]>(layout.block_bytes());
  Eigen::MatrixXd samples(layout.width, layout.height);
  // Blocks are numbered row by row, and those of the first channel come first.
  std::uint32_t number = 0;
  for (Index top = 0; top < layout.height; top += layout.block_height) {
    for (Index left = 0; left < layout.width; left += layout.block_width, ++number) {
      const Index rows = std::min(layout.block_height, layout.height - top);
      const Index columns = std::min(layout.block_width, layout.width - left);
      const Index row_bytes = layout.block_width * layout.pixel_bytes;
      if (reason = missing_block(tiff, number, report); !reason.empty()) return std::nullopt;
      const bool is_whole = read_block(tiff, number, block.get(), layout.block_bytes()) >= rows * row_bytes;
      if (!report.errors.empty() || !is_whole) {
        reason = report.errors.empty() ? block_name(tiff, number) + " is cut short" : report.errors;
        return std::nullopt;
      }
      for (Index r = 0; r < rows; ++r)
        for (Index c = 0; c < columns; ++c)
          samples(left + c, layout.height - 1 - (top + r)) = decoder(&block[r * row_bytes + c * layout.pixel_bytes]);
    }
  }
  return samples;
}

/// Many microscopes write their names in capitals.
bool has_extension(const std::string& path, std::string_view extension) {
  return path.size() >= extension.size() &&
         std::ranges::equal(std::string_view(path).substr(path.size() - extension.size()), extension, {},
                            [](unsigned char c) { return std::tolower(c); });
}

}  // namespace

bool read_image(const std::string& path, Eigen::MatrixXd& image) {
  std::string reason;
  return read_image(path, image, reason);
}

bool read_image(const std::string& path, Eigen::MatrixXd& image, std::string& reason) {
  if (has_extension(path, ".png")) return read_png_image(path, image, reason);
  if (has_extension(path, ".tif") || has_extension(path, ".tiff")) return read_tif_image(path, image, reason);
  std::cout << "Unsupported image format " << path << std::endl;
  return false;
}

bool is_image_name(const std::string& path) {
  return has_extension(path, ".png") || has_extension(path, ".tif") || has_extension(path, ".tiff");
}

bool read_png_image(const std::string& path, Eigen::MatrixXd& image) {
  std::string reason;
  return read_png_image(path, image, reason);
}

bool read_png_image(const std::string& path, Eigen::MatrixXd& image, std::string& reason) {
  constexpr int rgba = 4;
  int width = 0, height = 0, channels = 0;
  if (!is_whole_png(path) || !stbi_info(path.c_str(), &width, &height, &channels)) return false;
  if (!is_plausible_size(width, height, max_pixels_in(path))) {
    reason = too_large(width, height);
    return false;
  }
  const std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(
      stbi_load(path.c_str(), &width, &height, &channels, rgba), stbi_image_free);
  if (!pixels) return false;

  using Channel = Eigen::Map<const Eigen::MatrixX<stbi_uc>, 0, Eigen::Stride<Eigen::Dynamic, rgba>>;
  const Channel red(pixels.get(), width, height, {Index{rgba} * width, rgba});
  image = normalised(red.cast<double>().rowwise().reverse());
  return true;
}

bool read_tif_image(const std::string& path, Eigen::MatrixXd& image) {
  std::string reason;
  return read_tif_image(path, image, reason);
}

bool read_tif_image(const std::string& path, Eigen::MatrixXd& image, std::string& reason) {
  // What libtiff reports goes to the report of this file; only a file that cannot be opened at all has none.
  TIFFSetWarningHandler(nullptr);
  TIFFSetErrorHandler(nullptr);
  TiffReport report;
  const std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> options(TIFFOpenOptionsAlloc(),
                                                                                 TIFFOpenOptionsFree);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), TiffReport::on_error, &report);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), TiffReport::on_warning, &report);
  errno = 0;
  const std::unique_ptr<TIFF, decltype(&TIFFClose)> tiff(TIFFOpenExt(path.c_str(), "r", options.get()), TIFFClose);
  if (!tiff) {
    std::cerr << "    ERROR reading (not existent, not accessible or no TIFF file)" << std::endl;
    reason = !report.errors.empty() ? report.errors : std::generic_category().message(errno != 0 ? errno : ENOENT);
    return false;
  }
  const SampleDecoder decoder = decoder_of(tiff.get());
  if (!decoder) {
    std::cerr << "    ERROR wrong format" << std::endl;
    reason = "its samples are neither integers of 8, 16 or 32 bits nor 32-bit floats";
    return false;
  }
  // libtiff goes on after some errors in the header, such as a count that does not fit the size.
  auto samples = report.errors.empty() ? read_first_channel(tiff.get(), decoder, max_pixels_in(path), report, reason)
                                       : std::nullopt;
  if (!report.errors.empty()) reason = report.errors;
  if (samples) image = normalised(std::move(*samples));
  return samples.has_value();
}

}  // namespace florvane
