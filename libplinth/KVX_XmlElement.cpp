#include "libplinth/KVX_XmlElement.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <pugixml.hpp>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_SafePath.h"
#include "libplinth/KVX_Types.h"

namespace {

int Fail(uint32_t* error, uint32_t code) {
  if (error != nullptr) *error = code;
  return 0;
}

// Builds element from node; depth counts the root as 1. *tooDeep is set
// when the elements nest past KVX_XML_MAX_DEPTH.
int Convert(const pugi::xml_node& node, KVX_XmlElement* element, uint32_t depth, bool* tooDeep) {
  if (depth > KVX_XML_MAX_DEPTH) {
    *tooDeep = true;
    return 0;
  }
  if (!element->SetName(node.name())) return 0;
  std::string value;
  int hasText = 0;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    switch (child.type()) {
      case pugi::node_pcdata:
      case pugi::node_cdata:
        value += child.value();
        hasText = 1;
        break;
      case pugi::node_element: {
        std::unique_ptr<KVX_XmlElement> sub(new (std::nothrow) KVX_XmlElement());
        if (!sub || !Convert(child, sub.get(), depth + 1, tooDeep)) return 0;
        if (!element->AddChild(sub.release())) return 0;
        break;
      }
      default:
        break;
    }
  }
  if (hasText && !element->SetValue(value.c_str())) return 0;
  for (pugi::xml_attribute attribute = node.first_attribute(); attribute;
       attribute = attribute.next_attribute()) {
    if (!element->GetProperties()->AddField(attribute.name(), attribute.value(), 0)) return 0;
  }
  return 1;
}

}  // namespace

KVX_XmlElement::KVX_XmlElement() : m_properties("Properties") {}

KVX_XmlElement::~KVX_XmlElement() {
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_XmlElement* child = item->GetPayload();
    if (child != nullptr) child->Destroy();
  }
  Clear();
  delete[] m_name;
  delete[] m_value;
}

int KVX_XmlElement::CopyText(const char* text, char** target) {
  delete[] *target;
  *target = nullptr;
  if (text == nullptr || text[0] == 0) return 1;
  size_t length = strlen(text) + 1;
  char* copy = new (std::nothrow) char[length];
  if (copy == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot alloc %ld bytes of memory", static_cast<long>(length));
    return 0;
  }
  memcpy(copy, text, length);
  *target = copy;
  return 1;
}

int KVX_XmlElement::SetName(const char* text) { return CopyText(text, &m_name); }

int KVX_XmlElement::SetValue(const char* text) { return CopyText(text, &m_value); }

int KVX_XmlElement::GetProperty(const char* name, char* buffer, size_t size) const {
  if (name == nullptr) return 0;
  return m_properties.GetField(name, buffer, size);
}

int KVX_XmlElement::AddChild(KVX_XmlElement* child) {
  if (child == nullptr) return 0;
  const char* name = child->m_name;
  if (!AddItemToTail(child, name)) {
    child->Destroy();
    return 0;
  }
  return 1;
}

int KVX_XmlElement::GetChild(const char* name, KVX_XmlElement** out) const {
  if (name == nullptr) return 0;
  return GetItem(name, out);
}

int KVX_XmlElement::ParseText(const char* text, size_t length, KVX_XmlElement** out, uint32_t* error) {
  if (out == nullptr || text == nullptr) return Fail(error, KVX_ERR_BAD_CONTENT);
  if (length > KVX_XML_MAX_FILE_SIZE) return Fail(error, EFBIG);
  pugi::xml_document document;
  // Declarations are parsed only so that they can be refused.
  pugi::xml_parse_result result =
      document.load_buffer(text, length, pugi::parse_default | pugi::parse_doctype);
  if (!result) return Fail(error, KVX_ERR_BAD_CONTENT);
  pugi::xml_node root;
  for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
    if (node.type() == pugi::node_doctype) return Fail(error, KVX_ERR_BAD_CONTENT);
    if (node.type() == pugi::node_element) root = node;
  }
  if (!root) return Fail(error, KVX_ERR_BAD_CONTENT);
  std::unique_ptr<KVX_XmlElement> element(new (std::nothrow) KVX_XmlElement());
  bool tooDeep = false;
  // Nested past the bound: ELOOP, so a reader can say so in words.
  if (!element || !Convert(root, element.get(), 1, &tooDeep)) return Fail(error, tooDeep ? ELOOP : KVX_ERR_BAD_CONTENT);
  *out = element.release();
  return 1;
}

namespace {

// The file at path opened to read, judged before anything opens it: a
// FIFO's open would wait for a writer and a device's open may start what its
// driver does, even without waiting, so the name is held by an O_PATH
// descriptor (which opens nothing) and only a regular file is opened, through
// that descriptor. A link is followed where it and its folder belong to root
// or to this user, or where a user's link in his own folder leads to a file
// of his own; another's gives KVX_ERR_UNSAFE_LINK. -1 with *code otherwise.
int OpenRegular(const char* path, struct stat* info, uint32_t* code) {
  const char* slash = strrchr(path, '/');
  const std::string folder = slash == nullptr ? "." : slash == path ? "/" : std::string(path, slash);
  const std::string name = slash == nullptr ? path : slash + 1;
  if (name.empty()) {
    *code = EISDIR;
    return -1;
  }
  const int dirFd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    *code = static_cast<uint32_t>(errno);
    return -1;
  }
  int held = openat(dirFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  int failure = held < 0 ? errno : 0;
  struct stat link;
  if (held >= 0 && fstat(held, &link) == 0 && S_ISLNK(link.st_mode)) {
    struct stat dir;
    const int known = fstat(dirFd, &dir) == 0;
    close(held);
    held = known ? openat(dirFd, name.c_str(), O_PATH | O_CLOEXEC) : -1;
    failure = held < 0 ? (known ? errno : EIO) : 0;
    const int trusted = known && KVX_SafePath::IsTrustedLink(link.st_uid);
    const int own = known && link.st_uid == dir.st_uid && held >= 0 && fstat(held, info) == 0 &&
                    info->st_uid == link.st_uid;
    // A link the kernel itself would not follow (fs.protected_symlinks) is
    // refused for what it is, not for the kernel's "permission denied".
    if (!trusted && !own && (held >= 0 || (known && link.st_uid != dir.st_uid))) {
      if (held >= 0) close(held);
      close(dirFd);
      *code = KVX_ERR_UNSAFE_LINK;
      return -1;
    }
  }
  close(dirFd);
  if (held < 0) {
    *code = static_cast<uint32_t>(failure);
    return -1;
  }
  if (fstat(held, info) != 0) {
    *code = static_cast<uint32_t>(errno);
    close(held);
    return -1;
  }
  if (!S_ISREG(info->st_mode)) {
    close(held);
    *code = S_ISDIR(info->st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  // The very file judged, now opened to read.
  const std::string self = "/proc/self/fd/" + std::to_string(held);
  const int fd = open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) *code = static_cast<uint32_t>(errno);
  close(held);
  return fd;
}

}  // namespace

int KVX_XmlElement::LoadFile(const char* path, KVX_XmlElement** out, uint32_t* error) {
  if (path == nullptr || out == nullptr) return Fail(error, EINVAL);
  struct stat info;
  uint32_t code = 0;
  int fd = OpenRegular(path, &info, &code);
  if (fd < 0) return Fail(error, code);
  const int loaded = LoadFd(fd, out, error);
  close(fd);
  return loaded;
}

int KVX_XmlElement::LoadFd(int fd, KVX_XmlElement** out, uint32_t* error) {
  struct stat info;
  if (out == nullptr) return Fail(error, EINVAL);
  if (fstat(fd, &info) != 0) return Fail(error, static_cast<uint32_t>(errno));
  if (!S_ISREG(info.st_mode)) return Fail(error, EINVAL);
  if (static_cast<uint64_t>(info.st_size) > KVX_XML_MAX_FILE_SIZE) return Fail(error, EFBIG);
  std::string text;
  char chunk[65536];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof(chunk));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(error, static_cast<uint32_t>(errno));
    }
    if (n == 0) break;
    text.append(chunk, static_cast<size_t>(n));
    // The file may grow while it is read.
    if (text.size() > KVX_XML_MAX_FILE_SIZE) return Fail(error, EFBIG);
  }
  return ParseText(text.data(), text.size(), out, error);
}
