#include "mining/engine_types.h"
