// Dump file names and the displacement-field picture.
#include "dump_files.h"
#include "tool_test_support.h"

namespace {

// The accepted form is session, tag, width, "x", height and index, ending in .yuv. The tag may
// contain underscores itself, as select_big does, so the first underscore after the session does
// not end it.
TEST(DumpFiles, PictureNames) {
    picture_dump_name d;
    ASSERT_TRUE(parse_picture_dump_name("1234_select_big_256_x_192_index3.yuv", &d));
    EXPECT_EQ(d.session, 1234);
    EXPECT_EQ(d.tag, "select_big");
    EXPECT_EQ(d.width, 256);
    EXPECT_EQ(d.height, 192);
    EXPECT_EQ(d.index, 3);
    // The same d is parsed into again, so values left from the first name would show up here.
    ASSERT_TRUE(parse_picture_dump_name("7_big_merge_64_x_66_index0.yuv", &d));
    EXPECT_EQ(d.tag, "big_merge");
    EXPECT_EQ(d.height, 66);
    // Each name breaks one thing: the extension, text after it, the session number, the "_x_"
    // between the sizes, an empty tag, an index without digits, or the whole form.
    const char *bad[] = {"7_big_merge_64_x_66_index0.bin", "7_big_merge_64_x_66_index0.yuv.png",
                         "x_big_64_x_64_index0.yuv",        "7_big_64_64_index0.yuv",
                         "7__64_x_64_index0.yuv",           "7_big_64_x_64_index.yuv",
                         "7_config5.txt"};
    for (const char *name : bad) EXPECT_FALSE(parse_picture_dump_name(name, &d)) << name;
}

TEST(DumpFiles, AlignNames) {
    align_dump_name a;
    ASSERT_TRUE(parse_align_dump_name("99_align_result_6_x_8_frame_2.bin", &a));
    EXPECT_EQ(a.session, 99);
    EXPECT_EQ(a.rows, 6);
    EXPECT_EQ(a.cols, 8);
    EXPECT_EQ(a.frame, 2);
    // Besides broken forms, a count of zero rows is refused although it is a well-formed number.
    const char *bad[] = {"99_align_result_6_x_8_frame_2.yuv", "99_align_result_6_x_8_frame_2.bin.png",
                         "99_align_result_0_x_8_frame_2.bin", "99_align_result_6x8_frame_2.bin"};
    for (const char *name : bad) EXPECT_FALSE(parse_align_dump_name(name, &a)) << name;
}

TEST(DumpFiles, FieldFromFinalPositionPlanes) {
    // 2 x 3 tiles; P1 / P3 hold matched positions, P0 / P2 the coarser level (ignored).
    const int rows = 2, cols = 3, tt = rows * cols;
    // The fill value 999 is far from any tile position used here, so reading plane 0 or 2 by
    // mistake would give displacements that fail the comparison.
    std::vector<int16_t> planes(4 * tt, 999);
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            // Stored values are positions, and the field is position minus the tile's own origin
            // at 32 pixels per tile. Tile (1,0) holds 33 vertically, so dy is 33 - 32 = 1; tile
            // (1,2) holds 62 horizontally, so dx is 62 - 64 = -2.
            planes[size_t(tt + r * cols + c)] = int16_t(32 * r + (r - c));   // vertical
            planes[size_t(3 * tt + r * cols + c)] = int16_t(32 * c - 2 * r); // horizontal
        }
    tile_field f = field_from_align_planes(planes.data(), rows, cols);
    EXPECT_EQ(f.dy, (std::vector<int>{0, -1, -2, 1, 0, -1}));
    EXPECT_EQ(f.dx, (std::vector<int>{0, 0, 0, -2, -2, -2}));

    // At 16 pixels per tile, 3 columns and 2 rows give a picture of 48 x 32.
    rgb_picture pic = render_field(f, 16);
    ASSERT_EQ(pic.width, 48);
    ASSERT_EQ(pic.height, 32);
    // A still tile is white away from its grid line; a moving one is coloured.
    const uint8_t *still = pic.at(4, 4);
    EXPECT_EQ(still[0] + still[1] + still[2], 3 * 255);
    // Both coordinates lie between 16 and 31, which is tile (1,1), where dy is 0 and dx is -2.
    const uint8_t *moving = pic.at(16 + 4, 16 + 12);
    EXPECT_LT(std::min({moving[0], moving[1], moving[2]}), 200);
}

}  // namespace
