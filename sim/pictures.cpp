/*
 * Generates small pictures in several formats, byte by byte, each filled with one colour hashed
 * from the request path. The same path always gives the same bytes. pictureBytes picks the format,
 * and pictureContentType gives the matching content type. Little- and big-endian writers and
 * CRC-32 are shared between the formats. reverseOrderDelays gives each item's pictures delays so
 * that they finish loading in the reverse of their page order.
 */
#include "pictures.hpp"

#include <array>
#include <cstdint>
#include <vector>

#include "support/gbk.hpp"

namespace tessaly::sim {
namespace {

// An 8x8 grey baseline JPEG (JFIF), as a standard encoder writes it.
constexpr unsigned char kJpeg[] = {
    0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01,
    0x00, 0x01, 0x00, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x10, 0x0b, 0x0c, 0x0e, 0x0c, 0x0a, 0x10,
    0x0e, 0x0d, 0x0e, 0x12, 0x11, 0x10, 0x13, 0x18, 0x28, 0x1a, 0x18, 0x16, 0x16, 0x18, 0x31, 0x23,
    0x25, 0x1d, 0x28, 0x3a, 0x33, 0x3d, 0x3c, 0x39, 0x33, 0x38, 0x37, 0x40, 0x48, 0x5c, 0x4e, 0x40,
    0x44, 0x57, 0x45, 0x37, 0x38, 0x50, 0x6d, 0x51, 0x57, 0x5f, 0x62, 0x67, 0x68, 0x67, 0x3e, 0x4d,
    0x71, 0x79, 0x70, 0x64, 0x78, 0x5c, 0x65, 0x67, 0x63, 0xff, 0xc0, 0x00, 0x0b, 0x08, 0x00, 0x08,
    0x00, 0x08, 0x01, 0x01, 0x11, 0x00, 0xff, 0xc4, 0x00, 0x14, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0xff, 0xc4, 0x00, 0x14,
    0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3f, 0x00, 0x41, 0xff, 0xd9};
// Offset into kJpeg where the per-path comment segment is spliced in, after the JFIF header.
constexpr std::size_t kJpegApp0End = 20;

struct Rgb {
  unsigned char r, g, b;
};

// 32-bit FNV-1a over the path bytes. The lowest three bytes of the hash become red, green and
// blue.
Rgb colourOf(std::string_view path) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (char c : path) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return {static_cast<unsigned char>(h), static_cast<unsigned char>(h >> 8),
          static_cast<unsigned char>(h >> 16)};
}

void le16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void le32(std::string& out, std::uint32_t v) {
  le16(out, v & 0xFFFF);
  le16(out, v >> 16);
}
void be32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// The table is built once, on the first call. This is the standard CRC-32 that PNG chunks use.
std::uint32_t crc32(std::string_view bytes) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (char b : bytes) c = table[(c ^ static_cast<unsigned char>(b)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// The length counts only the data. The CRC covers the type and the data but not the length.
void pngChunk(std::string& out, std::string_view type, std::string_view data) {
  be32(out, static_cast<std::uint32_t>(data.size()));
  const std::string typed = std::string(type) + std::string(data);
  out += typed;
  be32(out, crc32(typed));
}

// An RGB PNG of one colour; the image data goes into one stored (uncompressed) deflate
// block, which every decoder reads.
std::string png(int side, Rgb colour) {
  std::string raw;
  for (int y = 0; y < side; ++y) {
    raw += '\0';  // filter: none
    for (int x = 0; x < side; ++x) {
      raw += static_cast<char>(colour.r);
      raw += static_cast<char>(colour.g);
      raw += static_cast<char>(colour.b);
    }
  }
  std::string zlib = "\x78\x01";
  zlib += '\x01';  // final block, stored
  // LEN and then its one's complement NLEN, both little-endian as deflate requires.
  le16(zlib, static_cast<unsigned>(raw.size()));
  le16(zlib, static_cast<unsigned>(~raw.size() & 0xFFFF));
  zlib += raw;
  // Adler-32 of the uncompressed data, written big-endian after the block as zlib requires.
  std::uint32_t a = 1, b = 0;
  for (char c : raw) {
    a = (a + static_cast<unsigned char>(c)) % 65521;
    b = (b + a) % 65521;
  }
  be32(zlib, (b << 16) | a);

  std::string ihdr;
  be32(ihdr, static_cast<std::uint32_t>(side));
  be32(ihdr, static_cast<std::uint32_t>(side));
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
  std::string out = "\x89PNG\r\n\x1a\n";
  pngChunk(out, "IHDR", ihdr);
  pngChunk(out, "IDAT", zlib);
  pngChunk(out, "IEND", "");
  return out;
}

// A 1x1 picture. Its global colour table holds the path colour and then white, and the pixel uses
// the first entry. Only the 89a version gets the extension block written here.
std::string gif(bool version89, Rgb colour) {
  std::string out = version89 ? "GIF89a" : "GIF87a";
  le16(out, 1);
  le16(out, 1);
  out += std::string("\x80\x00\x00", 3);  // global table of two colours
  out += static_cast<char>(colour.r);
  out += static_cast<char>(colour.g);
  out += static_cast<char>(colour.b);
  out += std::string("\xFF\xFF\xFF", 3);
  if (version89) out += std::string("\x21\xF9\x04\x00\x00\x00\x00\x00", 8);
  out += std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
  out += std::string("\x02\x02\x44\x01\x00\x3B", 6);  // one pixel of colour 0, trailer
  return out;
}

std::string bmp(int side, Rgb colour) {
  // Rows are padded to a multiple of 4 bytes: side 4 gives 12 bytes with no padding, and side 5
  // gives 15 padded to 16.
  const int rowBytes = (side * 3 + 3) / 4 * 4;
  const std::uint32_t dataSize = static_cast<std::uint32_t>(rowBytes * side);
  std::string out = "BM";
  // The pixels start at 54, after the 14-byte file header ("BM" plus three 4-byte fields) and the
  // 40-byte info header.
  le32(out, 54 + dataSize);
  le32(out, 0);
  le32(out, 54);
  le32(out, 40);
  le32(out, static_cast<std::uint32_t>(side));
  le32(out, static_cast<std::uint32_t>(side));
  le16(out, 1);
  le16(out, 24);
  le32(out, 0);
  le32(out, dataSize);
  le32(out, 2835);
  le32(out, 2835);
  le32(out, 0);
  le32(out, 0);
  for (int y = 0; y < side; ++y) {
    std::string row;
    for (int x = 0; x < side; ++x) {
      // The pixel bytes are stored blue, green, red.
      row += static_cast<char>(colour.b);
      row += static_cast<char>(colour.g);
      row += static_cast<char>(colour.r);
    }
    row.resize(static_cast<std::size_t>(rowBytes), '\0');
    out += row;
  }
  return out;
}

// A little-endian baseline TIFF: 8x8 grey, uncompressed, one strip.
std::string tiff(Rgb colour) {
  constexpr int kSide = 8, kEntries = 12;
  // The header takes 8 bytes. The directory is 2 + 12*12 + 4 = 150 bytes, so XRes sits at 158,
  // YRes at 166 and the 64 pixel bytes start at 174.
  constexpr std::uint32_t kIfd = 8, kXRes = kIfd + 2 + kEntries * 12 + 4, kYRes = kXRes + 8,
                          kPixels = kYRes + 8;
  std::string out = "II*";
  out += '\0';
  le32(out, kIfd);
  le16(out, kEntries);
  auto entry = [&](unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value) {
    le16(out, tag);
    le16(out, type);
    le32(out, count);
    // A SHORT with count 1 fills the first two bytes of the 4-byte value field, followed by two
    // zero bytes. Every other value is written as 32 bits.
    if (type == 3 && count == 1) {
      le16(out, value);
      le16(out, 0);
    } else {
      le32(out, value);
    }
  };
  entry(254, 4, 1, 0);              // NewSubfileType
  entry(256, 3, 1, kSide);          // ImageWidth
  entry(257, 3, 1, kSide);          // ImageLength
  entry(258, 3, 1, 8);              // BitsPerSample
  entry(259, 3, 1, 1);              // Compression: none
  entry(262, 3, 1, 1);              // Photometric: black is zero
  entry(273, 4, 1, kPixels);        // StripOffsets
  entry(277, 3, 1, 1);              // SamplesPerPixel
  entry(278, 3, 1, kSide);          // RowsPerStrip
  entry(279, 4, 1, kSide * kSide);  // StripByteCounts
  entry(282, 5, 1, kXRes);          // XResolution
  entry(283, 5, 1, kYRes);          // YResolution
  le32(out, 0);                     // no further directory
  // Both resolutions are the rational 72/1, written where the XRes and YRes entries point.
  le32(out, 72);
  le32(out, 1);
  le32(out, 72);
  le32(out, 1);
  // The grey level is the plain average of the three channels, so (200,100,0) gives 100.
  out.append(kSide * kSide, static_cast<char>((colour.r + colour.g + colour.b) / 3));
  return out;
}

// A 32x32 icon holding a PNG image.
std::string ico(Rgb colour) {
  const std::string image = png(32, colour);
  // The embedded PNG starts at byte 22: the 6-byte header plus one 16-byte directory entry.
  std::string out("\x00\x00\x01\x00\x01\x00", 6);
  out += std::string("\x20\x20\x00\x00", 4);  // 32x32, no palette
  le16(out, 1);
  le16(out, 32);
  le32(out, static_cast<std::uint32_t>(image.size()));
  le32(out, 22);
  return out + image;
}

// The colour is not used here. Only the comment text differs between paths.
std::string jpeg(std::string_view path) {
  const std::string base(reinterpret_cast<const char*>(kJpeg), sizeof kJpeg);
  // A comment segment after the JFIF header makes every address's file its own.
  const std::string note = "tessaly-sim " + std::string(path);
  std::string comment = "\xFF\xFE";
  // A segment's length counts its own two length bytes but not the marker, hence +2, written
  // big-endian.
  comment += static_cast<char>(((note.size() + 2) >> 8) & 0xFF);
  comment += static_cast<char>((note.size() + 2) & 0xFF);
  comment += note;
  return base.substr(0, kJpegApp0End) + comment + base.substr(kJpegApp0End);
}

}  // namespace

// Sizes are fixed per format: PNG 8x8, BMP 4x4, GIF 1x1, TIFF 8x8 grey, ICO 32x32 and JPEG 8x8
// grey.
std::string pictureBytes(PictureFormat format, std::string_view path) {
  const Rgb colour = colourOf(path);
  switch (format) {
    case PictureFormat::Jpeg:
      return jpeg(path);
    case PictureFormat::Png:
      return png(8, colour);
    case PictureFormat::Gif89:
      return gif(true, colour);
    case PictureFormat::Gif87:
      return gif(false, colour);
    case PictureFormat::Bmp:
      return bmp(4, colour);
    case PictureFormat::Tiff:
      return tiff(colour);
    case PictureFormat::Ico:
      return ico(colour);
  }
  // Reached only for a value outside the listed formats, which gives empty bytes.
  return {};
}

std::string pictureContentType(PictureFormat format) {
  switch (format) {
    case PictureFormat::Jpeg:
      return "image/jpeg";
    case PictureFormat::Png:
      return "image/png";
    case PictureFormat::Gif89:
    case PictureFormat::Gif87:
      return "image/gif";
    case PictureFormat::Bmp:
      return "image/bmp";
    case PictureFormat::Tiff:
      return "image/tiff";
    case PictureFormat::Ico:
      return "image/x-icon";
  }
  return "application/octet-stream";
}

// Each item's pictures are put in page order: description pictures from tags first, then
// description backgrounds, then main pictures, then property pictures. The last gets delay 0 and
// each earlier one gets one step more. Three pictures with step 100 get 200, 100 and 0. emplace
// keeps the first delay a path receives, so a path repeated in the same or a later item keeps its
// earlier delay.
std::unordered_map<std::string, int> reverseOrderDelays(const Catalogue& catalogue, int stepMs) {
  std::unordered_map<std::string, int> delays;
  for (const Item& item : catalogue.items()) {
    std::vector<std::string> tagged, background;
    const std::string& html = item.descHtml;
    for (std::size_t at = html.find(kImageHostToken); at != std::string::npos;
         at = html.find(kImageHostToken, at + 1)) {
      const std::size_t start = at + kImageHostToken.size();
      // A path ends at the next quote or '?', so query strings are left out of the key.
      const std::size_t end = html.find_first_of("\"?", start);
      // Description paths become keys in the form utf8ToGbk gives. Main and property picture paths
      // are used as stored.
      std::string path = utf8ToGbk(html.substr(start, end - start));
      constexpr std::string_view kBackground = "background=\"http://";
      const bool isBackground =
          at >= kBackground.size() &&
          html.compare(at - kBackground.size(), kBackground.size(), kBackground) == 0;
      (isBackground ? background : tagged).push_back(std::move(path));
    }
    std::vector<std::string> order = tagged;
    order.insert(order.end(), background.begin(), background.end());
    order.insert(order.end(), item.mainPictures.begin(), item.mainPictures.end());
    for (const auto& p : item.propertyPictures) order.push_back(p.path);
    const int count = static_cast<int>(order.size());
    for (int i = 0; i < count; ++i)
      delays.emplace(order[static_cast<std::size_t>(i)], (count - 1 - i) * stepMs);
  }
  return delays;
}

}  // namespace tessaly::sim
