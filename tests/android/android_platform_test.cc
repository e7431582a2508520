// The platform layer's Android paths, built against Debian's liblog: every log
// call reaches __android_log_vprint with its priority, tag and message, and
// properties come from __system_property_get (a double of bionic's here).
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "debug/dump_name.h"
#include "platform/android.h"
#include "platform/log.h"
#include "platform/properties.h"
#include "tests/android/system_property_double.h"

static_assert(MFNR_ANDROID_PLATFORM, "this test is built only with the Android interfaces");

namespace {

// liblog on a Linux host writes "<tag> <P> <MM-DD hh:mm:ss> <pid> <tid> <message>" to stderr.
bool liblog_line(const std::string &out, const std::string &tag, char priority, const std::string &message) {
    const std::regex line("(^|\n)" + tag + " " + priority + R"( \d\d-\d\d \d\d:\d\d:\d\d +\d+ +\d+ )" + message +
                          "\n");
    return std::regex_search(out, line);
}

TEST(AndroidLog, EveryCallReachesLiblogWithItsPriorityAndTag) {
    struct log_case {
        int priority;
        const char *tag;
        const char *message;  // as formatted
        char letter;          // liblog's letter; 0: below liblog's default level (info), not written
    };
    const log_case cases[] = {
        {MFNR_LOG_INFO, MFNR_TAG, "value 7", 'I'},
        {MFNR_LOG_ERROR, MFNR_XML_TAG, "no line feed", 'E'},
        {MFNR_LOG_DEBUG, MFNR_TAG, "below the default level", 0},
    };
    // The host's stderr filter does not apply: liblog decides.
    log_set_stderr_level(MFNR_LOG_SILENT);
    log_capture_start();
    testing::internal::CaptureStderr();
    for (const log_case &c : cases) mfnr_log(c.priority, c.tag, "%s", c.message);
    const std::string out = testing::internal::GetCapturedStderr();
    const auto captured = log_capture_stop();
    ASSERT_EQ(captured.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        const log_case &c = cases[i];
        EXPECT_EQ(captured[i].priority, c.priority);
        EXPECT_EQ(captured[i].tag, c.tag);
        EXPECT_EQ(captured[i].message, c.message);
        if (c.letter) EXPECT_TRUE(liblog_line(out, c.tag, c.letter, c.message)) << c.message << "\n" << out;
        else EXPECT_EQ(out.find(c.message), std::string::npos) << out;
    }
    // printf-style formatting happens in liblog from our va_list.
    testing::internal::CaptureStderr();
    mfnr_log(MFNR_LOG_INFO, MFNR_TAG, "input gain = %d, %f", 256, 2.0);
    EXPECT_TRUE(liblog_line(testing::internal::GetCapturedStderr(), MFNR_TAG, 'I', "input gain = 256, 2.000000"));
}

TEST(AndroidProperties, ValuesComeFromSystemPropertyGet) {
    const char *kSwitch = "persist.vendor.cam.mfnr.save.capimage";
    const char *kPath = "persist.vendor.cam.mfnr.save.capimage.path";
    char value[PROPERTY_VALUE_MAX_BYTES];
    system_property_double_clear();
    property_clear_overrides();
    // The environment is the host's source, not the device's.
    setenv("PERSIST_VENDOR_CAM_MFNR_SAVE_CAPIMAGE", "yes", 1);
    EXPECT_EQ(property_get(kSwitch, value), 0);
    EXPECT_STREQ(value, "");
    EXPECT_FALSE(dump_enabled());
    unsetenv("PERSIST_VENDOR_CAM_MFNR_SAVE_CAPIMAGE");

    struct property_case {
        const char *name;
        std::string device_value;
        bool dumps_on;
    };
    const property_case cases[] = {
        {kSwitch, "yes", true},
        {kSwitch, "Yes", false},
        {kSwitch, "yes ", false},
        {kPath, "/data/vendor/camera/", false},
        {kPath, std::string(91, 'p'), false},  // the longest value bionic holds
    };
    for (const property_case &c : cases) {
        system_property_double_clear();
        ASSERT_TRUE(system_property_double_set(c.name, c.device_value.c_str()));
        EXPECT_EQ(property_get(c.name, value), int(c.device_value.size())) << c.device_value;
        EXPECT_EQ(std::string(value), c.device_value);
        EXPECT_EQ(dump_enabled(), c.dumps_on) << c.device_value;
    }
    // An in-process override still wins over the device's value.
    system_property_double_set(kSwitch, "yes");
    property_set_override(kSwitch, "no");
    property_get(kSwitch, value);
    EXPECT_STREQ(value, "no");
    EXPECT_FALSE(dump_enabled());
    property_clear_overrides();
    system_property_double_clear();
}

}  // namespace
