#include "libqvmodel/report/KVX_SearchFilePool.h"
