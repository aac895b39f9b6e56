#pragma once
// Our own 24-bit BMP writer, so the files the program loads have exactly one known layout:
// BITMAPFILEHEADER + BITMAPINFOHEADER, BI_RGB, bottom-up rows of B,G,R padded to 4 bytes.
#include <cstdint>
#include <string>
#include <vector>

class QImage;

std::vector<std::uint8_t> EncodeBmp24(const QImage& image);

// Writes the bytes through a temporary file and a rename, so a failed run never leaves a half
// picture behind. Throws std::runtime_error naming the file and the reason.
void WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes);
