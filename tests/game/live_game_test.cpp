// The game in a real window: on an X server of its own (Xvfb), the game plays a short script live
// with every presented frame captured, holds its last frame, and the window's pixels (read back
// from the X server) must be the last captured frame's.
//
//   korvel_game_live_test <korvel_game> <script>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/xvfb.h"

namespace {

pid_t gXvfb = -1;

// The top-level window whose name starts with prefix, 0 when there is none.
Window FindWindow(Display* d, Window w, const char* prefix) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) != 0 && name != nullptr) {
        const bool match = std::strncmp(name, prefix, std::strlen(prefix)) == 0;
        XFree(name);
        if (match) return w;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &count) != 0) {
        for (unsigned i = 0; i < count && found == 0; ++i) found = FindWindow(d, children[i], prefix);
        if (children != nullptr) XFree(children);
    }
    return found;
}

int Channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const unsigned long v = (pixel & mask) >> shift, max = mask >> shift;
    return static_cast<int>(v * 255 / max);
}

// The window's pixels as R, G, B bytes.
std::vector<unsigned char> Screenshot(int& width, int& height) {
    std::vector<unsigned char> out;
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return out;
    const Window w = FindWindow(d, DefaultRootWindow(d), "Star Skipper");
    XWindowAttributes a{};
    if (w != 0 && XGetWindowAttributes(d, w, &a) != 0) {
        if (XImage* image = XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                                      AllPlanes, ZPixmap)) {
            width = a.width, height = a.height;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const unsigned long p = XGetPixel(image, x, y);
                    out.push_back(static_cast<unsigned char>(Channel(p, image->red_mask)));
                    out.push_back(static_cast<unsigned char>(Channel(p, image->green_mask)));
                    out.push_back(static_cast<unsigned char>(Channel(p, image->blue_mask)));
                }
            XDestroyImage(image);
        }
    }
    XCloseDisplay(d);
    return out;
}

std::vector<unsigned char> ReadPng(const std::string& path, int& width, int& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<unsigned char> out;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return out;
    image.format = PNG_FORMAT_RGB;
    out.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, out.data(), 0, nullptr) == 0) out.clear();
    width = static_cast<int>(image.width), height = static_cast<int>(image.height);
    png_image_free(&image);
    return out;
}

int Fail(const char* why) {
    std::fprintf(stderr, "game live test: %s\n", why);
    return 1;
}

int Test(const char* game, const char* script, const std::string& folder) {
    gXvfb = korvel::test::StartXvfb("800x600x24");
    if (gXvfb <= 0) return Fail("Xvfb did not start or let no client in");
    int out[2];
    if (pipe(out) != 0) return Fail("no pipe");
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        setenv("KORVEL_PRESENT", "sdl", 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("KORVEL_FRAME_CAPTURE", folder.c_str(), 1);
        execl(game, game, "--script", script, "--hold", "1500", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    // The game's output, until it holds its last frame.
    std::string said;
    bool holding = false;
    char buffer[512];
    for (ssize_t n; !holding && (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        said.append(buffer, static_cast<size_t>(n));
        holding = said.find("holding frame") != std::string::npos;
    }
    std::fputs(said.c_str(), stdout);
    int width = 0, height = 0;
    const std::vector<unsigned char> shot = holding ? Screenshot(width, height) : std::vector<unsigned char>();
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) std::fwrite(buffer, 1, static_cast<size_t>(n), stdout);
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!holding) return Fail("the game ended before its last frame");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Fail("the game failed");
    if (shot.empty() || width != 640 || height != 480) return Fail("no 640 x 480 window to read");

    // The last frame the capture wrote.
    std::string last;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir))
            if (std::strncmp(e->d_name, "frame_", 6) == 0 && e->d_name > last) last = e->d_name;
        closedir(dir);
    }
    if (last.empty()) return Fail("no frame was captured");
    int w = 0, h = 0;
    const std::vector<unsigned char> frame = ReadPng(folder + "/" + last, w, h);
    if (frame.empty() || w != width || h != height) return Fail("the captured frame is not the window's size");
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < frame.size(); i += 3)
        if (std::memcmp(&frame[i], &shot[i], 3) != 0 && differ++ == 0) first = i / 3;
    std::printf("window against %s: %zu of %d pixels differ\n", last.c_str(), differ, width * height);
    if (differ != 0) {
        std::printf("first at (%zu, %zu): window %d %d %d, frame %d %d %d\n", first % 640, first / 640,
                    shot[first * 3], shot[first * 3 + 1], shot[first * 3 + 2], frame[first * 3],
                    frame[first * 3 + 1], frame[first * 3 + 2]);
        return 1;
    }
    // The window showed a game, not an empty frame: the sky and a title differ from row to row.
    return frame[0] == frame[3 * 640 * 300] && frame[1] == frame[3 * 640 * 300 + 1] ? Fail("a flat frame") : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return Fail("usage: korvel_game_live_test <korvel_game> <script>");
    char folder[] = "/tmp/korvel-game-live-XXXXXX";
    if (mkdtemp(folder) == nullptr) return Fail("no scratch folder");
    const int result = Test(argv[1], argv[2], folder);
    korvel::test::StopXvfb(gXvfb);
    const std::string clean = std::string("rm -rf '") + folder + "'";
    if (std::system(clean.c_str()) != 0) std::fprintf(stderr, "game live test: %s stays\n", folder);
    std::puts(result == 0 ? "game live test passed" : "game live test FAILED");
    return result;
}
