/*
 * Moves frames between files and memory, with the file extension choosing the format. read_frame
 * sends PNG and JPEG through the stb decoder and rgb_to_nv21, and other paths to the raw reader,
 * which needs the size from the caller. write_frame goes the opposite way, through nv21_to_rgb for
 * pictures or straight to write_bytes for raw data. Failures come back as a tool_status whose code
 * separates bad input, bad usage and failed output.
 */
#include "image_io.h"

#include <libyuv.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

std::string lower_extension(const std::string &path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory, so "burst.v2/frame" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char &c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::string errno_text() { return std::strerror(errno); }

}  // namespace

picture_format format_for_path(const std::string &path) {
    std::string ext = lower_extension(path);
    if (ext == "nv21" || ext == "yuv") return picture_format::raw_nv21;
    if (ext == "png") return picture_format::png;
    if (ext == "jpg" || ext == "jpeg") return picture_format::jpeg;
    return picture_format::unknown;
}

bool is_picture_path(const std::string &path) {
    picture_format f = format_for_path(path);
    return f == picture_format::png || f == picture_format::jpeg;
}

rgb_picture nv21_to_rgb(const nv21_image &img) {
    rgb_picture pic = make_rgb(img.width, img.height);
    // libyuv's RAW is R, G, B in memory order.
    libyuv::NV21ToRAW(img.luma(), img.width, img.chroma(), img.width, pic.rgb.data(), img.width * 3,
                      img.width, img.height);
    return pic;
}

nv21_image rgb_to_nv21(const rgb_picture &pic) {
    nv21_image img = make_nv21(pic.width, pic.height);
    int cw = pic.width / 2, ch = pic.height / 2;
    // The conversion goes through separate U and V planes, which are then interleaved. Both sides
    // must be even: libyuv rounds half sizes up, so a width of 5 would write 3 bytes per chroma
    // row where cw is 2.
    std::vector<uint8_t> u(size_t(cw) * size_t(ch)), v(size_t(cw) * size_t(ch));
    libyuv::RAWToI420(pic.rgb.data(), pic.width * 3, img.luma(), pic.width, u.data(), cw, v.data(), cw,
                      pic.width, pic.height);
    // NV21 interleaves V first.
    libyuv::MergeUVPlane(v.data(), cw, u.data(), cw, img.chroma(), pic.width, cw, ch);
    return img;
}

tool_status read_raw_nv21(const std::string &path, int width, int height, nv21_image *out) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return tool_fail(TOOL_EXIT_INPUT, "cannot open " + path + ": " + errno_text());
    struct stat st;
    // Checking the open handle ties the type and size to the very file that is read below. A
    // directory can be opened for reading on Linux and is turned away here.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return tool_fail(TOOL_EXIT_INPUT, "not a regular file: " + path);
    }
    size_t want = nv21_bytes(width, height);
    // Raw NV21 has no header, so the byte count is the sole check on the given size. 640x480 needs
    // 460800 bytes, and a longer file is refused like a shorter one.
    if (size_t(st.st_size) != want) {
        std::fclose(f);
        return tool_fail(TOOL_EXIT_INPUT, path + " has " + std::to_string(st.st_size) + " bytes, but " +
                                              std::to_string(width) + "x" + std::to_string(height) +
                                              " NV21 needs " + std::to_string(want));
    }
    nv21_image img = make_nv21(width, height);
    size_t got = std::fread(img.data.data(), 1, want, f);
    std::fclose(f);
    if (got != want) return tool_fail(TOOL_EXIT_INPUT, "short read from " + path);
    *out = std::move(img);
    return {};
}

tool_status read_picture(const std::string &path, nv21_image *out) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return tool_fail(TOOL_EXIT_INPUT, "cannot open " + path + ": " + errno_text());
    int w = 0, h = 0, channels = 0;
    // The last argument makes stb deliver three bytes per pixel whatever the file holds; channels
    // receives the file's own count and is not used.
    unsigned char *pixels = stbi_load_from_file(f, &w, &h, &channels, 3);
    std::fclose(f);
    if (!pixels) {
        return tool_fail(TOOL_EXIT_INPUT, "cannot decode " + path + ": " + stbi_failure_reason());
    }
    // Tested before the conversion because rgb_to_nv21 relies on even sides. The decoder's buffer
    // has to be freed on this path as well.
    if (w % 2 || h % 2) {
        stbi_image_free(pixels);
        return tool_fail(TOOL_EXIT_INPUT, path + " is " + std::to_string(w) + "x" + std::to_string(h) +
                                              ": width and height must be even");
    }
    rgb_picture pic;
    pic.width = w;
    pic.height = h;
    pic.rgb.assign(pixels, pixels + size_t(w) * size_t(h) * 3);
    stbi_image_free(pixels);
    *out = rgb_to_nv21(pic);
    return {};
}

tool_status read_frame(const std::string &path, int width, int height, nv21_image *out) {
    if (is_picture_path(path)) {
        tool_status s = read_picture(path, out);
        // A width of 0 means no size was given, so the picture's own size stands. On a mismatch
        // *out already holds the decoded picture, so callers must go by the status.
        if (s.ok() && width > 0 && (out->width != width || out->height != height)) {
            return tool_fail(TOOL_EXIT_INPUT, path + " is " + std::to_string(out->width) + "x" +
                                                  std::to_string(out->height) + ", not the --size " +
                                                  std::to_string(width) + "x" + std::to_string(height));
        }
        return s;
    }
    struct stat st;
    // Comes before the size test so that a directory gets its own message instead of a request for
    // --size. A failing stat is passed over here; with a size given, the open in read_raw_nv21
    // then reports the reason.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return tool_fail(TOOL_EXIT_INPUT, path + " is a directory, not a frame");
    }
    if (width <= 0 || height <= 0) {
        return tool_fail(TOOL_EXIT_USAGE, path + ": raw NV21 frames need --size WxH");
    }
    return read_raw_nv21(path, width, height, out);
}

// Tests by really opening the file, which also covers permissions and a missing parent directory.
// An existing file keeps its contents, thanks to append mode.
tool_status check_output_writable(const std::string &path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return tool_fail(TOOL_EXIT_OUTPUT, "cannot write " + path + ": it is a directory");
        std::FILE *f = std::fopen(path.c_str(), "ab");  // opens without truncating
        if (!f) return tool_fail(TOOL_EXIT_OUTPUT, "cannot write " + path + ": " + errno_text());
        std::fclose(f);
        return {};
    }
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return tool_fail(TOOL_EXIT_OUTPUT, "cannot create " + path + ": " + errno_text());
    std::fclose(f);
    std::remove(path.c_str());
    return {};
}

tool_status write_bytes(const std::string &path, const void *data, size_t size) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return tool_fail(TOOL_EXIT_OUTPUT, "cannot create " + path + ": " + errno_text());
    size_t put = std::fwrite(data, 1, size, f);
    // Buffered data may reach the disk only at fclose, so a full disk can show up there although
    // fwrite reported every byte. The file is closed before either result is judged.
    bool closed = std::fclose(f) == 0;
    if (put != size || !closed) return tool_fail(TOOL_EXIT_OUTPUT, "cannot write " + path + ": " + errno_text());
    return {};
}

tool_status write_rgb(const std::string &path, const rgb_picture &pic) {
    picture_format f = format_for_path(path);
    int ok = 0;
    if (f == picture_format::png) {
        // The last argument is the row stride in bytes. For JPEG below, 95 is the quality on stb's
        // scale up to 100.
        ok = stbi_write_png(path.c_str(), pic.width, pic.height, 3, pic.rgb.data(), pic.width * 3);
    } else if (f == picture_format::jpeg) {
        ok = stbi_write_jpg(path.c_str(), pic.width, pic.height, 3, pic.rgb.data(), 95);
    } else {
        return tool_fail(TOOL_EXIT_USAGE, path + ": use .png or .jpg for pictures");
    }
    if (!ok) return tool_fail(TOOL_EXIT_OUTPUT, "cannot write " + path);
    return {};
}

tool_status write_frame(const std::string &path, const nv21_image &img) {
    switch (format_for_path(path)) {
    case picture_format::raw_nv21: return write_bytes(path, img.data.data(), img.data.size());
    case picture_format::png:
    case picture_format::jpeg: return write_rgb(path, nv21_to_rgb(img));
    default: return tool_fail(TOOL_EXIT_USAGE, path + ": output must end in .nv21, .yuv, .png or .jpg");
    }
}

bool make_directories(const std::string &path) {
    if (path.empty()) return false;
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 steps over a leading slash. "/a/b/c" creates "/a", then "/a/b",
        // and in the last round, when find returns npos, the whole path.
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        // The result is ignored because mkdir also fails for parents that already exist; the stat
        // at the end decides.
        if (!partial.empty() && partial != "/") ::mkdir(partial.c_str(), 0755);
    }
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
