/*
 * Drives KVX_File against real files, one new temporary directory for each test, and compares the
 * bytes on disk and the reported errno values with what is expected. The usual path is to put
 * bytes in place with Store or the class itself, open with a mode, read or write, and look at the
 * result with Contents. Writes are buffered, so the bytes are looked at after Close or after the
 * object's destructor has run. Calls that can fail give 1 for success and 0 for failure, with the
 * reason in the error argument where one is passed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "libplinth/KVX_File.h"
#include "libplinth/KVX_FileInfo.h"

namespace {

class FileTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes over the six X's in place, so it needs this writable copy of the path. If it
    // fails, the ASSERT leaves m_dir empty and gtest skips the test body.
    std::string pattern = (std::filesystem::temp_directory_path() / "qvfileXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::string PathOf(const char* name) const { return m_dir + "/" + name; }
  // Reads in binary, so "\r\n" comes back as the two bytes on disk. A file that can't be opened
  // gives "", the same as an empty one.
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  static void Store(const std::string& path, const std::string& bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes are written out
    // before a test opens the file. Content already there is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
  }

  std::string m_dir;
};

TEST_F(FileTest, WrittenLinesEndInCrLfAfterTheByteOrderMark) {
  std::string path = PathOf("out.txt");
  KVX_File file;
  uint32_t error = 0;
  ASSERT_EQ(file.Open(path.c_str(), 1556, &error), 1) << error;
  EXPECT_EQ(file.GetMode(), 1556u);
  ASSERT_EQ(file.AddHeaderUtf8(&error), 1);
  ASSERT_EQ(file.WriteString("alpha"), 1);
  ASSERT_EQ(file.WriteString(""), 1);
  ASSERT_EQ(file.WriteStringEx("%s=%" PRIu32, "count", 42u), 1);
  ASSERT_EQ(file.Close(&error), 1);
  // The literal is split after \xBF because a hex escape takes in every hex digit that follows,
  // and the "a" of "alpha" is one. The empty string in the middle still writes its line end.
  EXPECT_EQ(Contents(path), "\xEF\xBB\xBF" "alpha\r\n\r\ncount=42\r\n");
}

TEST_F(FileTest, CreateTruncateModeReplacesOldContent) {
  std::string path = PathOf("report.txt");
  // Longer than the five bytes of "new\r\n", so a tail of the old content would show if the open
  // did not truncate.
  Store(path, "an older and much longer content\n");
  {
    KVX_File file;
    uint32_t error = 0;
    ASSERT_EQ(file.Open(path.c_str(), 1556, &error), 1);
    file.WriteString("new");
  }  // the destructor writes out the buffer
  EXPECT_EQ(Contents(path), "new\r\n");

  KVX_File append;
  uint32_t error = 0;
  // Without KVX_FILE_TRUNCATE the first line must stay, with the new one after it.
  ASSERT_EQ(append.Open(path.c_str(), KVX_FILE_APPEND | KVX_FILE_CREATE, &error), 1);
  append.WriteString("more");
  append.Close();
  EXPECT_EQ(Contents(path), "new\r\nmore\r\n");
}

// What this class makes are logs holding the paths a scan met: the owner's
// alone, whatever the process's umask.
TEST_F(FileTest, CreatedFilesAreTheOwnersAlone) {
  // With no umask, the file's mode is just what Open asked for; a usual umask could hide bits that
  // were asked for by mistake. The umask belongs to the whole process, so the old one is put back
  // at the end.
  const mode_t old = umask(0);
  struct Case {
    const char* name;
    uint32_t mode;
  };
  for (const Case& c : {Case{"new.txt", KVX_FILE_WRITE | KVX_FILE_CREATE}, Case{"continued.txt", 18},
                        Case{"replaced.txt", 1556}, Case{"appended.txt", KVX_FILE_APPEND | KVX_FILE_CREATE}}) {
    KVX_File file;
    uint32_t error = 0;
    EXPECT_EQ(file.Open(PathOf(c.name).c_str(), c.mode, &error), 1) << c.name;
    file.WriteString("line");
    EXPECT_EQ(file.Close(&error), 1);
    struct stat info;
    ASSERT_EQ(stat(PathOf(c.name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << c.name;
  }
  umask(old);
}

TEST_F(FileTest, OpenFailuresGiveTheirErrno) {
  Store(PathOf("plain"), "x");
  struct Case {
    std::string path;
    uint32_t mode;
    uint32_t error;
  };
  // The first four errors come from the path: a missing parent, a missing file without
  // KVX_FILE_CREATE, a folder opened for writing, and a plain file used as a folder. The last four
  // name a file that exists, so the mode alone is the reason.
  const Case cases[] = {
      {PathOf("missing/out.txt"), 1556, ENOENT},
      {PathOf("missing.txt"), KVX_FILE_READ, ENOENT},
      {m_dir, 1556, EISDIR},
      {PathOf("plain/x"), 1556, ENOTDIR},
      {PathOf("plain"), 0, EINVAL},                                  // neither read nor write
      {PathOf("plain"), 0x2, EINVAL},                                // unknown bit
      {PathOf("plain"), KVX_FILE_WRITE | 0x1000, EINVAL},            // unknown bit beside known ones
      {PathOf("plain"), KVX_FILE_READ | KVX_FILE_TRUNCATE, EINVAL},  // truncating without writing
  };
  for (const Case& c : cases) {
    KVX_File file;
    uint32_t error = 0;
    EXPECT_EQ(file.Open(c.path.c_str(), c.mode, &error), 0) << c.path << " mode " << c.mode;
    EXPECT_EQ(error, c.error) << c.path << " mode " << c.mode;
  }
  // A refused mode must leave the file as it was, above all the one that asks to truncate.
  EXPECT_EQ(Contents(PathOf("plain")), "x");
}

TEST_F(FileTest, ReadStringSplitsLinesAndStripsTheirEnds) {
  std::string longLine(70000, 'L');  // longer than the read-ahead
  std::string path = PathOf("in.txt");
  // The bare "\r\n" and "\n" after "two" each make an empty line, and "last" has no line end but
  // must still be given.
  Store(path, "one\r\ntwo\n\r\n\n" + longLine + "\r\nlast");
  KVX_File file;
  uint32_t error = 0;
  ASSERT_EQ(file.Open(path.c_str(), KVX_FILE_READ | KVX_FILE_SEQUENTIAL, &error), 1);
  std::vector<char> line(80000);
  std::vector<std::string> lines;
  while (file.ReadString(line.data(), static_cast<uint32_t>(line.size()), &error)) lines.push_back(line.data());
  // ReadString gives 0 both at the end and on a failure; an error still at 0 tells that this was
  // the end.
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "", longLine, "last"}));
  EXPECT_EQ(file.IsEof(), 1);
}

TEST_F(FileTest, ReadStringCutsLongLinesOnCharacterBoundaries) {
  const std::string euro = "\xE2\x82\xAC";
  struct Case {
    std::string content;
    uint32_t size;
    std::vector<std::string> pieces;
  };
  // One byte of the buffer goes to the terminator. With size 4 there is room for three bytes, "ab"
  // and the first byte of the euro sign, so the piece is cut back to "ab" and the whole sign opens
  // the next one. The line end after a last piece adds no empty piece, even where that piece
  // filled the buffer, as in the case with size 2.
  const Case cases[] = {
      {"ab" + euro + "cd\n", 4, {"ab", euro, "cd"}},
      // the character straddles the end of the first read-ahead
      {std::string(65535, 'a') + euro + "\n", 65537, {std::string(65535, 'a'), euro}},
      // a buffer too small for one character still moves on
      {euro + "\n", 2, {"\xE2", "\x82", "\xAC"}},
  };
  for (const Case& c : cases) {
    std::string path = PathOf("cut.txt");
    Store(path, c.content);
    KVX_File file;
    uint32_t error = 0;
    ASSERT_EQ(file.Open(path.c_str(), KVX_FILE_READ, &error), 1);
    std::vector<char> line(c.size);
    std::vector<std::string> pieces;
    while (file.ReadString(line.data(), c.size, &error)) pieces.push_back(line.data());
    EXPECT_EQ(pieces, c.pieces) << "buffer " << c.size;
  }
}

TEST_F(FileTest, PositionsStayExactAcrossBufferedReadsAndWrites) {
  std::string path = PathOf("rw.bin");
  KVX_File file;
  uint32_t error = 0, done = 0;
  ASSERT_EQ(file.Open(path.c_str(), KVX_FILE_READ | KVX_FILE_WRITE | KVX_FILE_CREATE, &error), 1);
  ASSERT_EQ(file.Write("0123456789", 10, &done, &error), 1);
  EXPECT_EQ(file.GetPos(), 10u);
  uint64_t size = 0;
  // The size must count the ten bytes just written, whether or not they have left the buffer.
  ASSERT_EQ(file.GetFileSize(&size, &error), 1);
  EXPECT_EQ(size, 10u);

  ASSERT_EQ(file.SetPos(2, &error), 1);
  char got[4] = {};
  ASSERT_EQ(file.Read(got, 3, &done, &error), 1);
  EXPECT_EQ(std::string(got, done), "234");
  EXPECT_EQ(file.GetPos(), 5u);
  EXPECT_EQ(file.IsEof(), 0);
  // The read stopped at 5, though more may have been read ahead. The write must go to 5 and 6,
  // which leaves "789" for the next read.
  ASSERT_EQ(file.Write("XY", 2, &done, &error), 1);  // lands right after what was read
  EXPECT_EQ(file.GetPos(), 7u);
  ASSERT_EQ(file.Read(got, 4, &done, &error), 1);
  EXPECT_EQ(std::string(got, done), "789");  // short read at the end
  EXPECT_EQ(file.IsEof(), 1);

  ASSERT_EQ(file.SetFileSize(4, &error), 1);
  // A position of 2^32 has 1 in its high half. Moving past the end does not lengthen the file: it
  // still holds four bytes after the close.
  ASSERT_EQ(file.SetPos(0x100000000ull, &error), 1);
  EXPECT_EQ(file.GetPosHigh(), 1u);
  ASSERT_EQ(file.Close(&error), 1);
  EXPECT_EQ(Contents(path), "0123");

  KVX_File unopened;
  EXPECT_EQ(unopened.GetPos(), 0xFFFFFFFFu);
  EXPECT_EQ(unopened.GetPosHigh(), 0xFFFFFFFFu);
  EXPECT_EQ(unopened.Write("x", 1, &done, &error), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(EBADF));
}

TEST_F(FileTest, ReadingAWriteOnlyFileIsRefused) {
  KVX_File file;
  uint32_t error = 0, done = 0;
  ASSERT_EQ(file.Open(PathOf("w").c_str(), 1556, &error), 1);
  char byte;
  EXPECT_EQ(file.Read(&byte, 1, &done, &error), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(EBADF));
}

TEST_F(FileTest, LostBufferedWriteFailsTheClose) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  KVX_File file;
  uint32_t error = 0;
  ASSERT_EQ(file.Open("/dev/full", KVX_FILE_WRITE, &error), 1);
  // The write succeeds because the line just goes into the buffer. /dev/full refuses data with
  // ENOSPC once Flush hands it on; from then on writes fail too, and Close still reports that
  // first error.
  EXPECT_EQ(file.WriteString("buffered"), 1);
  EXPECT_EQ(file.Flush(), 0);
  EXPECT_EQ(file.WriteString("later"), 0);
  EXPECT_EQ(file.Close(&error), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(ENOSPC));
}

TEST_F(FileTest, PropertiesGiveAttributesLinksAndSize) {
  std::string path = PathOf(".hidden");
  Store(path, "12345");
  KVX_File file;
  uint32_t error = 0;
  ASSERT_EQ(file.Open(path.c_str(), KVX_FILE_READ, &error), 1);
  // The link and the mode change come after Open, so the properties must be those at the time of
  // the call. The leading dot makes the file hidden, and 0444 makes it read-only.
  ASSERT_EQ(link(path.c_str(), PathOf("second").c_str()), 0);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  uint32_t attributes = 0, links = 0;
  uint64_t size = 0;
  ASSERT_EQ(file.GetProperties(&attributes, &links, &size), 1);
  EXPECT_EQ(attributes, KVX_ATTR_ARCHIVE | KVX_ATTR_HIDDEN | KVX_ATTR_READONLY);
  EXPECT_EQ(links, 2u);
  EXPECT_EQ(file.GetHardLinks(), 2u);
  EXPECT_EQ(size, 5u);
}

}  // namespace
