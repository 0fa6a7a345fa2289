// Frame capture: the frames a live run presents, written as PNG files (libpng), live or headless,
// so that a program's test can compare pictures. KORVEL_FRAME_CAPTURE=folder or folder:N (every
// Nth frame) turns it on for the process.
#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/headless/gdi_objects.h"
#include "platform/headless/live.h"
#include "platform/headless/screen.h"
#include "platform/headless_live_control.h"

namespace plat::headless {
namespace detail {
namespace {

// One state for the whole process. The mutex guards every field; a folder that is not empty is the
// only on switch.
struct Capture {
    std::mutex mutex;
    std::string folder;  // empty: off
    unsigned every = 1;
    // Counts frames offered while capture is on, including those skipped by the interval, and
    // supplies the number in the file name.
    unsigned presented = 0;
    bool reported = false;
};

// Makes the folder and its parents; false when one cannot be made.
bool MakeFolders(const std::string& path) {
    // Each prefix that ends before a slash is made, then the full path: "a/b" makes "a", then
    // "a/b". Starting at 1 keeps the leading slash of an absolute path from giving an empty
    // prefix.
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        const std::string part = path.substr(0, i);
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// The caller holds the mutex, except in State, where the object is not shared yet. An interval of
// zero or less becomes 1, which keeps the modulo in CaptureFrame from dividing by zero. Numbering
// restarts at 0, so reusing a folder overwrites its earlier frames.
void Configure(Capture& c, const char* folder, int every) {
    c.folder = folder != nullptr ? folder : "";
    c.every = every > 0 ? static_cast<unsigned>(every) : 1;
    c.presented = 0;
    c.reported = false;
    if (!c.folder.empty() && !MakeFolders(c.folder)) {
        std::fprintf(stderr, "korvel: frame capture folder %s cannot be made; no frames are written\n", c.folder.c_str());
        c.folder.clear();
    }
}

// The environment is read once, on the first call from anywhere, so a later SetFrameCapture
// replaces its setting. The object is never deleted and stays usable during static destruction.
Capture& State() {
    static Capture* c = [] {
        auto* made = new Capture;
        if (const char* text = std::getenv("KORVEL_FRAME_CAPTURE"); text != nullptr && *text != '\0') {
            std::string folder = text;
            int every = 1;
            const std::size_t colon = folder.rfind(':');
            // Only a suffix made wholly of digits is an interval: "shots:5" gives folder "shots"
            // and 5, while "shots:" and "a:b" stay whole as folder names.
            if (colon != std::string::npos && colon + 1 < folder.size() &&
                folder.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
                every = std::atoi(folder.c_str() + colon + 1);
                folder.resize(colon);
            }
            Configure(*made, folder.c_str(), every);
        }
        return made;
    }();
    return *c;
}

bool WritePng(const std::string& path, int width, int height, std::vector<std::uint8_t>& rows, std::size_t stride) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    // libpng reports errors by jumping back here. The flag is set after the last call that can
    // jump, so a failure leaves it false and still reaches the cleanup below.
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        // Fast over small: capture runs beside a game's frame loop.
        png_set_compression_level(png, 1);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        png_set_bgr(png);  // the rows hold blue, green, red bytes
        for (int y = 0; y < height; ++y) png_write_row(png, rows.data() + static_cast<std::size_t>(y) * stride);
        png_write_end(png, info);
        ok = true;
    }
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    // fclose comes first in the test so that the file is closed even after a failure; its own
    // result counts because buffered data may only be written then.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

bool FrameCaptureOn() {
    Capture& c = State();
    std::lock_guard<std::mutex> guard(c.mutex);
    return !c.folder.empty();
}

// The number is taken under the capture mutex and the pixels are copied under the GDI lock;
// encoding runs with neither held by this function, so slow file output does not hold up drawing.
void CaptureFrame(const RECT& area) {
    Capture& c = State();
    std::string path;
    {
        std::lock_guard<std::mutex> guard(c.mutex);
        if (c.folder.empty()) return;
        // Counting precedes the interval test: with an interval of 3, frames 0, 3 and 6 are
        // written under those numbers.
        const unsigned frame = c.presented++;
        if (frame % c.every != 0) return;
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%06u.png", frame);
        path = c.folder + name;
    }
    const int width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0) return;
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    std::vector<std::uint8_t> rows(stride * static_cast<std::size_t>(height));
    {
        GdiLock lock(GdiMutex());
        const Surface screen = ScreenSurface();
        Surface out;
        out.width = width;
        out.height = height;
        out.format.bits = 24;
        // A positive pitch from the first byte stores the top row first, the order in which
        // WritePng passes rows on.
        out.pitch = static_cast<std::ptrdiff_t>(stride);
        out.row0 = rows.data();
        out.storage = rows.data();
        Quantiser to(out.format);
        Converter convert(screen.format, to);
        BlitBlock(out, 0, 0, width, height, screen, area.left, area.top, convert, RopIndex(SRCCOPY));
    }
    if (!WritePng(path, width, height, rows, stride)) {
        std::lock_guard<std::mutex> guard(c.mutex);
        // One message per configuration; later failures stay silent until Configure resets the
        // flag.
        if (!c.reported) std::fprintf(stderr, "korvel: frame %s could not be written\n", path.c_str());
        c.reported = true;
    }
}

}  // namespace detail

void SetFrameCapture(const char* folder, int every) {
    detail::Capture& c = detail::State();
    std::lock_guard<std::mutex> guard(c.mutex);
    detail::Configure(c, folder, every);
}

// Returns frames presented since the last configuration, not files: after 7 frames at an interval
// of 3 it gives 7.
unsigned CapturedFrameCount() {
    detail::Capture& c = detail::State();
    std::lock_guard<std::mutex> guard(c.mutex);
    return c.presented;
}

}  // namespace plat::headless
