#pragma once
#include "libplinth/KVX_Types.h"

// Root of the system's classes. Objects handed between modules are freed
// through Destroy so the owning module's deleter runs.
class KVX_Object {
 public:
  KVX_Object() = default;
  virtual ~KVX_Object() = default;
  virtual void Destroy() { delete this; }
};
