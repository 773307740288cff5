/*
 * Builds an uncompressed 24-bit bitmap in memory as a byte string. DrawCodeBitmap writes the 54
 * header bytes through Put32 and Put16, low byte first, then works out each pixel by mapping it
 * back to a digit cell and a font bit. The sizes in the header are computed before any pixel, so
 * they must agree with the row padding used in the loop.
 */
#include "sim/lib/SimPicture.h"

#include <cstdint>

namespace quillo::sim {
namespace {

// Rows of each digit, top first; bit 4 is the leftmost column.
constexpr uint8_t kFont[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
};
constexpr int kScale = 3;
constexpr int kCell = 6 * kScale;  // a digit and one column of space
constexpr int kMargin = 2 * kScale;

void Put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
void Put16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}

}  // namespace

std::string DrawCodeBitmap(const std::string& digits) {
    const int width = 2 * kMargin + static_cast<int>(digits.size()) * kCell;
    const int height = 2 * kMargin + 7 * kScale;
    // BMP rows are padded to a multiple of four bytes: one digit gives a width of 30, so 90 bytes
    // become 92.
    const int rowBytes = (width * 3 + 3) & ~3;
    const uint32_t imageSize = static_cast<uint32_t>(rowBytes * height);
    std::string out;
    out.reserve(54 + imageSize);
    out += "BM";
    Put32(out, 54 + imageSize);
    Put32(out, 0);
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(width));
    Put32(out, static_cast<uint32_t>(height));
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, 0);
    Put32(out, imageSize);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    // Rows bottom-up, pixels blue-green-red.
    for (int y = height - 1; y >= 0; --y) {
        std::string row;
        for (int x = 0; x < width; ++x) {
            bool ink = false;
            const int cx = x - kMargin;
            const int cy = y - kMargin;
            if (cx >= 0 && cy >= 0 && cy < 7 * kScale) {
                const std::size_t index = static_cast<std::size_t>(cx / kCell);
                // Column 5 of a cell is the gap between digits, so only 0 to 4 reach the font.
                const int col = (cx % kCell) / kScale;
                if (index < digits.size() && col < 5 && digits[index] >= '0' && digits[index] <= '9') {
                    ink = (kFont[digits[index] - '0'][cy / kScale] >> (4 - col)) & 1;
                }
            }
            const char shade = ink ? static_cast<char>(0x20) : static_cast<char>(0xF0);
            row.append(3, shade);
        }
        // Fills up to rowBytes; without it the rows would drift from the declared image size.
        row.resize(static_cast<std::size_t>(rowBytes), '\0');
        out += row;
    }
    return out;
}

}  // namespace quillo::sim
