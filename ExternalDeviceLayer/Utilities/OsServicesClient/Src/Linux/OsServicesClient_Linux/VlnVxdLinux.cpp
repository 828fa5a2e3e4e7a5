#include "VlnVxd.h"
