// The state behind Gdiplus::ImageAttributes and its application to a picture being drawn.
#pragma once

#include <QImage>

#include <unordered_map>

#include "gdiplus.h"

// Recolours a picture in place, pixel by pixel: an exact 32-bit match in the remap table is
// replaced first, and the result is then tested against the colour key, so a remapped colour can
// itself become transparent.
struct Gdiplus::ImageAttributes::Native {
    std::unordered_map<ARGB, ARGB> remap;
    bool keyed = false;
    ARGB keyLow = 0, keyHigh = 0;

    bool Changes() const { return keyed || !remap.empty(); }
    // Remaps exact colours, then makes keyed pixels transparent.
    void Apply(QImage& picture) const {
        for (int y = 0; y < picture.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x) {
                if (!remap.empty()) {
                    auto it = remap.find(row[x]);
                    if (it != remap.end()) row[x] = it->second;
                }
                if (keyed && InKey(row[x])) row[x] = 0;
            }
        }
    }

private:
    // Bounds are inclusive per channel and alpha is ignored: red 10 to 20 takes 10 and 20 but not
    // 21.
    bool InKey(QRgb c) const {
        auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
        return in(qRed(c), qRed(keyLow), qRed(keyHigh)) && in(qGreen(c), qGreen(keyLow), qGreen(keyHigh)) &&
               in(qBlue(c), qBlue(keyLow), qBlue(keyHigh));
    }
};
