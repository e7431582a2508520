// A call that overlaps another call on the same session returns
// MFNR_ERR_BUSY at once and changes nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "api/handle.h"
#include "api/session_guard.h"
#include "include/mfnr.h"
#include "tests/common/burst_session.h"
#include "tests/common/test_support.h"

using testsupport::feed_frame;
using testsupport::make_frame;
using testsupport::make_init_param;

// The session is stopped one frame short of its burst, then held by hand while each entry point is
// called. Afterwards the same burst must finish, which shows that the refusals changed no state.
TEST(InUseGuard, EveryEntryPointRefusesAHeldSessionAndTouchesNothing) {
    mfnr_init_param p = make_init_param(128, 96, 2);
    void *handle = nullptr;
    ASSERT_EQ(mfnr_init_5(&handle, &p), 0);
    auto *h = static_cast<mfnr_handle *>(handle);
    auto a = make_frame(128, 96, 1, 0, 0, 3.0f), b = make_frame(128, 96, 1, 1, 1, 3.0f);
    mfnr_frame_input in;
    std::memset(&in, 0, sizeof in);
    in.buffer = a.data();
    // With one of two frames accepted the index is 1, so the next accepted frame would run the
    // whole fusion.
    ASSERT_EQ(mfnr_function_5_new(handle, &in), 0);

    // As if another thread were inside a call on this session.
    ASSERT_TRUE(session_enter(h));
    mfnr_capability_info info;
    // A known fill makes a write into info by the refused query show up in the comparison.
    std::memset(&info, 0x5A, sizeof info);
    const mfnr_capability_info info_before = info;
    in.buffer = b.data();
    const auto b_before = b;
    struct entry {
        const char *name;
        int rc;
    };
    // mfnr_deinit_5 gets a copy of the handle variable, so the original stays usable for the rest
    // of the test whatever happens to the copy.
    void *handle_var = handle;
    // The calls run here, in the order of the rows, while the table is being filled; the loop
    // below only compares their codes.
    const entry entries[] = {
        {"mfnr_function_5_new", mfnr_function_5_new(handle, &in)},
        {"mfnr_capability", mfnr_capability(handle, &info)},
        {"mfnr_deinit_5", mfnr_deinit_5(&handle_var)},
    };
    for (const entry &e : entries) EXPECT_EQ(e.rc, MFNR_ERR_BUSY) << e.name;
    // Reading h after the close attempt relies on that attempt having been refused.
    EXPECT_EQ(h->frame_index, 1);
    EXPECT_EQ(handle_var, handle);
    EXPECT_EQ(std::memcmp(&info, &info_before, sizeof info), 0);
    EXPECT_EQ(b, b_before);
    // The hold has to end first, or the calls below would be refused as well.
    session_leave(h);

    // The session is usable again: the burst completes where it was.
    EXPECT_EQ(mfnr_function_5_new(handle, &in), 0);
    EXPECT_EQ(h->frame_index, 0);
    EXPECT_EQ(mfnr_capability(handle, &info), 0);
    EXPECT_EQ(mfnr_deinit_5(&handle), 0);
}

TEST(InUseGuard, AHeldSessionDoesNotAffectAnother) {
    mfnr_init_param p = make_init_param(128, 96, 2);
    void *held = nullptr, *other = nullptr;
    ASSERT_EQ(mfnr_init_5(&held, &p), 0);
    ASSERT_EQ(mfnr_init_5(&other, &p), 0);
    ASSERT_TRUE(session_enter(static_cast<mfnr_handle *>(held)));
    auto a = make_frame(128, 96, 1, 0, 0, 3.0f), b = make_frame(128, 96, 1, 1, 1, 3.0f);
    for (auto *f : {&a, &b}) EXPECT_EQ(feed_frame(other, f->data()), 0);
    mfnr_capability_info info;
    EXPECT_EQ(mfnr_capability(other, &info), 0);
    EXPECT_EQ(mfnr_deinit_5(&other), 0);
    // Leaving comes before closing, since a held session refuses mfnr_deinit_5 too.
    session_leave(static_cast<mfnr_handle *>(held));
    EXPECT_EQ(mfnr_deinit_5(&held), 0);
}
