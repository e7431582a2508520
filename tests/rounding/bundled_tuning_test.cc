// The bundled tuning turns round_nearest_enable on at every level; the frozen
// digest tuning, which must keep giving the first fit's bytes, has no key.
#include <gtest/gtest.h>

#include <string>

#include "tests/rounding/rounding_fixture.h"
#include "tuning/tuning_param.h"

namespace {

TEST(BundledTuning, EveryLevelRoundsToNearest) {
    const std::vector<int> gains = rounding::bundled_level_gains();
    ASSERT_GE(gains.size(), 1u);
    for (int gain : gains) {
        tuning_param t;
        ASSERT_EQ(tuning_read(MFNR_DEFAULT_TUNING, float(gain) / 128.0f, &t), 0) << "gain " << gain;
        EXPECT_EQ(t.round_nearest_enable, 1) << "gain " << gain;
    }
}

TEST(BundledTuning, FrozenDigestTuningHasNoRoundingKey) {
    const std::string path = std::string(MFNR_TEST_DATA_DIR) + "/digest_tuning.xml";
    for (int gain : {128, 256, 512, 1024, 2048}) {
        tuning_param t;
        ASSERT_EQ(tuning_read(path.c_str(), float(gain) / 128.0f, &t), 0) << "gain " << gain;
        EXPECT_EQ(t.round_nearest_enable, 0) << "gain " << gain;
    }
    const std::vector<uint8_t> bytes = testsupport::read_file(path);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("round_nearest_enable"), std::string::npos);
}

}  // namespace
