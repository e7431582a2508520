// The in-use flag of a session: the first exported call to take it runs, a
// call that overlaps it returns MFNR_ERR_BUSY without touching the session.
// One atomic exchange per call; other sessions have their own flag.
#pragma once

#include "api/handle.h"

// True when the caller now holds the session.
inline bool session_enter(mfnr_handle *h) { return __atomic_exchange_n(&h->in_use, 1u, __ATOMIC_ACQUIRE) == 0; }

inline void session_leave(mfnr_handle *h) { __atomic_store_n(&h->in_use, 0u, __ATOMIC_RELEASE); }
