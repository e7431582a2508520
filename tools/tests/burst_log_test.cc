// Reading the library's stderr lines: timings, reference, frames fused.
#include "burst_log.h"
#include "tool_test_support.h"

namespace {

// Pins down the accepted line shapes. The label may stand before or after the time, and text on
// both sides is joined with the dashes dropped, so "--pp-- 0.250000 ms. img_pre_process
// sharpen_img" gives "pp img_pre_process sharpen_img".
TEST(BurstLog, TimerLines) {
    struct timer_case {
        const char *line;
        const char *label;
        double ms;
        int depth;
    };
    // Ten dashes or an END line mean depth 0; fewer dashes, or none, mean depth 1. The last case
    // has ten dashes but a tab before the tag, and the tab makes it a nested step.
    const timer_case cases[] = {
        {"I/zelt_mfnr5: MFNR_5_TIMER:  END    SELECT FRAME, 3.250 ms, select 4/4, ref index= 2", "SELECT FRAME",
         3.25, 0},
        {"I/zelt_mfnr5: MFNR_5_TIMER: ---------- 12.500000 ms. align_selected_frames", "align_selected_frames", 12.5,
         0},
        {"I/zelt_mfnr5: MFNR_5_TIMER: ------- 7.000000 ms. merge_run", "merge_run", 7.0, 1},
        {"I/zelt_mfnr5: MFNR_5_TIMER: ---------- 9.125000 ms. merge_big", "merge_big", 9.125, 0},
        {"I/zelt_mfnr5: MFNR_5_TIMER: small_filter_adapt 1.500000 ms (multi-thread).",
         "small_filter_adapt (multi-thread)", 1.5, 1},
        {"I/zelt_mfnr5: MFNR_5_TIMER: ----core_merge_blks 2.000000 ms. plus 1 (0 to 6)",
         "core_merge_blks plus 1 (0 to 6)", 2.0, 1},
        {"I/zelt_mfnr5: MFNR_5_TIMER: --pp-- 0.250000 ms. img_pre_process sharpen_img",
         "pp img_pre_process sharpen_img", 0.25, 1},
        {"D/zelt_mfnr5: \tMFNR_5_TIMER: ---------- 4.000000 ms. inner", "inner", 4.0, 1},
    };
    for (const timer_case &c : cases) {
        timer_entry t;
        // Stops at the first line that does not parse, because the fields compared below would
        // then mean nothing.
        ASSERT_TRUE(parse_timer_line(c.line, &t)) << c.line;
        EXPECT_EQ(t.label, c.label) << c.line;
        EXPECT_DOUBLE_EQ(t.ms, c.ms) << c.line;
        EXPECT_EQ(t.depth, c.depth) << c.line;
    }
    // Near misses: the timer tag without a duration, and durations without the tag.
    const char *not_timers[] = {
        "I/zelt_mfnr5: MFNR_5_TIMER: START   SELECT FRAME",
        "I/zelt_mfnr5: MFNR_5_TIMER: use 4 frame to fusion.",
        "I/zelt_mfnr5: calcHanwinBufContent: 0.100 ms",
        "mfnr run: error: 12 ms",
        "",
    };
    timer_entry t;
    for (const char *line : not_timers) EXPECT_FALSE(parse_timer_line(line, &t)) << line;
}

TEST(BurstLog, ReferenceOrderAndCount) {
    const std::vector<std::string> lines = {
        "I/zelt_mfnr5: ROI start: (x=10, y=10), width = 20, height = 20.",
        "I/zelt_mfnr5: MFNR_5_TIMER:  END    SELECT FRAME, 1.000 ms, select 6/6, ref index= 3",
        "I/zelt_mfnr5: frame 0: order = 3, addr = 0x1",
        "I/zelt_mfnr5: frame 1: order = 0, addr = 0x2",
        "I/zelt_mfnr5: frame 2: order = 5, addr = 0x3",
        "I/zelt_mfnr5: MFNR_5_TIMER: frame count limit.",
        "I/zelt_mfnr5: MFNR_5_TIMER: use 5 frame to fusion.",
        "E/zelt_mfnr5: hdr_merge_big Error!",
        "stray text from somewhere else",
    };
    // The selected and fused counts differ on purpose, 6 against 5, so mixing up their sources
    // would show. The "frame count limit." line has no number and must not disturb the fused
    // count.
    burst_report r = parse_burst_log(lines);
    EXPECT_EQ(r.reference, 3);
    EXPECT_EQ(r.selected, 6);
    EXPECT_EQ(r.fused, 5);
    EXPECT_EQ(r.order, (std::vector<int>{3, 0, 5}));
    // Three lines carry the timer tag, but just the END line has a duration.
    ASSERT_EQ(r.timers.size(), 1u);
    // Error text is kept without its level and tag prefix; unrelated text is not collected.
    EXPECT_EQ(r.errors, (std::vector<std::string>{"hdr_merge_big Error!"}));

    // The fused count can also come from an error line, and the reference stays at -1 when no line
    // names one.
    burst_report failed = parse_burst_log(
        {"E/zelt_mfnr5: select reference frame FAILED! use default order, 4 frame to fusion"});
    EXPECT_EQ(failed.fused, 4);
    EXPECT_EQ(failed.reference, -1);
}

TEST(BurstLog, TableIndentsSteps) {
    std::string table = format_timer_table({{"SELECT FRAME", 1.5, 0}, {"merge_run", 2.25, 1}});
    EXPECT_NE(table.find("SELECT FRAME"), std::string::npos);
    // The padding is part of the check: times are right-aligned, and the next check wants at least
    // four spaces before a depth 1 label.
    EXPECT_NE(table.find("      1.500"), std::string::npos);
    EXPECT_NE(table.find("    merge_run"), std::string::npos);
    EXPECT_NE(table.find("2.250"), std::string::npos);
}

}  // namespace
