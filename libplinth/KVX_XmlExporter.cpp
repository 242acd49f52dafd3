#include "libplinth/KVX_XmlExporter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "libplinth/KVX_XmlElement.h"

namespace {

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

int Fail(uint32_t* error, uint32_t code) {
  if (error != nullptr) *error = code;
  return 0;
}

int WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  return 1;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

KVX_XmlExporter::KVX_XmlExporter() : m_text(kDeclaration) {}

KVX_XmlExporter::~KVX_XmlExporter() = default;

int KVX_XmlExporter::AddString(uint32_t level, const char* text) {
  if (text == nullptr || level >= KVX_XML_MAX_DEPTH) return 0;
  m_text.append(static_cast<size_t>(level) * 2, ' ');
  m_text += text;
  m_text += '\n';
  return 1;
}

void KVX_XmlExporter::Clear() { m_text = kDeclaration; }

int KVX_XmlExporter::SaveFile(const char* path, uint32_t* error) const {
  if (path == nullptr || path[0] == 0) return Fail(error, EINVAL);
  std::string target(path);
  std::string temporary = target + ".XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) return Fail(error, errno);
  if (!WriteAll(fd, m_text.data(), m_text.size()) || fsync(fd) != 0) {
    int code = errno;
    close(fd);
    unlink(temporary.c_str());
    return Fail(error, code);
  }
  if (close(fd) != 0) {
    int code = errno;
    unlink(temporary.c_str());
    return Fail(error, code);
  }
  if (rename(temporary.c_str(), target.c_str()) != 0) {
    int code = errno;
    unlink(temporary.c_str());
    return Fail(error, code);
  }
  // The rename is durable only once the folder is flushed.
  int folder = open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  return 1;
}

std::string KVX_XmlExporter::Escape(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const char* p = text; *p != 0; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      default:
        if (c < 0x20) {
          char reference[8];
          snprintf(reference, sizeof(reference), "&#x%X;", c);
          out += reference;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}
