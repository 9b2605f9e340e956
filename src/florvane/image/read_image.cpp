#include "florvane/image/read_image.hpp"

#include <stb/stb_image.h>
#include <tiffio.h>

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "florvane/utils/files.hpp"

namespace florvane {
namespace {

using Eigen::Index;

#ifdef VIEWER_FUZZ_MAX_PIXELS
// The fuzzers reach the size guard without spending their time on decoding large pictures.
constexpr Index most_pixels = VIEWER_FUZZ_MAX_PIXELS;
#else
constexpr Index most_pixels = Index{1} << 27;
#endif

/// A damaged header can claim any size. This allows 2^27 pixels, such as 11585 x 11585, on which detection takes about
/// 6 GB; but beyond 4096 x 4096 only at a compression that a photograph could reach.
Index max_pixels_in(const std::string& path) {
  std::error_code error;
  const std::uintmax_t bytes = std::filesystem::file_size(path, error);
  const auto allowed = static_cast<Index>(std::clamp<std::uintmax_t>(bytes, 1 << 14, 1 << 17)) * 1024;
  return error ? 0 : std::min(allowed, most_pixels);
}

std::string too_large(Index width, Index height) {
  return fmt::format("{} x {} pixels are too many: at most 2^{} are read, and fewer from a small file", width, height,
                     std::bit_width(static_cast<std::uint64_t>(most_pixels)) - 1);
}

/// Why the file at `path` cannot be read at all, or nothing.
std::string unreadable(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error) return error.message();
  if (std::filesystem::is_directory(status)) return "it is a folder";
  // Reading a pipe would wait for a writer, and neither reader can go back in one.
  if (!std::filesystem::is_regular_file(status)) return "it is not a regular file";
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::generic_category().message(errno != 0 ? errno : EACCES);
  if (file.peek() == std::ifstream::traits_type::eof()) return "the file is empty";
  return {};
}

bool is_plausible_size(Index width, Index height, Index max_pixels) {
  return width > 0 && height > 0 && width <= max_pixels / height;
}

/// Why the file is not a PNG whose chunks are all there, or nothing. stb would allocate whatever length a chunk claims,
/// and would hand other content to decoders of other formats, which overrun their tables on damaged files.
std::string unwhole_png(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string header(8, '\0');
  if (!file.read(header.data(), 8) || header != "\x89PNG\r\n\x1a\n") return "it is not a PNG file";
  // A chunk is its length, its type, its data and a checksum.
  while (file.read(header.data(), 8)) {
    if (header.ends_with("IEND")) return {};
    std::streamoff length = 0;
    for (const unsigned char byte : header.substr(0, 4)) length = length << 8 | byte;
    file.seekg(length + 4, std::ios::cur);
  }
  return "it is cut short: it ends before its last chunk, IEND";
}

/// What stb said of the last file it refused, in brackets.
std::string stb_reason() {
  const char* reason = stbi_failure_reason();
  return reason ? fmt::format(" ({})", reason) : "";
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

/// The standard deviation of the finite samples.
template <class Samples>
double spread_of(const Samples& samples) {
  const auto values = samples.template cast<double>().array();
  const auto finite = values.isFinite();
  const auto count = static_cast<double>(finite.count());
  if (count == 0) return 0;
  const double mean = finite.select(values, 0).sum() / count;
  return std::sqrt(finite.select(values - mean, 0).square().sum() / count);
}

/// Why the markers cannot be in the first channel of a colour picture, which is the one read, or nothing, from the
/// spreads of its red, green and blue. Pictures of a single fluorescent channel are often saved in its colour, such as
/// green, with a first channel that holds nothing: it is refused when it varies less than a tenth as much as another.
std::string first_channel_empty(const std::array<double, 3>& spreads) {
  constexpr std::array<const char*, 3> names{"red", "green", "blue"};
  for (std::size_t channel = 1; channel < spreads.size(); ++channel) {
    if (10 * spreads[0] < spreads[channel])
      return fmt::format(
          "its first channel, red, holds no markers: only that channel is read, and its samples vary by a standard "
          "deviation of {:.3g} against {:.3g} in {}. Save the channel of the markers as a grey picture",
          spreads[0], spreads[channel], names[channel]);
  }
  return {};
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

/// How the samples of a TIFF page become grey levels.
struct GreyScale {
  bool inverted = false;  ///< The largest sample is black.
  bool is_colour = false;
  /// The red, green and blue of each colour of a palette, by index; empty for no palette.
  std::array<std::vector<double>, 3> palette;

  /// The grey levels of the first channel, or of the red of a palette's colours.
  Eigen::MatrixXd of(Eigen::MatrixXd samples) const {
    if (!palette[0].empty()) return coloured(samples, 0);
    if (inverted) samples = -samples;
    return samples;
  }

  /// Of a palette, the given colour of each sample.
  Eigen::MatrixXd coloured(Eigen::MatrixXd samples, std::size_t colour) const {
    // The indices of a palette are integers of at most 16 bits.
    for (double& sample : samples.reshaped()) sample = palette[colour][static_cast<std::size_t>(sample)];
    return samples;
  }
};

std::string photometric_name(std::uint16_t photometric) {
  switch (photometric) {
    case PHOTOMETRIC_MASK:
      return " (transparency mask)";
    case PHOTOMETRIC_SEPARATED:
      return " (separated, such as CMYK)";
    case PHOTOMETRIC_YCBCR:
      return " (YCbCr)";
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
      return " (L*a*b*)";
    case PHOTOMETRIC_CFA:
      return " (colour filter array)";
    case PHOTOMETRIC_LOGL:
    case PHOTOMETRIC_LOGLUV:
      return " (logarithmic luminance)";
    default:
      return "";
  }
}

/// Grey pictures, either way round; colour pictures by their first channel, red, and palettes by the red of their
/// colours, as a PNG is read. Null, with the reason, for any other interpretation of the samples.
std::optional<GreyScale> grey_scale_of(TIFF* tiff, std::string& reason) {
  // Many writers leave the tag out of grey pictures.
  std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
      return GreyScale{};
    case PHOTOMETRIC_RGB:
      return GreyScale{.is_colour = true, .palette = {}};
    case PHOTOMETRIC_MINISWHITE:
      return GreyScale{.inverted = true, .palette = {}};
    case PHOTOMETRIC_PALETTE:
      break;
    default:
      reason = fmt::format(
          "its PhotometricInterpretation (tag 262) is {}{}: only grey (0 and 1), RGB (2) and palette (3) pictures are "
          "read",
          photometric, photometric_name(photometric));
      return std::nullopt;
  }
  const auto format = tiff_field<std::uint16_t>(tiff, TIFFTAG_SAMPLEFORMAT);
  const auto bits = tiff_field<std::uint16_t>(tiff, TIFFTAG_BITSPERSAMPLE);
  if ((format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID) || bits > 16) {
    reason = "its palette is indexed by other samples than unsigned integers of 8 or 16 bits";
    return std::nullopt;
  }
  std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) || !red) {
    reason = "its PhotometricInterpretation (tag 262) is 3 (palette), but it has no ColorMap (tag 320)";
    return std::nullopt;
  }
  const std::size_t colours = std::size_t{1} << bits;
  return GreyScale{.is_colour = true,
                   .palette = {std::vector<double>(red, red + colours), std::vector<double>(green, green + colours),
                               std::vector<double>(blue, blue + colours)}};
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
    interleaved = setting(TIFFTAG_PLANARCONFIG) == PLANARCONFIG_CONTIG;
    channels = setting(TIFFTAG_SAMPLESPERPIXEL);
    sample_bytes = setting(TIFFTAG_BITSPERSAMPLE) / 8;
    pixel_bytes = sample_bytes * (interleaved ? channels : 1);
  }

  bool is_plausible(Index max_pixels) const {
    return is_plausible_size(width, height, max_pixels) && is_plausible_size(block_width, block_height, max_pixels) &&
           block_bytes() <= 16 * max_pixels;
  }
  Index block_bytes() const { return block_width * block_height * pixel_bytes; }

  bool tiled, interleaved;
  Index width, height, block_width, block_height, channels, sample_bytes, pixel_bytes;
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

/// The samples of one channel, which the page must have.
std::optional<Eigen::MatrixXd> read_channel(TIFF* tiff, Index channel, SampleDecoder decoder, Index max_pixels,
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
  // Blocks are numbered row by row, and those of one channel after those of the channel before.
  const Index blocks = layout.tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
  auto number =
      static_cast<std::uint32_t>(layout.interleaved || channel == 0 ? 0 : channel * (blocks / layout.channels));
  const Index offset = layout.interleaved ? channel * layout.sample_bytes : 0;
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
          samples(left + c, layout.height - 1 - (top + r)) =
              decoder(&block[r * row_bytes + c * layout.pixel_bytes + offset]);
    }
  }
  return samples;
}

}  // namespace

bool read_image(const std::string& path, Eigen::MatrixXd& image) {
  std::string reason;
  return read_image(path, image, reason);
}

bool read_image(const std::string& path, Eigen::MatrixXd& image, std::string& reason) {
  if (has_extension(path, ".png")) return read_png_image(path, image, reason);
  if (has_extension(path, ".tif") || has_extension(path, ".tiff")) return read_tif_image(path, image, reason);
  // Of a file that no reader takes, only why it could not be read at all: the caller names the formats.
  reason = unreadable(path);
  return false;
}

bool is_image_name(const std::string& path) {
  return has_extension(path, ".png") || has_extension(path, ".tif") || has_extension(path, ".tiff");
}

bool read_png_image(const std::string& path, Eigen::MatrixXd& image, std::string& reason) {
  constexpr int rgba = 4;
  if (reason = unreadable(path); !reason.empty()) return false;
  if (reason = unwhole_png(path); !reason.empty()) return false;
  int width = 0, height = 0, channels = 0;
  if (!stbi_info(path.c_str(), &width, &height, &channels)) {
    reason = "its header cannot be read" + stb_reason();
    return false;
  }
  if (!is_plausible_size(width, height, max_pixels_in(path))) {
    reason = too_large(width, height);
    return false;
  }
  // A camera's counts need all 16 bits: cut to 8, a span of a few hundred counts leaves a few grey levels.
  const auto decode = [&]<class Sample>(Sample* (*load)(const char*, int*, int*, int*, int)) {
    const std::unique_ptr<Sample, decltype(&stbi_image_free)> pixels(
        load(path.c_str(), &width, &height, &channels, rgba), stbi_image_free);
    if (!pixels) {
      reason = "its pixels cannot be decoded" + stb_reason();
      return false;
    }
    using Channel = Eigen::Map<const Eigen::MatrixX<Sample>, 0, Eigen::Stride<Eigen::Dynamic, rgba>>;
    const auto channel = [&](Index colour) {
      return Channel(pixels.get() + colour, width, height, {Index{rgba} * width, rgba});
    };
    // stb gives a grey picture the same three colours.
    if (reason = first_channel_empty({spread_of(channel(0)), spread_of(channel(1)), spread_of(channel(2))});
        !reason.empty())
      return false;
    image = normalised(channel(0).template cast<double>().rowwise().reverse());
    return true;
  };
  return stbi_is_16_bit(path.c_str()) ? decode(stbi_load_16) : decode(stbi_load);
}

/// The spreads of red, green and blue, of the palette's colours or of the `channels` that `read` gives, from the first
/// on: each is read, measured and let go, so that a colour picture takes no more memory than a grey one. Nothing if
/// `read` gives nothing.
template <class Read>
std::optional<std::array<double, 3>> colour_spreads(const GreyScale& grey_scale, const Eigen::MatrixXd& red,
                                                    Index channels, Read&& read) {
  const bool has_palette = !grey_scale.palette[0].empty();
  std::array<double, 3> spreads{has_palette ? spread_of(grey_scale.coloured(red, 0)) : spread_of(red)};
  for (Index colour = 1; colour < 3; ++colour) {
    if (has_palette) {
      spreads[colour] = spread_of(grey_scale.coloured(red, colour));
    } else if (colour < channels) {
      const auto channel = read(colour);
      if (!channel) return std::nullopt;
      spreads[colour] = spread_of(*channel);
    }
  }
  return spreads;
}

bool read_tif_image(const std::string& path, Eigen::MatrixXd& image, std::string& reason) {
  if (reason = unreadable(path); !reason.empty()) return false;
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
    reason = !report.errors.empty() ? report.errors : std::generic_category().message(errno != 0 ? errno : ENOENT);
    return false;
  }
  const SampleDecoder decoder = decoder_of(tiff.get());
  if (!decoder) {
    reason = "its samples are neither integers of 8, 16 or 32 bits nor 32-bit floats";
    return false;
  }
  const std::optional<GreyScale> grey_scale = grey_scale_of(tiff.get(), reason);
  if (!grey_scale) return false;
  // libtiff goes on after some errors in the header, such as a count that does not fit the size.
  const auto read = [&](Index channel) {
    auto samples = report.errors.empty()
                       ? read_channel(tiff.get(), channel, decoder, max_pixels_in(path), report, reason)
                       : std::nullopt;
    if (!report.errors.empty()) reason = report.errors;
    return samples;
  };
  auto samples = read(0);
  if (!samples) return false;
  if (grey_scale->is_colour) {
    const auto spreads =
        colour_spreads(*grey_scale, *samples, tiff_field<std::uint16_t>(tiff.get(), TIFFTAG_SAMPLESPERPIXEL), read);
    if (!spreads) return false;
    if (reason = first_channel_empty(*spreads); !reason.empty()) return false;
  }
  image = normalised(grey_scale->of(std::move(*samples)));
  return true;
}

}  // namespace florvane
