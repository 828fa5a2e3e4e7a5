// Strings and container templates of the device layer.
#pragma once

#include "CMAllocator.h"
#include "CMArray.h"
#include "CMFixArray.h"
#include "CMList.h"
#include "CMMap.h"
#include "CMPlex.h"
#include "CMString.h"
