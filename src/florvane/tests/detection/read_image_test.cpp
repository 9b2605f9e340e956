/*
 * Writes small pictures as PNG and TIFF files, reads them back with read_image and compares the
 * result with the picture turned and scaled to 0 to 1. The fixture holds the picture and the
 * folder, and write_tiff lays out samples in the styles that TiffStyle describes. Other tests
 * damage the bytes of good files or write unsupported ones; these must be refused, with the
 * caller's image unchanged or a reason given, depending on the test.
 */
#include "florvane/image/read_image.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/ScratchFolder.hpp"
#include "support/pictures.hpp"

namespace florvane {
namespace {

// Layout of a TIFF for write_tiff. The defaults give uncompressed strips of one channel, and a
// test names just the fields in which it differs.
struct TiffStyle {
  // The "l" makes libtiff write little-endian whatever the host. The tests that search a file for
  // the bytes of a directory entry depend on this order.
  const char* mode = "wl";
  bool tiled = false;
  int channels = 1;
  int planar = PLANARCONFIG_CONTIG;
  int compression = COMPRESSION_NONE;
  int photometric = -1;                        ///< Left out when negative.
  std::vector<std::uint16_t> colour_map = {};  ///< Red, green and blue, one after the other.
  int channel = 0;                             ///< That of the picture.
};

/// Writes `picture` as the given channel, in blocks of 16 rows. The other channels hold 1.
template <class Sample>
void write_tiff(const std::string& path, const Eigen::MatrixXd& picture, const TiffStyle& style = {}) {
  // Serves as rows per strip and as both sides of a tile, which TIFF requires to be multiples of
  // 16.
  constexpr int block = 16;
  const int width = picture.cols(), height = picture.rows(), block_width = style.tiled ? block : width;
  // Distance between neighbouring samples of one channel. Interleaved channels lie side by side,
  // so three of them give 3; separate planes give 1, and then the loop over planes below runs once
  // per channel.
  const int stride = style.planar == PLANARCONFIG_CONTIG ? style.channels : 1;
  TIFF* tiff = TIFFOpen(path.c_str(), style.mode);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8 * int{sizeof(Sample)});
  TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT,
               std::is_floating_point_v<Sample> ? SAMPLEFORMAT_IEEEFP
               : std::is_signed_v<Sample>       ? SAMPLEFORMAT_INT
                                                : SAMPLEFORMAT_UINT);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, style.channels);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, style.planar);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, style.compression);
  if (style.photometric >= 0) TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, style.photometric);
  // The map holds three runs of equal length, and libtiff takes a pointer to the start of each.
  // For 8-bit samples that is 768 / 3 = 256 entries per colour.
  if (const auto colours = style.colour_map.size() / 3; colours > 0) {
    const std::uint16_t* red = style.colour_map.data();
    TIFFSetField(tiff, TIFFTAG_COLORMAP, red, red + colours, red + 2 * colours);
  }
  TIFFSetField(tiff, style.tiled ? TIFFTAG_TILELENGTH : TIFFTAG_ROWSPERSTRIP, block);
  if (style.tiled) TIFFSetField(tiff, TIFFTAG_TILEWIDTH, block);

  // Counts on through all planes, as libtiff numbers strips and tiles from left to right, top to
  // bottom and then plane by plane. A tiled picture of 37 x 21 has 3 * 2 = 6 tiles in a plane.
  int number = 0;
  for (int plane = 0; plane < style.channels / stride; ++plane) {
    for (int top = 0; top < height; top += block) {
      for (int left = 0; left < width; left += block_width) {
        // Starts full of ones, which remain in the other channels and in the padding past the
        // right and bottom edges. The block is written at full size even where the picture ends:
        // with 21 rows, the second strip has 5 of the picture and 11 of padding.
        std::vector<Sample> samples(block * block_width * stride, 1);
        // Skips planes that do not hold the picture. Channel 2 of separate planes is plane 2 with
        // offset 0 in a pixel; channel 1 of three interleaved ones is plane 0 with offset 1. In
        // tiles, row 20 and column 36 fall in the block from 16 and 32, at pixel 4 * 16 + 4 = 68.
        for (int r = top; plane == style.channel / stride && r < std::min(top + block, height); ++r)
          for (int c = left; c < std::min(left + block_width, width); ++c)
            samples[((r - top) * block_width + c - left) * stride + style.channel % stride] =
                static_cast<Sample>(picture(r, c));
        (style.tiled ? TIFFWriteEncodedTile : TIFFWriteEncodedStrip)(tiff, number++, samples.data(),
                                                                     samples.size() * sizeof(Sample));
      }
    }
  }
  // Writes out the directory and what is still buffered, so the file can be read only after this.
  TIFFClose(tiff);
}

// Shares one picture among the tests. As it has no symmetry, a missing flip or transposition shows
// up as a difference, and as its least value is 0, dividing by the greatest is enough to scale it.
class ReadImage : public testing::Test {
 protected:
  /// 37 x 21, without symmetry, from 0 to 200.
  const Eigen::MatrixXd picture =
      Eigen::MatrixXd::NullaryExpr(21, 37, [](Eigen::Index r, Eigen::Index c) { return (7 * r + 3 * c * c) % 201; });

  // Expects columns to become the first index and rows to be counted from the bottom. For example,
  // image(0, 0) is picture(20, 0) / 200 = 140 / 200 = 0.7. A failed assertion leaves this helper
  // but not the test that called it.
  void expect_picture_in(const std::string& path) {
    Eigen::MatrixXd image;
    ASSERT_TRUE(read_image(path, image));
    ASSERT_EQ(image.rows(), 37);
    ASSERT_EQ(image.cols(), 21);
    EXPECT_LT((image - picture.colwise().reverse().transpose() / picture.maxCoeff()).cwiseAbs().maxCoeff(), 1e-12);
  }

  // Stores scale * value + offset, which must cancel when the reader maps the least sample to 0
  // and the greatest to 1. With 10 and 1000, the value 140 is stored as 2400 and read as (2400 -
  // 1000) / 2000 = 0.7.
  template <class Sample>
  void expect_tiff_reads(double scale, double offset, const TiffStyle& style = {}) {
    SCOPED_TRACE(testing::Message() << sizeof(Sample) << " bytes from " << offset << ", tiled " << style.tiled);
    write_tiff<Sample>(folder / "a.tiff", scale * picture.array() + offset, style);
    expect_picture_in(folder / "a.tiff");
  }

  test::ScratchFolder folder;
};

TEST_F(ReadImage, PngIsItsRedChannelWithRowsCountedUpward) {
  std::vector<unsigned char> rgb;
  // The samples go row by row from the top, as the PNG writer takes them. Red runs from 9 to 209,
  // within a byte, while green and blue are constant and would give no picture if they were read
  // instead.
  for (const double grey : picture.reshaped<Eigen::RowMajor>()) rgb.insert(rgb.end(), {std::uint8_t(grey + 9), 255, 0});
  stbi_write_png((folder / "a.tif.png").c_str(), 37, 21, 3, rgb.data(), 0);
  expect_picture_in(folder / "a.tif.png");
}

TEST_F(ReadImage, TiffIsReadByValueInEveryLayout) {
  expect_tiff_reads<std::uint8_t>(1, 0);
  expect_tiff_reads<std::uint16_t>(10, 1000, {.mode = "wb"});
  // Reaches 2e7 * 200 + 5 = 4000000005, which fits in 32 bits without a sign but not with one, so
  // samples read as signed would wrap.
  expect_tiff_reads<std::uint32_t>(2e7, 5);
  expect_tiff_reads<std::int16_t>(10, -1000, {.compression = COMPRESSION_LZW});
  expect_tiff_reads<float>(0.25, -20);
  expect_tiff_reads<std::uint16_t>(1, 0, {.tiled = true, .channels = 3});
  expect_tiff_reads<std::uint8_t>(1, 0, {.channels = 3, .planar = PLANARCONFIG_SEPARATE});
}

TEST_F(ReadImage, TiffColoursBecomeGreyOrAreRefusedByName) {
  const double white = 65535;
  // Here the lowest number is the brightest. The picture is stored falling from 65535 to 63535,
  // and the reader has to invert it to give the usual result.
  expect_tiff_reads<std::uint16_t>(-10, white, {.photometric = PHOTOMETRIC_MINISWHITE});
  expect_tiff_reads<float>(-1, 0, {.photometric = PHOTOMETRIC_MINISWHITE});

  // A palette whose red is the grey level, in an order of its own; green and blue are its negative.
  for (const int bits : {8, 16}) {
    SCOPED_TRACE(bits);
    const int colours = 1 << bits;
    // Scatters the greys over the palette, so that indices taken for greys would not pass. With
    // 256 colours, grey 0 goes to 1791 % 256 = 255 and grey 1 to 248. As 7 has no factor in common
    // with a power of two, no two greys share an index, and the sum stays positive up to grey 200.
    const auto index_of = [&](double grey) { return (7 * colours - 1 - 7 * static_cast<int>(grey)) % colours; };
    std::vector<std::uint16_t> colour_map(3 * colours, 0);
    for (int grey = 0; grey <= 200; ++grey) {
      // Palette entries have 16 bits, and 257 * 255 = 65535 spreads the 8-bit levels over their
      // whole range.
      colour_map[index_of(grey)] = 257 * grey;
      colour_map[colours + index_of(grey)] = colour_map[2 * colours + index_of(grey)] = white - 257 * grey;
    }
    const TiffStyle palette{.photometric = PHOTOMETRIC_PALETTE, .colour_map = colour_map};
    const Eigen::MatrixXd indices = picture.unaryExpr(index_of).cast<double>();
    if (bits == 8) write_tiff<std::uint8_t>(folder / "palette.tif", indices, palette);
    if (bits == 16) write_tiff<std::uint16_t>(folder / "palette.tif", indices, palette);
    expect_picture_in(folder / "palette.tif");
  }

  // The names are matched as substrings, so the first may stop before its closing bracket.
  const struct {
    int photometric, channels;
    const char* name;
  } colours[] = {{PHOTOMETRIC_SEPARATED, 4, "5 (separated"},
                 {PHOTOMETRIC_YCBCR, 3, "6 (YCbCr)"},
                 {PHOTOMETRIC_CIELAB, 3, "8 (L*a*b*)"}};
  for (const auto& [photometric, channels, name] : colours) {
    write_tiff<std::uint8_t>(folder / "colour.tif", picture, {.channels = channels, .photometric = photometric});
    // A value that a reader would not leave by chance, so that the comparison below shows the
    // image was not touched.
    Eigen::MatrixXd image{{0.5}};
    std::string why;
    EXPECT_FALSE(read_image(folder / "colour.tif", image, why)) << name;
    EXPECT_EQ(image, Eigen::MatrixXd{{0.5}}) << name;
    EXPECT_THAT(why, testing::HasSubstr(std::string("PhotometricInterpretation (tag 262) is ") + name));
  }
}

TEST_F(ReadImage, PngOfSixteenBitsKeepsThemAsATiffDoes) {
  // Camera counts over most of the range, and over 60 of them, which 8 bits would leave as one grey.
  for (const auto& [scale, offset] : {std::pair(300.0, 1000.0), std::pair(59.0 / 200, 100.0)}) {
    SCOPED_TRACE(scale);
    const Eigen::MatrixXd counts = (scale * picture.array() + offset).round();
    test::write_png_16(folder / "a.png", counts);
    write_tiff<std::uint16_t>(folder / "a.tif", counts);
    Eigen::MatrixXd png, tiff;
    ASSERT_TRUE(read_image(folder / "a.png", png));
    ASSERT_TRUE(read_image(folder / "a.tif", tiff));
    EXPECT_EQ(png, tiff);
    // Equal numbers of distinct values before and after show that no two counts were merged into
    // one grey.
    EXPECT_EQ(std::set(png.reshaped().begin(), png.reshaped().end()).size(),
              std::set(counts.reshaped().begin(), counts.reshaped().end()).size());
  }
}

TEST_F(ReadImage, ColourPictureWithoutMarkersInItsFirstChannelIsRefusedByName) {
  // The picture in green or blue, with a red that is constant or a noise of a few greys.
  const Eigen::MatrixXd noise = picture.unaryExpr([](double grey) { return double(int(grey * 7) % 5); });
  // Puts the given red beside the picture in channel 1 or 2 and a constant 3 in the remaining one.
  // It returns the path, so the table of cases below can write its files while it is being built.
  const auto write_png = [&](const std::string& name, const Eigen::MatrixXd& red, int channel) {
    std::vector<unsigned char> rgb;
    for (Eigen::Index k = 0; k < picture.size(); ++k) {
      const Eigen::Index r = k / 37, c = k % 37;
      rgb.insert(rgb.end(), {std::uint8_t(red(r, c)), std::uint8_t(channel == 1 ? picture(r, c) : 3),
                             std::uint8_t(channel == 2 ? picture(r, c) : 3)});
    }
    stbi_write_png((folder / name).c_str(), 37, 21, 3, rgb.data(), 0);
    return folder / name;
  };
  // Red and blue stay 0 for all indices, and green rises with the index. The picture's own values
  // then serve as indices, and its greys appear in green alone.
  std::vector<std::uint16_t> green_map(3 * 256, 0);
  for (int index = 0; index < 256; ++index) green_map[256 + index] = 257 * index;
  write_tiff<std::uint8_t>(folder / "contiguous.tif", picture,
                           {.channels = 3, .photometric = PHOTOMETRIC_RGB, .channel = 1});
  write_tiff<std::uint16_t>(
      folder / "planes.tif", 300 * picture,
      {.tiled = true, .channels = 4, .planar = PLANARCONFIG_SEPARATE, .photometric = PHOTOMETRIC_RGB, .channel = 2});
  write_tiff<std::uint8_t>(folder / "palette.tif", picture,
                           {.photometric = PHOTOMETRIC_PALETTE, .colour_map = green_map});
  const struct {
    std::string path, colour;
  } cases[] = {{write_png("constant.png", Eigen::MatrixXd::Constant(21, 37, 40), 1), "in green"},
               {write_png("noise.png", noise, 2), "in blue"},
               {folder / "contiguous.tif", "in green"},
               {folder / "planes.tif", "in blue"},
               {folder / "palette.tif", "in green"}};
  for (const auto& [path, colour] : cases) {
    Eigen::MatrixXd image{{0.5}};
    std::string why;
    EXPECT_FALSE(read_image(path, image, why)) << path;
    EXPECT_EQ(image, Eigen::MatrixXd{{0.5}}) << path;
    EXPECT_THAT(
        why, testing::AllOf(testing::HasSubstr("its first channel, red, holds no markers"), testing::HasSubstr(colour)))
        << path;
  }
  // A red of the same markers, however faint beside green, is read.
  write_png("faint.png", picture / 8 + noise, 1);
  Eigen::MatrixXd image;
  EXPECT_TRUE(read_image(folder / "faint.png", image));
}

TEST_F(ReadImage, ExtensionsAreMatchedInAnyCase) {
  test::write_png(folder / "CELL.PNG", picture);
  write_tiff<std::uint8_t>(folder / "CELL.TIF", picture);
  write_tiff<std::uint16_t>(folder / "cell.Tiff", picture);
  for (const char* name : {"CELL.PNG", "CELL.TIF", "cell.Tiff"}) {
    SCOPED_TRACE(name);
    expect_picture_in(folder / name);
    EXPECT_TRUE(is_image_name(folder / name));
  }
  EXPECT_FALSE(is_image_name(folder / "photo.jpg"));
}

TEST_F(ReadImage, ConstantAndNonFiniteSamplesBecomeZero) {
  Eigen::MatrixXd image;
  // With equal samples the range is zero, and scaling by it would give NaN. The check has no
  // tolerance, so the result must be exactly 0.
  test::write_png(folder / "flat.png", Eigen::MatrixXd::Constant(3, 4, 77));
  ASSERT_TRUE(read_image(folder / "flat.png", image));
  EXPECT_TRUE(image.isZero(0));

  using limits = std::numeric_limits<double>;
  // The finite samples 2, 4 and 3 alone set the range, giving 0, 1 and 0.5. An infinity counted as
  // the greatest would spoil the scale for the others.
  write_tiff<float>(folder / "a.tif", Eigen::MatrixXd{{limits::quiet_NaN(), 2, limits::infinity(), 4, 3}});
  ASSERT_TRUE(read_image(folder / "a.tif", image));
  EXPECT_EQ(image, (Eigen::MatrixXd{{0}, {0}, {0}, {1}, {0.5}}));
}

TEST_F(ReadImage, BadFilesLeaveTheImageAlone) {
  // A sound PNG under another extension, to be refused for its name; its bytes also serve below as
  // the source of the damaged PNG files.
  test::write_png(folder / "good.jpg", picture);
  write_tiff<std::uint8_t>(folder / "good.tif", picture);
  write_tiff<double>(folder / "wide.tif", picture);
  const std::string png = test::read_text(folder / "good.jpg"), tiff = test::read_text(folder / "good.tif");
  // The length is given because the text holds zero bytes, at which a plain literal would end. It
  // replaces both width and height, which a PNG keeps in bytes 16 to 23, so the header claims 900
  // million pixels with hardly any data behind them.
  const std::string big_endian_30000("\0\0\x75\x30", 4);
  // Finds the directory entry of the width. In a TIFF entry the type starts at byte 2 and the
  // value at byte 8, so the edits below replace either the value alone or everything after the
  // tag.
  const std::size_t width_entry = tiff.find(std::string("\0\1\3\0\1\0\0\0", 8));

  for (const std::string& path :
       {folder / "good.jpg", folder / "missing.png", folder / "missing.tif", folder / "wide.tif",
        folder.write("other_format.png", "P5 2 1 255\n12"), folder.write("empty.png", ""),
        folder.write("empty.tif", ""), folder.write("cut.png", png.substr(0, png.size() / 2)),
        folder.write("cut.tif", tiff.substr(0, 300)),
        folder.write("huge.png", std::string(png).replace(16, 8, big_endian_30000 + big_endian_30000)),
        folder.write("overrun.tif", std::string(tiff).replace(width_entry + 8, 2, "\xff\xff")),
        folder.write("huge.tif", std::string(tiff).replace(width_entry + 2, 10, "\4\0\1\0\0\0\0\0\0\x70", 10))}) {
    Eigen::MatrixXd image{{0.5}};
    EXPECT_FALSE(read_image(path, image)) << path;
    EXPECT_TRUE(image.size() == 1 && image(0) == 0.5) << path;
  }
}

TEST_F(ReadImage, UnreadableFilesSayWhyAndPrintNothing) {
  test::write_png(folder / "good.png", picture);
  write_tiff<std::uint8_t>(folder / "good.tif", picture);
  const std::string png = test::read_text(folder / "good.png"), tiff = test::read_text(folder / "good.tif");
  const std::size_t rows_per_strip = tiff.find(std::string("\x16\x01\x03\0\1\0\0\0\x10\0", 10));
  // Without this, npos + 8 would wrap round to 7 and the edit below would damage some other part
  // of the file.
  ASSERT_NE(rows_per_strip, std::string::npos);
  std::filesystem::create_directory(folder / "folder.png");
  std::filesystem::create_directory(folder / "folder.tif");
  // Opening a pipe that nobody writes to would block, so the reader has to look at the kind of
  // file before it opens it. The pipe named .jpg must get the same reason, which shows that this
  // comes before the check of the extension.
  ASSERT_EQ(mkfifo((folder / "pipe.png").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((folder / "pipe.jpg").c_str(), 0600), 0);

  // The cut PNG loses 13 bytes: the closing chunk of 12 and one byte of the chunk before it. The
  // edited header keeps the signature and changes the name of the first chunk, so it must be told
  // apart from a file of another format.
  const struct {
    std::string path, reason;
  } cases[] = {
      {folder / "missing.png", "No such file"},
      {folder / "missing.tif", "No such file"},
      {folder / "folder.png", "it is a folder"},
      {folder / "folder.tif", "it is a folder"},
      {folder / "pipe.png", "it is not a regular file"},
      {folder / "pipe.jpg", "it is not a regular file"},
      {folder / "missing.jpg", "No such file"},
      {folder.write("empty.png", ""), "the file is empty"},
      {folder.write("empty.tif", ""), "the file is empty"},
      {folder.write("cut.png", png.substr(0, png.size() - 13)), "cut short"},
      {folder.write("other.png", "P5 2 1 255\n12"), "not a PNG file"},
      {folder.write("header.png", std::string(png).replace(12, 4, "IHDX")), "its header cannot be read"},
      {folder.write("rows.tif", std::string(tiff).replace(rows_per_strip + 8, 2, std::string(2, '\0'))),
       "Bad value 0 for \"RowsPerStrip\""},
  };
  for (const auto& [path, reason] : cases) {
    Eigen::MatrixXd image;
    std::string why;
    // Libtiff by default prints its errors to stderr, so capturing starts before the read. Both
    // streams are collected again in each round, as a stream can be captured only once at a time.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(read_image(path, image, why)) << path;
    const std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_THAT(why, testing::HasSubstr(reason)) << path;
    EXPECT_EQ(printed, "") << path;
  }
}

TEST_F(ReadImage, DamagedTiffIsRefusedWithLibtiffsReason) {
  write_tiff<std::uint8_t>(folder / "tiled.tif", picture, {.tiled = true});
  write_tiff<std::uint8_t>(folder / "deflate.tif", picture, {.compression = COMPRESSION_ADOBE_DEFLATE});
  const std::string tiled = test::read_text(folder / "tiled.tif"), deflate = test::read_text(folder / "deflate.tif");
  // The six tiles of the picture, listed as two or with the first far past the end; the start of a strip overwritten.
  const std::size_t tile_offsets = tiled.find(std::string("\x44\x01\x04\0\x06\0\0\0", 8));
  ASSERT_NE(tile_offsets, std::string::npos);
  std::uint32_t offset_list = 0;
  std::memcpy(&offset_list, &tiled[tile_offsets + 8], 4);
  // The edits keep the length of the file, so positions stored elsewhere in it still hold.
  // Overwriting begins at byte 8, just after the TIFF header, where the compressed strip lies.
  const struct {
    std::string name, content, reason;
  } cases[] = {
      {"few_tiles.tif", std::string(tiled).replace(tile_offsets + 4, 1, "\x02"), "Incorrect count for \"TileOffsets\""},
      {"past_end.tif", std::string(tiled).replace(offset_list, 4, std::string("\0\0\0\x7f", 4)),
       "tile 0 of 6 is cut short"},
      {"garbled.tif", std::string(deflate).replace(8, 40, 40, '\x55'), "Decod"},
  };
  for (const auto& [name, content, reason] : cases) {
    Eigen::MatrixXd image{{0.5}};
    std::string why;
    EXPECT_FALSE(read_image(folder.write(name, content), image, why)) << name;
    EXPECT_EQ(image, Eigen::MatrixXd{{0.5}}) << name;
    EXPECT_THAT(why, testing::HasSubstr(reason)) << name;
  }
}

}  // namespace
}  // namespace florvane
