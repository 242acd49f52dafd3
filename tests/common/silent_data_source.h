#pragma once
// A PostgreSQL data source pointed at a loopback port (a silent peer's),
// added to an odbc.ini for the life of the object: the file gets its own
// bytes back at the end, so a cluster's shared file keeps its sources.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

class SilentDataSource {
 public:
  static constexpr const char* kDriver = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so";

  // database and user: those the host behind the port knows, where it
  // answers the login.
  SilentDataSource(std::string iniFile, std::string name, uint16_t port, const std::string& database = "quorvella",
                   const std::string& user = "quorvella")
      : m_file(std::move(iniFile)), m_name(std::move(name)) {
    if (m_file.empty()) return;
    {
      std::ifstream in(m_file, std::ios::binary);
      m_bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream ini(m_file, std::ios::app);
    ini << "\n[" << m_name << "]\nDriver=" << kDriver << "\nServername=127.0.0.1\nPort=" << port
        << "\nDatabase=" << database << "\nUsername=" << user << "\nSSLMode=disable\n";
    m_added = ini.good();
  }
  ~SilentDataSource() {
    if (m_added) std::ofstream(m_file, std::ios::binary | std::ios::trunc) << m_bytes;
  }
  SilentDataSource(const SilentDataSource&) = delete;
  SilentDataSource& operator=(const SilentDataSource&) = delete;

  bool Added() const { return m_added; }
  const std::string& Name() const { return m_name; }

 private:
  std::string m_file, m_name, m_bytes;
  bool m_added = false;
};
