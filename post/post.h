// Post-processing of the fused luma, in place in h->result_img.
#pragma once

struct mfnr_handle;

int post_process(mfnr_handle *h);
