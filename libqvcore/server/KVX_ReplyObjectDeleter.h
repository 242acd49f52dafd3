#pragma once
// Objects an agent makes for a reply: freed unless handed out (release()).
#include <memory>
#include <new>

#include "libplinth/KVX_ConfigObj.h"

struct KVX_ReplyObjectDeleter {
  void operator()(KVX_ConfigObj* object) const { object->Destroy(); }
};

typedef std::unique_ptr<KVX_ConfigObj, KVX_ReplyObjectDeleter> KVX_ReplyObject;

// Null when memory runs out.
inline KVX_ReplyObject KVX_NewReplyObject(const char* name) {
  return KVX_ReplyObject(new (std::nothrow) KVX_ConfigObj(name));
}
