// Reference pictures of the shared test data: the folders (seen through Wine's drive for the host's
// root on Windows), whole files, and the PNG files the suites give their references in, read by a
// small reader for the formats they use (non-interlaced grey, RGB, palette, grey-alpha and RGBA at
// 1 to 16 bits) over zlib's inflate, independent of any image plug-in.
#pragma once

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "korvel/abi.h"

namespace korvel::test {

// A folder of the shared test data, or empty when it is not there (a user's clone).
inline std::string TestDataDir(const char* name) {
    std::string dir = std::string(KORVEL_TESTDATA_DIR) + "/" + name;
#if defined(_WIN32)
    if (!dir.empty() && dir[0] == '/') {
        dir = "Z:" + dir;
        for (char& c : dir)
            if (c == '/') c = '\\';
    }
#endif
    std::error_code ec;
    return std::filesystem::is_directory(dir, ec) ? dir : std::string();
}

inline std::vector<u8> ReadFile(const std::string& path) {
    std::vector<u8> bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    bytes.resize(size > 0 ? static_cast<size_t>(size) : 0);
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    std::fclose(f);
    return bytes;
}

inline u32 Be32(const u8* p) { return (static_cast<u32>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<u32> rgb;  // 0x00BBGGRR per pixel, top row first
    std::vector<u8> alpha;  // 0 where the picture is transparent (a bitmap has no such pixels)
};

// Returns an empty string on success, else why the file could not be read.
inline std::string ReadPng(const std::vector<u8>& file, Picture* out) {
    static const u8 kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return "not a PNG file";
    int width = 0, height = 0, depth = 0, type = 0, interlace = 0;
    std::vector<u8> palette, packed, trns;
    for (size_t at = 8; at + 12 <= file.size();) {
        const u32 length = Be32(&file[at]);
        if (at + 12 + length > file.size()) return "chunk past the end";
        const std::string kind(reinterpret_cast<const char*>(&file[at + 4]), 4);
        const u8* data = &file[at + 8];
        if (kind == "IHDR") {
            width = static_cast<int>(Be32(data));
            height = static_cast<int>(Be32(data + 4));
            depth = data[8];
            type = data[9];
            interlace = data[12];
        } else if (kind == "PLTE") {
            palette.assign(data, data + length);
        } else if (kind == "tRNS") {
            trns.assign(data, data + length);
        } else if (kind == "IDAT") {
            packed.insert(packed.end(), data, data + length);
        }
        at += 12 + length;
    }
    if (interlace != 0) return "interlaced PNG";
    const int channels = type == 0 ? 1 : type == 2 ? 3 : type == 3 ? 1 : type == 4 ? 2 : type == 6 ? 4 : 0;
    if (channels == 0 || (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16))
        return "PNG colour type " + std::to_string(type) + " at depth " + std::to_string(depth);
    const size_t rowBytes = (static_cast<size_t>(width) * channels * depth + 7) / 8;
    const size_t pixelBytes = (static_cast<size_t>(channels) * depth + 7) / 8;
    std::vector<u8> raw((rowBytes + 1) * static_cast<size_t>(height));
    uLongf rawSize = static_cast<uLongf>(raw.size());
    if (uncompress(raw.data(), &rawSize, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
        rawSize != raw.size())
        return "damaged image data";

    std::vector<u8> prior(rowBytes, 0), row(rowBytes);
    out->width = width;
    out->height = height;
    out->rgb.assign(static_cast<size_t>(width) * height, 0);
    out->alpha.assign(static_cast<size_t>(width) * height, 255);
    for (int y = 0; y < height; ++y) {
        const u8* line = &raw[static_cast<size_t>(y) * (rowBytes + 1)];
        const u8 filter = line[0];
        for (size_t i = 0; i < rowBytes; ++i) {
            const int a = i >= pixelBytes ? row[i - pixelBytes] : 0;
            const int b = prior[i];
            const int c = i >= pixelBytes ? prior[i - pixelBytes] : 0;
            int v = line[1 + i];
            switch (filter) {
                case 0: break;
                case 1: v += a; break;
                case 2: v += b; break;
                case 3: v += (a + b) / 2; break;
                case 4: {
                    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                    break;
                }
                default: return "unknown PNG filter";
            }
            row[i] = static_cast<u8>(v);
        }
        // Sample s of the row, scaled to 8 bits (palette indices unscaled).
        auto sample = [&](size_t s) -> u32 {
            if (depth == 16) return row[s * 2];
            if (depth == 8) return row[s];
            const size_t bit = s * depth;
            const u32 v = (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
            return type == 3 ? v : v * 255 / ((1u << depth) - 1);
        };
        for (int x = 0; x < width; ++x) {
            const size_t s = static_cast<size_t>(x) * channels;
            u32 r, g, b;
            u8 alpha = 255;
            if (type == 3) {
                const u32 index = sample(s);
                if (3 * index + 2 >= palette.size()) return "palette index past the palette";
                if (index < trns.size()) alpha = trns[index];
                r = palette[3 * index];
                g = palette[3 * index + 1];
                b = palette[3 * index + 2];
            } else if (type == 0 || type == 4) {
                r = g = b = sample(s);
                if (type == 4) alpha = static_cast<u8>(sample(s + 1));
            } else {
                r = sample(s);
                g = sample(s + 1);
                b = sample(s + 2);
                if (type == 6) alpha = static_cast<u8>(sample(s + 3));
            }
            // A colour key (16-bit samples, compared at 8 bits, which is all the references use).
            if ((type == 0 || type == 2) && trns.size() >= (type == 0 ? 2u : 6u)) {
                const bool key = type == 0 ? trns[1] == r
                                           : trns[1] == r && trns[3] == g && trns[5] == b;
                if (key) alpha = 0;
            }
            out->rgb[static_cast<size_t>(y) * width + x] = Rgb(r, g, b);
            out->alpha[static_cast<size_t>(y) * width + x] = alpha;
        }
        prior = row;
    }
    return "";
}

}  // namespace korvel::test
