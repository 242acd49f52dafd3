#include "libqvcore/model/report/KVX_SearchFilePool.h"
