// Images pages hand the shell, decoded by WIC in this process: exact pixels of PNG and ICO files
// (made here with WIC's own encoders, or written byte by byte), JPEG close to what was encoded,
// files that claim a huge picture refused from their header, and files that are no image.
#include "images.hpp"

#include <gtest/gtest.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "handles.hpp"

namespace {

using namespace shell;
using namespace shell::win32;
using Microsoft::WRL::ComPtr;

using Bytes = std::vector<std::uint8_t>;

// A picture with every channel varying, half-transparent and fully transparent pixels among them.
Image pattern(std::uint32_t width, std::uint32_t height, std::uint8_t seed) {
  // The casts wrap values past 255, so any size works. With seed 3 the pixel at x = 1, y = 0 is
  // 19, 3, 11 with alpha 40.
  Bytes rgba;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      rgba.push_back(static_cast<std::uint8_t>(x * 16 + seed));
      rgba.push_back(static_cast<std::uint8_t>(y * 16 + seed));
      rgba.push_back(static_cast<std::uint8_t>((x + y) * 8 + seed));
      rgba.push_back(static_cast<std::uint8_t>((x * 37 + y * 11 + seed) % 256));
    }
  }
  return Image::from_rgba(width, height, std::move(rgba)).value();
}

// Swaps red and blue in a copy of the pixels, because WIC's BGRA format and icon bitmaps store
// blue first while Image keeps RGBA.
Bytes bgra_of(const Image& image) {
  Bytes bgra = image.rgba();
  for (std::size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
  return bgra;
}

// `image` encoded by WIC as `container` (PNG, JPEG, BMP) from pixels of `format`.
Bytes encode(const Image& image, const GUID& container,
             const GUID& format = GUID_WICPixelFormat32bppBGRA) {
  // COM must already be initialised on this thread, which the fixture's apartment sees to. The
  // checks here are EXPECT, not ASSERT, because ASSERT needs a function that returns void.
  ComPtr<IWICImagingFactory> factory;
  EXPECT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_PPV_ARGS(&factory))));
  ComPtr<IStream> stream;
  // TRUE makes the stream own its memory block and free it on the last release, so the bytes have
  // to be copied out before this function returns.
  EXPECT_TRUE(SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)));
  ComPtr<IWICBitmapEncoder> encoder;
  EXPECT_TRUE(SUCCEEDED(factory->CreateEncoder(container, nullptr, &encoder)));
  EXPECT_TRUE(SUCCEEDED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)));
  ComPtr<IWICBitmapFrameEncode> frame;
  EXPECT_TRUE(SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)));
  EXPECT_TRUE(SUCCEEDED(frame->Initialize(nullptr)));
  EXPECT_TRUE(SUCCEEDED(frame->SetSize(image.width(), image.height())));
  // SetPixelFormat writes back the format the encoder will really use. If it chose another one,
  // the bytes passed to WritePixels would be misread, hence the comparison afterwards.
  WICPixelFormatGUID wanted = format;
  EXPECT_TRUE(SUCCEEDED(frame->SetPixelFormat(&wanted)));
  EXPECT_TRUE(IsEqualGUID(wanted, format)) << "the encoder changed the pixel format";
  Bytes pixels = bgra_of(image);
  UINT stride = image.width() * 4;
  // For three bytes a pixel the alpha byte is dropped: each insert copies i to i + 2, its end
  // pointer being exclusive. Rows are packed without padding, so a 16-pixel row has a stride of
  // 48.
  if (IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) {
    Bytes packed;
    for (std::size_t i = 0; i < pixels.size(); i += 4)
      packed.insert(packed.end(), &pixels[i], &pixels[i + 3]);
    pixels = std::move(packed);
    stride = image.width() * 3;
  }
  EXPECT_TRUE(SUCCEEDED(
      frame->WritePixels(image.height(), stride, static_cast<UINT>(pixels.size()), pixels.data())));
  // The frame is committed before its encoder; only after both is the file in the stream complete.
  EXPECT_TRUE(SUCCEEDED(frame->Commit()));
  EXPECT_TRUE(SUCCEEDED(encoder->Commit()));
  HGLOBAL memory = nullptr;
  EXPECT_TRUE(SUCCEEDED(GetHGlobalFromStream(stream.Get(), &memory)));
  // The length comes from the stream, since the memory block behind it can be larger than what was
  // written and would add stray bytes at the end.
  STATSTG stat{};
  EXPECT_TRUE(SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)));
  const auto* data = static_cast<const std::uint8_t*>(GlobalLock(memory));
  Bytes bytes(data, data + stat.cbSize.QuadPart);
  GlobalUnlock(memory);
  return bytes;
}

// Low byte first, as ICO files and bitmap headers store their numbers; put32 builds on it by
// writing the low half first.
void put16(Bytes& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void put32(Bytes& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}
// PNG stores its numbers high byte first: 8193 (0x2001) becomes 00 00 20 01.
void put32_big_endian(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// An ICO image in the classic layout: a BITMAPINFOHEADER of twice the height, 32-bit BGRA rows
// bottom to top, then the AND mask (all clear).
Bytes icon_bitmap(const Image& image) {
  Bytes out;
  put32(out, 40);
  put32(out, image.width());
  put32(out, image.height() * 2);
  put16(out, 1);
  put16(out, 32);
  // The six remaining header fields, from the compression to the colour counts, are all zero and
  // bring the header to the 40 bytes it declares.
  for (int i = 0; i < 6; ++i) put32(out, 0);
  const Bytes bgra = bgra_of(image);
  // The test compares before it decrements, so the body sees height - 1 down to 0 and the unsigned
  // counter never indexes a row below zero.
  for (std::uint32_t row = image.height(); row-- > 0;) {
    out.insert(out.end(), bgra.begin() + row * image.width() * 4,
               bgra.begin() + (row + 1) * image.width() * 4);
  }
  // The mask has one bit a pixel, and its rows are padded to four bytes: a width of 24 takes 4
  // bytes a row, a width of 33 would take 8.
  const std::size_t mask_row = ((image.width() + 31) / 32) * 4;
  out.insert(out.end(), mask_row * image.height(), 0);
  return out;
}

// An ICO file of the given encoded images (the directory gives 0, for 256, as their size).
Bytes icon_container(const std::vector<Bytes>& parts) {
  Bytes out;
  put16(out, 0);
  put16(out, 1);
  put16(out, static_cast<unsigned>(parts.size()));
  // Image data starts after the 6-byte header and one 16-byte entry per image, so with two images
  // the first lies at 38. Each entry then moves the offset on by its own image's length, which is
  // why the data must follow in the same order.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * parts.size());
  for (const Bytes& part : parts) {
    // Width, height, colour count and a reserved byte. With the same zeros in every entry, the
    // directory cannot tell which image has the most pixels.
    out.insert(out.end(), {0, 0, 0, 0});
    put16(out, 1);
    put16(out, 32);
    put32(out, static_cast<std::uint32_t>(part.size()));
    put32(out, offset);
    offset += static_cast<std::uint32_t>(part.size());
  }
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// An ICO file of the given images, each stored as a PNG or as a bitmap.
Bytes icon_file(const std::vector<std::pair<Image, bool /*png*/>>& images) {
  std::vector<Bytes> parts;
  for (const auto& [image, png] : images) {
    parts.push_back(png ? encode(image, GUID_ContainerFormatPng) : icon_bitmap(image));
  }
  return icon_container(parts);
}

// The checksum PNG chunks carry, computed bit by bit without a table: it starts from all ones and
// is inverted at the end.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the constant is
    // mixed in only when a one is shifted out.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Appends one PNG chunk: length, type, data, checksum. The length counts the data alone, while the
// checksum covers type and data, so `start` is taken after the length is written. `type` must have
// at least four characters.
void chunk(Bytes& out, const char* type, const Bytes& data) {
  put32_big_endian(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32_big_endian(out, crc32(out.data() + start, out.size() - start));
}

// A PNG file whose header claims `width` x `height` RGBA pixels, with a few bytes of image data.
Bytes png_claiming(std::uint32_t width, std::uint32_t height) {
  Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  put32_big_endian(header, width);
  put32_big_endian(header, height);
  // Eight bits a channel and colour type 6 (RGBA), then the compression, filter and interlace
  // methods. The chunk checksums are computed properly, so it is the claimed size that a decoder
  // has to judge, not a damaged header.
  header.insert(header.end(), {8, 6, 0, 0, 0});
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  chunk(out, "IEND", {});
  return out;
}

// The apartment is a member so that COM is ready before a test body starts and outlives the
// interface pointers made in it.
class ImagesTest : public testing::Test {
 protected:
  ComApartment apartment_;
};

TEST_F(ImagesTest, PngAndIcoFilesGiveTheirExactPixels) {
  const Image small = pattern(16, 16, 3);
  const Image middle = pattern(24, 24, 5);
  const Image large = pattern(32, 32, 9);
  const Image wide = pattern(7, 3, 1);
  struct Case {
    const char* name;
    Bytes file;
    const Image& expected;
  };
  // The largest image stands last in the first icon and in the middle of the second, so a decoder
  // that simply takes the first or the last entry fails at least one case.
  const Case cases[] = {
      {"a PNG", encode(large, GUID_ContainerFormatPng), large},
      {"a PNG of odd size", encode(wide, GUID_ContainerFormatPng), wide},
      {"an ICO whose largest image is a bitmap", icon_file({{small, true}, {middle, false}}),
       middle},
      {"an ICO whose largest image is a PNG",
       icon_file({{small, false}, {large, true}, {middle, false}}), large},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto decoded = decode_image(test.file);
    ASSERT_TRUE(decoded) << decoded.error_text();
    EXPECT_EQ(decoded->width(), test.expected.width());
    EXPECT_EQ(decoded->height(), test.expected.height());
    // The sizes must agree before the loop indexes both buffers. Inside it, ASSERT stops at the
    // first differing byte rather than reporting thousands.
    ASSERT_EQ(decoded->rgba().size(), test.expected.rgba().size());
    for (std::size_t i = 0; i < decoded->rgba().size(); ++i) {
      ASSERT_EQ(decoded->rgba()[i], test.expected.rgba()[i]) << "byte " << i;
    }
  }
}

TEST_F(ImagesTest, AJpegFileGivesItsPixelsOpaqueAndClose) {
  // JPEG has no alpha channel, so the source is made opaque first; the decoder is then expected to
  // fill in 255 for every pixel.
  Bytes opaque_pixels = pattern(16, 8, 40).rgba();
  for (std::size_t i = 3; i < opaque_pixels.size(); i += 4) opaque_pixels[i] = 255;
  const Image opaque = Image::from_rgba(16, 8, std::move(opaque_pixels)).value();
  auto decoded =
      decode_image(encode(opaque, GUID_ContainerFormatJpeg, GUID_WICPixelFormat24bppBGR));
  ASSERT_TRUE(decoded) << decoded.error_text();
  ASSERT_EQ(decoded->width(), 16u);
  ASSERT_EQ(decoded->height(), 8u);
  // Sums the differences over the 16 * 8 * 3 = 384 colour values. The division below is a
  // whole-number one, so a total of up to 4607 passes.
  long long total_difference = 0;
  for (std::size_t i = 0; i < decoded->rgba().size(); ++i) {
    if (i % 4 == 3) {
      ASSERT_EQ(decoded->rgba()[i], 255) << "pixel " << i / 4;
    } else {
      total_difference += std::abs(decoded->rgba()[i] - opaque.rgba()[i]);
    }
  }
  // Lossy, but close: on average within a few levels a channel.
  EXPECT_LT(total_difference / (16 * 8 * 3), 12) << total_difference;
}

TEST_F(ImagesTest, AHeaderThatClaimsTooLargeAPictureIsRefusedBeforeDecoding) {
  struct Case {
    const char* name;
    Bytes file;
    const char* size_text;
  };
  // Both limits are tested from either side: 8193 is one past the side that passes below, and 5000
  // x 4000 has 20,000,000 pixels where 8192 x 2048, with 16,777,216, passes. 100000 x 100000 does
  // not fit in 32 bits. In the icon the huge image comes second, so checking only the first is not
  // enough.
  const Case cases[] = {
      {"a PNG", png_claiming(100000, 100000), "100000 x 100000"},
      {"a PNG with one side too long", png_claiming(8193, 1), "8193 x 1"},
      {"a PNG of 20 million pixels, each side allowed", png_claiming(5000, 4000), "5000 x 4000"},
      {"an ICO with such a PNG after a small one",
       icon_container(
           {encode(pattern(16, 16, 0), GUID_ContainerFormatPng), png_claiming(100000, 100000)}),
       "100000 x 100000"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto decoded = decode_image(test.file);
    ASSERT_FALSE(decoded);
    EXPECT_NE(decoded.error_text().find(std::string("the image is ") + test.size_text +
                                        " pixels, more than the shell takes"),
              std::string::npos)
        << decoded.error_text();
  }
  // At the limits the header is believed, and the missing pixels are the error.
  auto at_limit = decode_image(png_claiming(8192, 2048));
  ASSERT_FALSE(at_limit);
  EXPECT_EQ(at_limit.error_text().find("more than the shell takes"), std::string::npos)
      << at_limit.error_text();
}

TEST_F(ImagesTest, WhatIsNoImageOrNoImageOfTheThreeFormatsIsRefusedWithTheReason) {
  const std::string text = "this is not an image at all";
  // Half the file keeps the PNG signature, so it is recognised as a PNG and fails only in
  // decoding, unlike the plain text.
  Bytes cut_png = encode(pattern(16, 16, 0), GUID_ContainerFormatPng);
  cut_png.resize(cut_png.size() / 2);
  struct Case {
    const char* name;
    Bytes file;
    const char* reason;
  };
  // WIC can read BMP by itself, so that refusal has to come from the shell's own choice of
  // formats. The oversized file is nothing but zeros, so the expected message shows that its
  // length is checked before its format.
  const Case cases[] = {
      {"nothing", {}, "it is empty"},
      {"text", Bytes(text.begin(), text.end()), "it is not a PNG, JPEG or ICO image"},
      {"a BMP file", encode(pattern(4, 4, 0), GUID_ContainerFormatBmp, GUID_WICPixelFormat24bppBGR),
       "it is not a PNG, JPEG or ICO image"},
      {"half a PNG", cut_png, "cannot decode the image: "},
      {"a PNG without pixels", png_claiming(0, 0), "cannot decode the image: "},
      {"a file larger than the shell takes", Bytes(ImageLimits::max_encoded_bytes + 1, 0),
       "bytes long, more than the shell takes"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto decoded = decode_image(test.file);
    ASSERT_FALSE(decoded);
    EXPECT_NE(decoded.error_text().find(test.reason), std::string::npos) << decoded.error_text();
  }
}

TEST_F(ImagesTest, LargeImagesAreScaledDownToFitAndSmallOnesKeptAsTheyAre) {
  struct Case {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t side;
    std::uint32_t scaled_width;
    std::uint32_t scaled_height;
  };
  // The longer side becomes `side` and the other follows in proportion: 64 x 32 into 16 gives 16 x
  // 8. For 320 x 2 the height would be 0.1, and is expected to stay at 1. 12 x 12 already fits.
  const Case cases[] = {
      {64, 64, 16, 16, 16}, {64, 32, 16, 16, 8}, {8, 32, 16, 4, 16},
      {12, 12, 16, 12, 12}, {320, 2, 16, 16, 1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::to_string(test.width) + " x " + std::to_string(test.height));
    // Opaque red and transparent green in columns, each target pixel covering as many of one as
    // of the other: the transparent pixels lend no colour, and half the alpha.
    Bytes pixels;
    // Columns alternate, and the cases that shrink do so by an even factor across (4, 2 or 20), so
    // each target pixel covers equal numbers of both kinds.
    for (std::uint32_t i = 0; i < test.width * test.height; ++i) {
      const bool red = (i % test.width) % 2 == 0;
      pixels.insert(pixels.end(), {static_cast<std::uint8_t>(red ? 200 : 0),
                                   static_cast<std::uint8_t>(red ? 0 : 255), 0,
                                   static_cast<std::uint8_t>(red ? 255 : 0)});
    }
    const Image image = Image::from_rgba(test.width, test.height, std::move(pixels)).value();
    const Image scaled = scaled_to_fit(image, test.side);
    EXPECT_EQ(scaled.width(), test.scaled_width);
    EXPECT_EQ(scaled.height(), test.scaled_height);
    ASSERT_EQ(scaled.rgba().size(), std::size_t{scaled.width()} * scaled.height() * 4);
    // An image that already fits must come back unchanged. Its pixels were not blended, so the
    // averages checked below do not apply to it.
    if (scaled.width() == image.width()) {
      EXPECT_EQ(scaled, image);
      continue;
    }
    // Weighted by alpha, the colour stays 200, 0, 0; a plain average would give about 100, 127, 0.
    // The alpha is half of 255, or 127.5, so rounding either way is accepted.
    for (std::size_t i = 0; i < scaled.rgba().size(); i += 4) {
      ASSERT_EQ((std::array<int, 3>{scaled.rgba()[i], scaled.rgba()[i + 1], scaled.rgba()[i + 2]}),
                (std::array<int, 3>{200, 0, 0}))
          << "pixel " << i / 4;
      ASSERT_NEAR(scaled.rgba()[i + 3], 128, 1) << "pixel " << i / 4;
    }
  }
}

TEST_F(ImagesTest, MenuBitmapsArePremultipliedAndIconsKeepStraightAlpha) {
  // Two rows: the top one comes first in memory.
  const Image image =
      Image::from_rgba(2, 2, {200, 100, 50, 128, 10, 20, 30, 255, 0, 0, 0, 0, 255, 255, 255, 1})
          .value();
  auto bitmap = make_menu_bitmap(image);
  ASSERT_TRUE(bitmap) << bitmap.error_text();
  // GetObjectW fills a whole DIBSECTION only for a bitmap whose pixels the program can address;
  // for others it returns a smaller size. The check must therefore pass before bmBits is read.
  DIBSECTION section{};
  ASSERT_EQ(GetObjectW(bitmap->get(), sizeof(section), &section),
            static_cast<int>(sizeof(section)));
  EXPECT_EQ(section.dsBm.bmBitsPixel, 32);
  // The pointer leads into the bitmap's own memory and is valid only while `bitmap` lives. The
  // first pixel's 200, 100, 50 at alpha 128 become 100, 50, 25, stored blue first; white at alpha
  // 1 becomes 1, 1, 1.
  const auto* bits = static_cast<const std::uint8_t*>(section.dsBm.bmBits);
  EXPECT_EQ((Bytes(bits, bits + 16)),
            (Bytes{25, 50, 100, 128, 30, 20, 10, 255, 0, 0, 0, 0, 1, 1, 1, 1}));

  auto icon = make_icon(image);
  ASSERT_TRUE(icon) << icon.error_text();
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon->get(), &info));
  // GetIconInfo creates new bitmaps that the caller must delete. These owners do that even when an
  // assertion below ends the test early.
  UniqueGdiObject color(info.hbmColor);
  UniqueGdiObject mask(info.hbmMask);
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof(format.bmiHeader);
  format.bmiHeader.biWidth = 2;
  // A negative height asks for the rows from top to bottom, so the bytes come in the image's own
  // order; a positive one would swap the two rows.
  format.bmiHeader.biHeight = -2;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  Bytes pixels(16);
  HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, info.hbmColor, 0, 2, pixels.data(), &format, DIB_RGB_COLORS);
  // Released before the assertion, which would otherwise leave the function with the screen's
  // context still held.
  ReleaseDC(nullptr, screen);
  ASSERT_EQ(rows, 2);
  // Only the channel order differs from the source: the first pixel keeps 200, 100, 50 beside its
  // alpha of 128, where the menu bitmap holds the halved values.
  EXPECT_EQ(pixels, (Bytes{50, 100, 200, 128, 30, 20, 10, 255, 0, 0, 0, 0, 255, 255, 255, 1}));
}

}  // namespace
