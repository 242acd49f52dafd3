#include "libqvcore/model/KVX_SearchFilePool.h"
