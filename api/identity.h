// Identity of the library as reported to hosts.
#pragma once

#define MFNR_NAME "VEV_AVOZ_AD_ARUZ"
#define MFNR_VERSION "5.2.0.6.2507737"
#define MFNR_BUILD_DATE "Dec 20 2023"
#define MFNR_BUILD_TIME "20:54:18"
#define MFNR_BANNER MFNR_NAME "_LIBVER[" MFNR_VERSION "][" MFNR_BUILD_DATE "][" MFNR_BUILD_TIME "]"
