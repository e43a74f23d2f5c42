// WIC reads the file from memory: the decoder gives each frame's size, checked against the limits
// before the pixels are copied (and PNG headers are checked before WIC sees them), and a format
// converter turns whatever the file holds (palettes, grey, CMYK, 16 bits a channel) into 32-bit
// BGRA with straight alpha, which becomes the shell's RGBA by swapping two channels.
#include "images.hpp"

#include <wincodec.h>
#include <wrl/client.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "native_errors.hpp"
#include "text.hpp"

namespace shell::win32 {
namespace {

using Microsoft::WRL::ComPtr;

std::string hresult_text(HRESULT result) {
  switch (result) {
    case WINCODEC_ERR_COMPONENTNOTFOUND:
    case WINCODEC_ERR_UNKNOWNIMAGEFORMAT:
      return "it is not a PNG, JPEG or ICO image";
    case WINCODEC_ERR_BADHEADER:
    case WINCODEC_ERR_BADIMAGE:
    case WINCODEC_ERR_BADSTREAMDATA:
    case WINCODEC_ERR_STREAMREAD:
    case WINCODEC_ERR_STREAMNOTAVAILABLE:
    case WINCODEC_ERR_FRAMEMISSING:
    case HRESULT_FROM_WIN32(ERROR_HANDLE_EOF):
      return "the file is damaged or cut short (" + system_error_text(static_cast<DWORD>(result)) +
             ")";
    case E_OUTOFMEMORY:
      return "there is not enough memory";
    default:
      return system_error_text(static_cast<DWORD>(result));
  }
}

Error failed(std::string_view step, HRESULT result) {
  return {hresult_kind(result),
          "cannot decode the image: " + std::string(step) + ": " + hresult_text(result),
          hresult_code(result)};
}

bool known_format(const GUID& container) {
  return IsEqualGUID(container, GUID_ContainerFormatPng) ||
         IsEqualGUID(container, GUID_ContainerFormatJpeg) ||
         IsEqualGUID(container, GUID_ContainerFormatIco);
}

Status check_size(UINT width, UINT height) {
  if (width == 0 || height == 0) {
    return Error{ErrorKind::invalid_argument, "cannot decode the image: it has no pixels"};
  }
  if (!ImageLimits::fits(width, height)) {
    return Error{ErrorKind::invalid_argument,
                 "the image is " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels, more than the shell takes (" +
                     std::to_string(ImageLimits::max_side) + " pixels a side, " +
                     std::to_string(ImageLimits::max_pixels) + " pixels in all)"};
  }
  return Status::ok();
}

// The frame to show: the only one, or the largest of an ICO's.
Result<ComPtr<IWICBitmapFrameDecode>> pick_frame(IWICBitmapDecoder& decoder, bool largest) {
  UINT count = 0;
  if (HRESULT got = decoder.GetFrameCount(&count); FAILED(got)) {
    return failed("reading its frames", got);
  }
  if (count == 0) {
    return Error{ErrorKind::invalid_argument, "cannot decode the image: it holds no image"};
  }
  ComPtr<IWICBitmapFrameDecode> best;
  std::uint64_t best_pixels = 0;
  for (UINT index = 0; index < (largest ? count : 1u); ++index) {
    ComPtr<IWICBitmapFrameDecode> frame;
    if (HRESULT got = decoder.GetFrame(index, &frame); FAILED(got)) {
      return failed("reading a frame", got);
    }
    UINT width = 0;
    UINT height = 0;
    if (HRESULT got = frame->GetSize(&width, &height); FAILED(got)) {
      return failed("reading its size", got);
    }
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
    if (!best || pixels > best_pixels) {
      best = std::move(frame);
      best_pixels = pixels;
    }
  }
  return best;
}

// WIC decoders may decode the whole picture as soon as they open a file (Wine's PNG decoder does,
// for the file and for the PNG images inside an ICO), before the frame's size can be asked. The
// sizes that PNG headers claim are therefore checked from the bytes first: the width and height
// of the IHDR chunk, which the format puts right after the signature.
constexpr std::uint8_t png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t big_endian(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

std::uint32_t little_endian(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[3]) << 24 | static_cast<std::uint32_t>(bytes[2]) << 16 |
         static_cast<std::uint32_t>(bytes[1]) << 8 | bytes[0];
}

// Checks the size a PNG's header claims; bytes that are no PNG pass (WIC judges them).
Status check_png_header(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 24 ||
      !std::equal(std::begin(png_signature), std::end(png_signature), bytes.begin())) {
    return Status::ok();
  }
  return check_size(big_endian(&bytes[16]), big_endian(&bytes[20]));
}

// The same for every PNG image inside an ICO file (a directory of 16-byte entries after a 6-byte
// header, each giving its image's length and offset).
Status check_icon_headers(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 6 || bytes[0] != 0 || bytes[1] != 0 || bytes[2] != 1 || bytes[3] != 0) {
    return Status::ok();
  }
  const std::size_t count = static_cast<std::size_t>(bytes[4]) | bytes[5] << 8;
  for (std::size_t entry = 0; entry < count && 6 + 16 * (entry + 1) <= bytes.size(); ++entry) {
    const std::uint8_t* fields = &bytes[6 + 16 * entry];
    const std::size_t length = little_endian(fields + 8);
    const std::size_t offset = little_endian(fields + 12);
    if (offset >= bytes.size()) continue;
    if (Status fits =
            check_png_header(bytes.subspan(offset, std::min(length, bytes.size() - offset)));
        !fits) {
      return fits;
    }
  }
  return Status::ok();
}

// BGRA to RGBA, in place, or the other way round: the same swap.
void swap_red_and_blue(std::uint8_t* pixels, std::size_t bytes) {
  for (std::size_t i = 0; i + 3 < bytes; i += 4) std::swap(pixels[i], pixels[i + 2]);
}

Result<UniqueGdiObject> dib_section(const Image& image, void*& bits) {
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = static_cast<LONG>(image.width());
  header.bV5Height = -static_cast<LONG>(image.height());  // rows top to bottom, as in the image
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  bits = nullptr;
  HDC screen = GetDC(nullptr);
  UniqueGdiObject bitmap(CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                          DIB_RGB_COLORS, &bits, nullptr, 0));
  ReleaseDC(nullptr, screen);
  if (!bitmap || bits == nullptr) return from_last_error("cannot make a bitmap");
  return bitmap;
}

}  // namespace

Result<Image> decode_image(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) {
    return Error{ErrorKind::invalid_argument, "cannot decode the image: it is empty"};
  }
  if (bytes.size() > ImageLimits::max_encoded_bytes) {
    return Error{ErrorKind::invalid_argument, "the image file is " + std::to_string(bytes.size()) +
                                                  " bytes long, more than the shell takes (" +
                                                  std::to_string(ImageLimits::max_encoded_bytes) +
                                                  " bytes)"};
  }
  if (Status fits = check_png_header(bytes); !fits) return fits.error();
  if (Status fits = check_icon_headers(bytes); !fits) return fits.error();
  ComPtr<IWICImagingFactory> factory;
  if (HRESULT made = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_PPV_ARGS(&factory));
      FAILED(made)) {
    return failed("starting the imaging component", made);
  }
  ComPtr<IWICStream> stream;
  if (HRESULT made = factory->CreateStream(&stream); FAILED(made)) {
    return failed("making a stream", made);
  }
  // The stream only reads from the bytes, which outlive it.
  if (HRESULT made = stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()),
                                                  static_cast<DWORD>(bytes.size()));
      FAILED(made)) {
    return failed("making a stream", made);
  }
  ComPtr<IWICBitmapDecoder> decoder;
  if (HRESULT made = factory->CreateDecoderFromStream(stream.Get(), nullptr,
                                                      WICDecodeMetadataCacheOnDemand, &decoder);
      FAILED(made)) {
    return failed("reading its header", made);
  }
  GUID container{};
  if (HRESULT read = decoder->GetContainerFormat(&container); FAILED(read)) {
    return failed("reading its format", read);
  }
  if (!known_format(container)) {
    return Error{ErrorKind::invalid_argument,
                 "cannot decode the image: it is not a PNG, JPEG or ICO image"};
  }
  auto picked = pick_frame(*decoder.Get(), IsEqualGUID(container, GUID_ContainerFormatIco));
  if (!picked) return picked.error();
  // Taken out of the result: a ComPtr's address is not to be taken (its operator& releases it).
  const ComPtr<IWICBitmapFrameDecode> frame = std::move(*picked);

  UINT width = 0;
  UINT height = 0;
  if (HRESULT read = frame->GetSize(&width, &height); FAILED(read)) {
    return failed("reading its size", read);
  }
  if (Status fits = check_size(width, height); !fits) return fits.error();

  ComPtr<IWICFormatConverter> converter;
  if (HRESULT made = factory->CreateFormatConverter(&converter); FAILED(made)) {
    return failed("making a converter", made);
  }
  if (HRESULT made =
          converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                nullptr, 0.0, WICBitmapPaletteTypeCustom);
      FAILED(made)) {
    return failed("converting its pixels", made);
  }
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  if (HRESULT copied =
          converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(rgba.size()), rgba.data());
      FAILED(copied)) {
    return failed("decoding its pixels", copied);
  }
  swap_red_and_blue(rgba.data(), rgba.size());
  return Image::from_rgba(width, height, std::move(rgba));
}

Image scaled_to_fit(const Image& image, std::uint32_t side) {
  if (side == 0 || (image.width() <= side && image.height() <= side)) return image;
  const std::uint32_t longer = std::max(image.width(), image.height());
  const std::uint32_t width = std::max<std::uint32_t>(
      1, static_cast<std::uint32_t>(static_cast<std::uint64_t>(image.width()) * side / longer));
  const std::uint32_t height = std::max<std::uint32_t>(
      1, static_cast<std::uint32_t>(static_cast<std::uint64_t>(image.height()) * side / longer));
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  const std::vector<std::uint8_t>& source = image.rgba();
  const auto span = [](std::uint32_t index, std::uint32_t from, std::uint32_t to) {
    const auto first = static_cast<std::uint32_t>(static_cast<std::uint64_t>(index) * from / to);
    const auto end = static_cast<std::uint32_t>(static_cast<std::uint64_t>(index + 1) * from / to);
    return std::pair{first, std::max(end, first + 1)};
  };
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto [top, bottom] = span(y, image.height(), height);
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto [left, right] = span(x, image.width(), width);
      std::uint64_t sums[4] = {};
      for (std::uint32_t sy = top; sy < bottom; ++sy) {
        for (std::uint32_t sx = left; sx < right; ++sx) {
          const std::uint8_t* pixel =
              &source[(static_cast<std::size_t>(sy) * image.width() + sx) * 4];
          for (int channel = 0; channel < 3; ++channel) sums[channel] += pixel[channel] * pixel[3];
          sums[3] += pixel[3];
        }
      }
      const std::uint64_t count = static_cast<std::uint64_t>(bottom - top) * (right - left);
      std::uint8_t* out = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      for (int channel = 0; channel < 3; ++channel) {
        out[channel] =
            sums[3] == 0 ? 0 : static_cast<std::uint8_t>((sums[channel] + sums[3] / 2) / sums[3]);
      }
      out[3] = static_cast<std::uint8_t>((sums[3] + count / 2) / count);
    }
  }
  // Within the limits as the image it is made from, and of as many bytes as pixels.
  auto scaled = Image::from_rgba(width, height, std::move(rgba));
  return scaled ? std::move(*scaled) : image;
}

Result<UniqueGdiObject> make_menu_bitmap(const Image& image) {
  void* bits = nullptr;
  auto bitmap = dib_section(image, bits);
  if (!bitmap) return bitmap.error();
  auto* pixels = static_cast<std::uint8_t*>(bits);
  const std::vector<std::uint8_t>& rgba = image.rgba();
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    const unsigned alpha = rgba[i + 3];
    const auto premultiplied = [alpha](std::uint8_t channel) {
      return static_cast<std::uint8_t>((channel * alpha + 127) / 255);
    };
    pixels[i + 0] = premultiplied(rgba[i + 2]);
    pixels[i + 1] = premultiplied(rgba[i + 1]);
    pixels[i + 2] = premultiplied(rgba[i + 0]);
    pixels[i + 3] = static_cast<std::uint8_t>(alpha);
  }
  return bitmap;
}

Result<UniqueIcon> make_icon(const Image& image) {
  void* bits = nullptr;
  auto color = dib_section(image, bits);
  if (!color) return errors::because("cannot make an icon", color.error());
  // Each pixel as Windows stores it: blue, green, red, alpha (straight, not premultiplied).
  auto* pixels = static_cast<std::uint8_t*>(bits);
  std::copy(image.rgba().begin(), image.rgba().end(), pixels);
  swap_red_and_blue(pixels, image.rgba().size());
  // The alpha channel decides; the mask is all zeros (one bit a pixel, rows of 16-bit words).
  const std::size_t mask_row = ((image.width() + 15) / 16) * 2;
  const std::vector<std::uint8_t> clear_mask(mask_row * image.height(), 0);
  UniqueGdiObject mask(CreateBitmap(static_cast<int>(image.width()),
                                    static_cast<int>(image.height()), 1, 1, clear_mask.data()));
  if (!mask) return from_last_error("cannot make an icon");

  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = static_cast<HBITMAP>(mask.get());
  info.hbmColor = static_cast<HBITMAP>(color->get());
  UniqueIcon made(CreateIconIndirect(&info));  // copies both bitmaps
  if (!made) return from_last_error("cannot make an icon");
  return made;
}

}  // namespace shell::win32
