/*
 * Lines up the dumps of two sessions stage by stage and says for each stage whether the bytes
 * agree. compare_replay gathers the ranks and frames found on either side, so a dump that one side
 * lacks still gets its entry. check_picture and check_align read the two files and leave the byte
 * comparison to compare_nv21 and compare_align_result. The result follows the pipeline: chosen
 * frames, alignment, later pictures, and the final picture as the last entry. An entry starts out
 * as different and becomes the same only where a branch says so.
 */
#include "replay_stages.h"

#include <map>
#include <set>

#include "dump_files.h"
#include "replay_compare.h"

namespace {

// The bytes alone prove nothing when a read failed, so callers combine ok with the comparison's
// own verdict.
std::vector<uint8_t> file_bytes(const std::string &path, bool *ok) {
    std::string s = read_whole_file(path, ok);
    return std::vector<uint8_t>(s.begin(), s.end());
}

const char kOnlyDevice[] = "dumped by the device, not produced by the host";
const char kOnlyHost[] = "produced by the host, not in the dump";

// Returns a copy, and an empty map for a tag the session never dumped, so callers can test
// count(0) without handling a missing tag first.
std::map<int, std::string> pictures_of(const dump_session &d, const char *tag) {
    auto it = d.pictures.find(tag);
    return it == d.pictures.end() ? std::map<int, std::string>() : it->second;
}

// One picture stage: compared when both sides dumped it.
stage_check check_picture(const std::string &label, const std::string &device_path, const std::string &host_path,
                          bool on_device, bool on_host, int w, int h) {
    stage_check c;
    c.label = label;
    // Absent on both sides counts as agreement, while a dump on one side keeps the default of
    // different.
    if (!on_device && !on_host) {
        c.same = true;
        c.summary = "not dumped by either run";
        return c;
    }
    if (!on_device || !on_host) {
        c.summary = on_device ? kOnlyDevice : kOnlyHost;
        return c;
    }
    bool ok_a = false, ok_b = false;
    std::vector<uint8_t> a = file_bytes(device_path, &ok_a), b = file_bytes(host_path, &ok_b);
    byte_difference d = compare_nv21(a, b, w, h);
    // Two failed reads could leave two equal buffers, so both flags must hold as well.
    c.same = ok_a && ok_b && d.same;
    c.summary = d.summary;
    return c;
}

stage_check check_align(const std::string &device_dir, const dump_session &device, const std::string &host_dir,
                        const dump_session &host, int frame) {
    // There is no case for a frame missing on both sides: compare_replay passes frames taken from
    // the union of the two maps, so at least one side has it.
    stage_check chk;
    chk.label = "align_result frame " + std::to_string(frame);
    auto a = device.align_results.find(frame), b = host.align_results.find(frame);
    align_dump_name an, bn;
    if (a == device.align_results.end() || b == host.align_results.end()) {
        // If the device lacks the frame, the host must be the side that has it, and the other way
        // round.
        chk.summary = a == device.align_results.end() ? kOnlyHost : kOnlyDevice;
    } else if (!parse_align_dump_name(a->second, &an) || !parse_align_dump_name(b->second, &bn) ||
               an.rows != bn.rows || an.cols != bn.cols) {
        chk.summary = "tile grids differ: " + a->second + " and " + b->second;
    } else {
        // Both names parsed and gave the same grid, so the rows and columns of one describe both
        // buffers.
        bool ok_a = false, ok_b = false;
        byte_difference d = compare_align_result(file_bytes(device_dir + a->second, &ok_a),
                                                 file_bytes(host_dir + b->second, &ok_b), an.rows, an.cols);
        chk.same = ok_a && ok_b && d.same;
        chk.summary = d.summary;
    }
    return chk;
}

}  // namespace

// Must match the names the dumps were written under, as the files are opened by this string. For
// example id 7, tag big_merge, 640 by 480 and index 0 give 7_big_merge_640_x_480_index0.yuv.
std::string picture_dump_file(int id, const char *tag, int width, int height, int index) {
    return std::to_string(id) + "_" + tag + "_" + std::to_string(width) + "_x_" + std::to_string(height) + "_index" +
           std::to_string(index) + ".yuv";
}

std::vector<stage_check> compare_replay(const std::string &device_dir, const dump_session &device,
                                        const std::string &host_dir, const dump_session &host,
                                        const std::vector<uint8_t> &host_final, int host_burst_rc) {
    // The device's size is used for the host's file names too, so a host picture dumped under
    // another size is not found by these names.
    const int w = device.config.width, h = device.config.height;
    std::vector<stage_check> checks;
    // The frames chosen for fusion, in rank order.
    std::map<int, std::string> sel_d = pictures_of(device, "select_big"), sel_h = pictures_of(host, "select_big");
    // The set merges the ranks of both sides in ascending order. With ranks 0 and 1 on the device
    // and 0 and 2 on the host, three checks follow, and those for 1 and 2 are one-sided.
    std::set<int> ranks;
    for (const auto &e : sel_d) ranks.insert(e.first);
    for (const auto &e : sel_h) ranks.insert(e.first);
    for (int j : ranks) {
        checks.push_back(check_picture("select_big index " + std::to_string(j),
                                       device_dir + picture_dump_file(device.id, "select_big", w, h, j),
                                       host_dir + picture_dump_file(host.id, "select_big", w, h, j), sel_d.count(j) > 0,
                                       sel_h.count(j) > 0, w, h));
    }
    // The alignment results of the frames other than the reference.
    std::set<int> aligned;
    for (const auto &e : device.align_results) aligned.insert(e.first);
    for (const auto &e : host.align_results) aligned.insert(e.first);
    for (int k : aligned) checks.push_back(check_align(device_dir, device, host_dir, host, k));
    // The merged, the post-processed, the chroma-denoised picture and the one
    // whose chroma was held near the reference (the last two only where a side
    // ran that step).
    for (const char *tag : {"big_merge", "post_process", "chroma_denoise", "chroma_reject"}) {
        // The tag is wrapped in a string because comparing two char pointers would compare
        // addresses. The other two tags get an entry even when neither side dumped them.
        const bool optional = std::string(tag) == "chroma_denoise" || std::string(tag) == "chroma_reject";
        if (optional && !pictures_of(device, tag).count(0) && !pictures_of(host, tag).count(0)) continue;
        checks.push_back(check_picture(tag, device_dir + picture_dump_file(device.id, tag, w, h, 0),
                                       host_dir + picture_dump_file(host.id, tag, w, h, 0),
                                       pictures_of(device, tag).count(0) > 0, pictures_of(host, tag).count(0) > 0, w,
                                       h));
    }
    // The final picture is the last picture stage the device dumped.
    stage_check fin;
    fin.label = "final picture";
    // Searched from the latest stage back to the earliest, so the first hit is the most finished
    // picture. A session with big_merge and post_process but no chroma stage gives post_process.
    const char *last = pictures_of(device, "chroma_reject").count(0)    ? "chroma_reject"
                       : pictures_of(device, "chroma_denoise").count(0) ? "chroma_denoise"
                       : pictures_of(device, "post_process").count(0) ? "post_process"
                       : pictures_of(device, "big_merge").count(0)  ? "big_merge"
                                                                      : nullptr;
    const std::string host_failed = "the host's burst returned " + std::to_string(host_burst_rc);
    // A device without a merged picture and a host whose burst failed agree with each other, so
    // this counts as the same. The next two branches keep the default of different, since one side
    // has a picture and the other has none.
    if (!last && host_burst_rc != 0) {
        fin.same = true;
        fin.summary = "none on either side (no merged picture dumped; " + host_failed + ")";
    } else if (!last) {
        fin.summary = "no merged picture in the dump to compare with";
    } else if (host_burst_rc != 0) {
        fin.summary = std::string("the device dumped ") + last + ", but " + host_failed;
    } else {
        // host_final is the buffer handed in by the caller, not a dump of the host, so only the
        // device's side has a read that can fail.
        bool ok = false;
        byte_difference d =
            compare_nv21(file_bytes(device_dir + picture_dump_file(device.id, last, w, h, 0), &ok), host_final, w, h);
        fin.same = ok && d.same;
        fin.summary = d.summary + " (against the dumped " + last + ")";
    }
    checks.push_back(fin);
    return checks;
}
