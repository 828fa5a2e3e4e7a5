#include "OsServicesClient.h"
