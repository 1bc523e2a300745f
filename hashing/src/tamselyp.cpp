#include "tamselyp.h"
