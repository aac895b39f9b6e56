/*
 * Lays a picture out as BMP bytes in memory, and separately puts finished bytes on disk under a
 * temporary name before renaming them. The sizes in the headers come from one padded row length,
 * so the pixel loop has to emit exactly that many bytes per row. The writer knows nothing of the
 * format and takes the bytes as given.
 */
#include "tools/pictures/bmp_file.h"

#include <QImage>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// Low byte first, as BMP requires; bits above the lowest 16 are dropped.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

}  // namespace

std::vector<std::uint8_t> EncodeBmp24(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const auto width = static_cast<std::uint32_t>(rgb.width());
    const auto height = static_cast<std::uint32_t>(rgb.height());
    // Rounds a row up to a multiple of 4 bytes: 50 pixels take 150 bytes, and (150 + 3) & ~3 =
    // 152, so two zero bytes end each row.
    const std::uint32_t stride = (width * 3 + 3) & ~3u;
    const std::uint32_t headers = 14 + 40;

    std::vector<std::uint8_t> out;
    out.reserve(headers + stride * height);
    // BITMAPFILEHEADER
    out.push_back('B');
    out.push_back('M');
    Put32(out, headers + stride * height);
    Put32(out, 0);  // two reserved words
    Put32(out, headers);
    // BITMAPINFOHEADER: a positive height means bottom-up rows.
    Put32(out, 40);
    Put32(out, width);
    Put32(out, height);
    Put16(out, 1);   // planes
    Put16(out, 24);  // bits per pixel
    Put32(out, 0);   // BI_RGB, uncompressed
    Put32(out, stride * height);
    Put32(out, 2835);  // 72 dpi, in pixels per metre
    Put32(out, 2835);
    Put32(out, 0);  // colours used: none, no palette
    Put32(out, 0);

    // y is signed because the loop ends at -1; an unsigned one would wrap round instead.
    for (int y = static_cast<int>(height) - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (std::uint32_t x = 0; x < width; ++x) {
            out.push_back(static_cast<std::uint8_t>(qBlue(line[x])));
            out.push_back(static_cast<std::uint8_t>(qGreen(line[x])));
            out.push_back(static_cast<std::uint8_t>(qRed(line[x])));
        }
        for (std::uint32_t pad = width * 3; pad < stride; ++pad) out.push_back(0);
    }
    return out;
}

void WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    // Kept beside the target, so the rename stays within one folder and needs no copying.
    const std::string temporary = path + ".part";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot create " + temporary + ": " + std::strerror(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Saved at once, because fclose may change errno.
    const int writeError = errno;
    // fclose comes first in the test so that the file is closed even after a short write. Its
    // result counts too, since buffered bytes may reach the file only then.
    if (std::fclose(f) != 0 || !written) {
        const int error = written ? errno : writeError;
        std::remove(temporary.c_str());
        throw std::runtime_error("cannot write " + temporary + ": " + std::strerror(error));
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        std::remove(temporary.c_str());
        throw std::runtime_error("cannot rename " + temporary + " to " + path + ": " + std::strerror(error));
    }
}
