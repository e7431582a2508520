/*
 * Exercises the log, property, clock and numeric helpers through their results alone. The log
 * level, the log capture, the property overrides and the environment are process-wide, so the
 * tests set the state they need first; the log tests leave stderr silent, and the property test
 * removes its overrides and its variable. The stderr and property tests are built only for the
 * host implementation, the others for both.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/android.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/numeric.h"
#include "platform/properties.h"

// The host implementation's own paths; the Android ones are tested in tests/android.
#if !MFNR_ANDROID_PLATFORM
TEST(Log, StderrLinesAreLogcatStyleAndFiltered) {
    log_set_stderr_level(MFNR_LOG_INFO);
    testing::internal::CaptureStderr();
    mfnr_log(MFNR_LOG_INFO, "zelt_mfnr5", "value %d\n", 7);
    mfnr_log(MFNR_LOG_DEBUG, "zelt_mfnr5", "hidden\n");
    mfnr_log(MFNR_LOG_ERROR, "zelt_xml", "no line feed");
    mfnr_log(MFNR_LOG_INFO, "zelt_mfnr5", "two\n\n");
    mfnr_log(MFNR_LOG_WARN, "zelt_mfnr5", "odd %s\n", "value");
    // Raising the level halfway shows that the filter is applied at each call: an info line that
    // passed before is now dropped.
    log_set_stderr_level(MFNR_LOG_WARN);
    mfnr_log(MFNR_LOG_INFO, "zelt_mfnr5", "hidden at warn\n");
    mfnr_log(MFNR_LOG_WARN, "zelt_mfnr5", "shown at warn\n");
    const std::string out = testing::internal::GetCapturedStderr();
    log_set_stderr_level(MFNR_LOG_SILENT);
    // Each line is a priority letter, the tag and the message. A line feed is added only when the
    // message has none at its end, so "no line feed" gains one and "two\n\n" keeps its two.
    EXPECT_EQ(out, "I/zelt_mfnr5: value 7\nE/zelt_xml: no line feed\nI/zelt_mfnr5: two\n\nW/zelt_mfnr5: odd value\n"
                   "W/zelt_mfnr5: shown at warn\n");
}
#endif

TEST(Log, CaptureKeepsExactMessagesWhateverTheFilter) {
    log_set_stderr_level(MFNR_LOG_SILENT);
    log_capture_start();
    mfnr_log(MFNR_LOG_DEBUG, "zelt_xml", "a %s\n", "b");
    // Long enough to show that the capture stores a formatted message whole instead of cutting it
    // to a short fixed buffer.
    const std::string long_text(3000, 'x');
    mfnr_log(MFNR_LOG_ERROR, "zelt_mfnr5", "%s", long_text.c_str());
    auto lines = log_capture_stop();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].priority, MFNR_LOG_DEBUG);
    EXPECT_EQ(lines[0].tag, "zelt_xml");
    EXPECT_EQ(lines[0].message, "a b\n");
    EXPECT_EQ(lines[1].message, long_text);
    EXPECT_TRUE(log_captured(lines, "a b\n"));
    // The default match compares the whole message, line feed included; passing true also accepts
    // a text that is only a part of it.
    EXPECT_FALSE(log_captured(lines, "a b"));
    EXPECT_TRUE(log_captured(lines, "a b", true));
    // Logged while no capture is running, so the second stop must return nothing, neither this
    // line nor the earlier ones.
    mfnr_log(MFNR_LOG_INFO, "zelt_mfnr5", "after\n");
    EXPECT_TRUE(log_capture_stop().empty());
}

#if !MFNR_ANDROID_PLATFORM
TEST(Properties, EnvironmentNamesOverridesAndBounds) {
    char value[PROPERTY_VALUE_MAX_BYTES];
    property_clear_overrides();
    // The variable looked up is the property name in upper case with its dots turned into
    // underscores. With neither variable nor override, the length is 0 and the buffer still gets
    // an empty string.
    unsetenv("PERSIST_VENDOR_CAM_MFNR_SAVE_CAPIMAGE");
    EXPECT_EQ(property_get("persist.vendor.cam.mfnr.save.capimage", value), 0);
    EXPECT_STREQ(value, "");

    setenv("PERSIST_VENDOR_CAM_MFNR_SAVE_CAPIMAGE", "yes", 1);
    EXPECT_EQ(property_get("persist.vendor.cam.mfnr.save.capimage", value), 3);
    EXPECT_STREQ(value, "yes");

    property_set_override("persist.vendor.cam.mfnr.save.capimage", "no");
    property_get("persist.vendor.cam.mfnr.save.capimage", value);
    EXPECT_STREQ(value, "no");
    // A null value removes the override, which uncovers the environment value that it had hidden.
    property_set_override("persist.vendor.cam.mfnr.save.capimage", nullptr);
    property_get("persist.vendor.cam.mfnr.save.capimage", value);
    EXPECT_STREQ(value, "yes");
    unsetenv("PERSIST_VENDOR_CAM_MFNR_SAVE_CAPIMAGE");

    // A value longer than the buffer is cut to 255 characters and terminated.
    const std::string huge(5000, 'p');
    property_set_override("persist.vendor.cam.mfnr.save.capimage.path", huge.c_str());
    // The returned length is that of the stored text, not the 5000 characters of the source.
    EXPECT_EQ(property_get("persist.vendor.cam.mfnr.save.capimage.path", value), 255);
    EXPECT_EQ(std::string(value), huge.substr(0, 255));
    property_clear_overrides();
}
#endif

TEST(Clock, SessionIdIsWholeMillisecondsSaturated) {
    // The fraction is dropped, not rounded: 1234.999 gives 1234. Values above INT32_MAX stay at
    // 2147483647 and negative ones become 0.
    EXPECT_EQ(session_id_from_ms(1234.999), 1234);
    EXPECT_EQ(session_id_from_ms(2147483646.5), 2147483646);
    EXPECT_EQ(session_id_from_ms(2147483647.0), 2147483647);
    EXPECT_EQ(session_id_from_ms(3.0e9), 2147483647);  // about 34.7 days of uptime
    EXPECT_EQ(session_id_from_ms(-5.0), 0);
    const double a = clock_ms();
    const double b = clock_ms();
    // Two readings in a row may be equal, so only going backwards is an error.
    EXPECT_LE(a, b);
    EXPECT_GT(a, 0.0);
}

TEST(Numeric, ConversionsSaturateAndMapNanToZero) {
    // A plain cast of NaN or of an out-of-range value to int is undefined in C++, so these results
    // must come from explicit checks. Values in range are cut toward zero, -2.7 to -2.
    EXPECT_EQ(sat_f2i32(std::nanf("")), 0);
    EXPECT_EQ(sat_f2i32(3.0e9f), INT32_MAX);
    EXPECT_EQ(sat_f2i32(-3.0e9f), INT32_MIN);
    EXPECT_EQ(sat_f2i32(-2.7f), -2);
    EXPECT_EQ(sat_d2i32(1e300), INT32_MAX);
    EXPECT_EQ(sat_d2i32(std::nan("")), 0);
    EXPECT_EQ(clamp_u8(-4), 0);
    EXPECT_EQ(clamp_u8(300), 255);
}
