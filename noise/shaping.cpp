#include "noise/shaping.h"
