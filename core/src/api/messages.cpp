#include "api/messages.h"
