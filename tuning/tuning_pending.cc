// Placeholder until the tuning reader lands.
#include "tuning/tuning_param.h"

int tuning_read(const char *, float, tuning_param *) { return 1; }
