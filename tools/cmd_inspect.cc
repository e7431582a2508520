// mfnr inspect: pictures from the library's debug dumps.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "dump_files.h"
#include "image_io.h"

namespace {

// Turns a directory of debug dumps into PNG pictures, choosing a converter from each file's name.
// cmd_inspect parses the options, lists and sorts the directory, then hands a recognised name to
// inspect_align for displacement fields or to inspect_picture for NV21 frames. Both converters
// take the same path: read the raw bytes, build an RGB picture, write it under the dump's name
// with a .png ending, and print one line. They return a tool_status instead of stopping, so one
// bad dump does not keep the later ones from being converted.
const char kInspectHelp[] =
    "Usage: mfnr inspect [options] DUMPDIR\n"
    "Turns the library's debug dumps (written with mfnr run --dump DIR) into pictures:\n"
    "  <id>_align_result_<rows>_x_<cols>_frame_<k>.bin -> ..._frame_<k>.png, the per-tile\n"
    "      displacement field: hue = direction, saturation = length (white = still),\n"
    "      a stroke along each vector, scaled to the largest\n"
    "  <id>_big_merge_<w>_x_<h>_index<i>.yuv, <id>_post_process_...yuv,\n"
    "  <id>_chroma_denoise_...yuv, <id>_chroma_reject_...yuv -> .png\n"
    "\n"
    "Options:\n"
    "  --out DIR        where the pictures go (default: DUMPDIR)\n"
    "  --all            also convert the frame dumps (big, select_big)\n"
    "  --cell N         pixels per tile in the field pictures, 4..64 (default 16)\n"
    "  --help           this text\n";

// Gives -1 both when stat fails and when the path is not a regular file, so a caller needs one
// test for a missing file and a directory.
long file_size(const std::string &path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return long(st.st_size);
}

// Cuts at the last dot, so a.b.yuv becomes a.b.png. A name without a dot is kept whole, because
// substr then gets npos as its length.
std::string png_name(const std::string &name) { return name.substr(0, name.find_last_of('.')) + ".png"; }

tool_status read_all(const std::string &path, std::vector<uint8_t> *data) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return tool_fail(TOOL_EXIT_INPUT, "cannot open " + path);
    // The clamp below keeps a result of -1 from turning into a huge size_t when the buffer is
    // sized.
    long n = file_size(path);
    data->assign(size_t(n > 0 ? n : 0), 0);
    size_t got = std::fread(data->data(), 1, data->size(), f);
    std::fclose(f);
    if (got != data->size()) return tool_fail(TOOL_EXIT_INPUT, "short read from " + path);
    return {};
}

tool_status inspect_align(const std::string &dir, const std::string &out, const std::string &name,
                          const align_dump_name &d, int cell) {
    std::string path = dir + name;
    // Both factors are widened first, so the product is formed in size_t and not in int.
    size_t tt = size_t(d.rows) * size_t(d.cols);
    long size = file_size(path);
    // A tile takes 8 bytes, four int16_t values, so 12x16 tiles need 1536 bytes. The comparison is
    // made in long so that the -1 of a missing file counts as too short. Extra bytes at the end
    // are accepted and ignored.
    if (size < long(8 * tt)) {
        return tool_fail(TOOL_EXIT_INPUT, name + ": " + std::to_string(size) + " bytes, too short for " +
                                              std::to_string(d.rows) + "x" + std::to_string(d.cols) + " tiles");
    }
    std::vector<uint8_t> bytes;
    tool_status st = read_all(path, &bytes);
    if (!st.ok()) return st;
    std::vector<int16_t> planes(4 * tt);
    // The copy puts the bytes into storage aligned for int16_t, and the values are taken in the
    // host's byte order. It relies on the size check above, since it reads 8 * tt bytes whatever
    // the file's length.
    std::copy(bytes.data(), bytes.data() + 8 * tt, reinterpret_cast<uint8_t *>(planes.data()));
    tile_field field = field_from_align_planes(planes.data(), d.rows, d.cols);
    double sum = 0, longest = 0;
    for (size_t i = 0; i < tt; i++) {
        // Length of the tile's vector: dx 3 and dy -4 give 5.00 px.
        double len = std::sqrt(double(field.dx[i]) * field.dx[i] + double(field.dy[i]) * field.dy[i]);
        sum += len;
        longest = std::max(longest, len);
    }
    std::string png = out + png_name(name);
    st = write_rgb(png, render_field(field, cell));
    if (!st.ok()) return st;
    std::printf("align_result frame %d, %dx%d tiles: mean |d| %.2f px, max %.2f px -> %s\n", d.frame, d.rows,
                d.cols, sum / double(tt), longest, png.c_str());
    return {};
}

tool_status inspect_picture(const std::string &dir, const std::string &out, const std::string &name,
                            const picture_dump_name &d) {
    // NV21 stores one pair of chroma bytes for each 2x2 block of pixels, so an odd side would
    // leave a block incomplete.
    if (d.width % 2 || d.height % 2) return tool_fail(TOOL_EXIT_INPUT, name + ": odd picture size");
    nv21_image img;
    tool_status st = read_raw_nv21(dir + name, d.width, d.height, &img);
    if (!st.ok()) return st;
    std::string png = out + png_name(name);
    st = write_rgb(png, nv21_to_rgb(img));
    if (!st.ok()) return st;
    std::printf("%s index %d, %dx%d -> %s\n", d.tag.c_str(), d.index, d.width, d.height, png.c_str());
    return {};
}

}  // namespace

int cmd_inspect(arg_list &args) {
    const char *cmd = "inspect";
    std::string dir, out;
    bool all = false;
    int cell = 16;
    // The flag and directory branches advance args.next themselves, while options with a value
    // leave that to take_value.
    while (!args.done()) {
        std::string a = args.peek(), v;
        if (a == "--help" || a == "-h") {
            std::printf("%s\n%s", kInspectHelp, kExitCodesHelp);
            return TOOL_EXIT_OK;
        } else if (a == "--all") {
            all = true;
            args.next++;
        } else if (a == "--out" || a == "--cell") {
            tool_status st = args.take_value(a, &v);
            if (!st.ok()) return report_failure(cmd, usage_error(cmd, st.message));
            // For --out the comma expression stores the value and then yields whether it is
            // non-empty. An empty one is refused because an empty out later means the dump
            // directory itself.
            bool ok = a == "--out" ? (out = v, !v.empty()) : parse_int(v, 4, 64, &cell);
            if (!ok) return report_failure(cmd, usage_error(cmd, "bad value for " + a + ": '" + v + "'"));
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" does not reach this branch; it is taken as a directory name.
            return report_failure(cmd, usage_error(cmd, "unknown option " + a));
        } else {
            if (!dir.empty()) return report_failure(cmd, usage_error(cmd, "one dump directory only"));
            dir = a;
            args.next++;
        }
    }
    if (dir.empty()) return report_failure(cmd, usage_error(cmd, "no dump directory given"));
    if (dir.back() != '/') dir += '/';
    // Taken after dir has its slash, so without --out the two strings are equal and the directory
    // creation below is skipped.
    if (out.empty()) out = dir;
    if (out.back() != '/') out += '/';

    DIR *d = ::opendir(dir.c_str());
    if (!d) return report_failure(cmd, tool_fail(TOOL_EXIT_INPUT, "cannot open directory " + dir));
    // The whole listing is read before anything is written, so pictures created in the same
    // directory do not enter the loop.
    std::vector<std::string> names;
    while (dirent *e = ::readdir(d)) names.push_back(e->d_name);
    ::closedir(d);
    // readdir promises no order; sorting makes the output repeatable. The order is by bytes, so
    // frame_10 comes before frame_2.
    std::sort(names.begin(), names.end());
    if (out != dir && !make_directories(out)) {
        return report_failure(cmd, tool_fail(TOOL_EXIT_OUTPUT, "cannot create " + out));
    }

    int converted = 0, failed = 0, worst = TOOL_EXIT_OK;
    for (const std::string &name : names) {
        align_dump_name ad;
        picture_dump_name pd;
        tool_status st;
        bool handled = false;
        if (parse_align_dump_name(name, &ad)) {
            handled = true;
            st = inspect_align(dir, out, name, ad, cell);
        } else if (parse_picture_dump_name(name, &pd) &&
                   (all || pd.tag == "big_merge" || pd.tag == "post_process" || pd.tag == "chroma_denoise" ||
                    pd.tag == "chroma_reject")) {
            handled = true;
            st = inspect_picture(dir, out, name, pd);
        }
        // Other files in the directory are passed over without counting as failures, and so are
        // frame dumps when --all is not given.
        if (!handled) continue;
        if (st.ok()) {
            converted++;
        } else {
            failed++;
            worst = st.code;
            std::fprintf(stderr, "mfnr inspect: error: %s\n", st.message.c_str());
        }
    }
    // Reached when no name matched. If dumps matched but failed, the summary below is printed
    // instead and the exit code comes from a failure.
    if (converted == 0 && failed == 0) {
        return report_failure(cmd, tool_fail(TOOL_EXIT_INPUT, "no alignment or picture dumps in " + dir));
    }
    std::printf("%d pictures written", converted);
    if (failed) std::printf(", %d dumps failed", failed);
    std::printf("\n");
    return failed ? worst : TOOL_EXIT_OK;
}
