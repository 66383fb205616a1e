/*
 * Pins down, byte by byte, how text files are read into lines, cut into fields and written back.
 * The reading tests wrap a file in memory with adopt_handle and go through end_of_file, read_line
 * or take_byte; splitting and number conversion need no file. The FileTest cases open by name in a
 * temporary folder and write with write_line, where close_file sends the rest of the buffer and
 * puts the finished file under its name. Open files charge their 512-byte buffer to a TextMemory,
 * so several tests also check its count. Refusals are compared by their message.
 */
#include "shared/text_files.hh"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "shared/names.hh"
#include "tests/support/temp_folder.hh"
#include "tests/unit/support.hh"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace keldra {
namespace {

using namespace std::string_literals;

// A file in memory holding `bytes`, positioned at its start.
int memory_file(std::string_view bytes) {
  // The file has no name in any folder. Callers wrap the descriptor in host::File; some keep the
  // number as well, to look at the read position.
  int handle = ::memfd_create("library", MFD_CLOEXEC);
  EXPECT_GE(handle, 0);
  // Writing leaves the position at the end, so without the seek after it a reader would find
  // nothing.
  EXPECT_EQ(::write(handle, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::lseek(handle, 0, SEEK_SET);
  return handle;
}

// Every line of `bytes`, read as a library is read: end-of-file test, then line reading.
std::vector<std::string> lines_of(std::string_view bytes) {
  // Declared before the file, and so destroyed after it: closing a file lowers the count kept
  // here. The lines leave as std::string and do not depend on it.
  TextMemory memory;
  OpenFile file = adopt_handle(memory, host::File(memory_file(bytes)), Direction::reading);
  std::vector<std::string> lines;
  while (!end_of_file(file)) lines.push_back(read_line(file).str());
  return lines;
}

// Makes line lists readable in failure output. Brackets mark where lines end, so a and an empty
// line give [a][], while a alone gives [a]. Bytes outside printable ASCII appear in unpadded hex:
// 0Ah becomes \xa. The loop takes unsigned chars, as a negative char would print as a long number.
std::string shown(const std::vector<std::string>& lines) {
  std::ostringstream out;
  for (const std::string& line : lines) {
    out << '[';
    for (unsigned char c : line) {
      if (c < 0x20 || c >= 0x7f) {
        out << "\\x" << std::hex << static_cast<int>(c) << std::dec;
      } else {
        out << c;
      }
    }
    out << ']';
  }
  return out.str();
}

struct LineCase {
  std::string bytes;
  std::vector<std::string> lines;
};

// CR ends a line and takes one following LF with it; 1Ah ends the data; 00h is dropped. A LF
// without a CR before it is text, and a CR directly after such a LF is text too, so a LF CR CR b
// gives two lines, the first keeping LF and CR. A 00h between LF and CR breaks that pair, and the
// CR ends the line again. A lone 00h after the last line still counts as data and yields an empty
// line.
TEST(text_files_test, line_reading_follows_the_byte_rules) {
  // With 511 characters the next byte is the last of the first buffer: CR and LF, LF and CR, or CR
  // and 1Ah are then split over two reads, and the rule for the pair must survive the refill. With
  // 510, CR LF just fits.
  const std::string x511(511, 'x');
  const std::string x510(510, 'x');
  // Literals are split after \x1a where a hex digit follows, since the escape would swallow it.
  // The s suffix keeps 00h bytes that a plain literal would end at.
  const LineCase cases[] = {
      {"", {}},
      {"\x1a", {}},
      {"\x1a"
       "a\r\n",
       {}},
      {"\r\n\r\n\r\n", {"", "", ""}},
      {"abc", {"abc"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\nb\r\n\x1a", {"a", "b"}},
      {"a\r\n\0"s, {"a", ""}},
      {"a\x1a"
       "b\r\nc",
       {"a"}},
      {"a\rb\rc", {"a", "b", "c"}},
      {"a\nb\nc\n", {"a\nb\nc\n"}},
      {"a\n\rb\r\n", {"a\n\rb"}},
      {"a\n\r\rb", {"a\n\r", "b"}},
      {"a\n\0\rb"s, {"a\n", "b"}},
      {"a\r\r\n", {"a", ""}},
      {"a\r\rb", {"a", "", "b"}},
      {"\0\0\r\nx"s, {"", "x"}},
      {"a\0b\0\r\n"s, {"ab"}},
      {"\r", {""}},
      {"\n", {"\n"}},
      {"a\r\x1a", {"a"}},
      {"a\r\n\n", {"a", "\n"}},
      {"\xff\x80;\x7f\t \r\n", {"\xff\x80;\x7f\t "}},
      // Across the end of the 512-byte buffer.
      {x511 + "\r\ny", {x511, "y"}},
      {x510 + "\r\n" + "y", {x510, "y"}},
      {x511 + "\n\ry\r", {x511 + "\n\ry"}},
      {x511 + "\x1a" + "tail", {x511}},
      {x511 + "\r\x1a", {x511}},
      {x511 + "\r" + "z", {x511, "z"}},
      {std::string(5000, 'l') + "\r\n" + "m", {std::string(5000, 'l'), "m"}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(shown({c.bytes}));
    EXPECT_EQ(shown(lines_of(c.bytes)), shown(c.lines));
  }
}

TEST(text_files_test, reading_past_the_end_is_input_past_end_of_file) {
  TextMemory memory;
  // The closing CR LF ends the only line and does not open an empty one, so the data is at its end
  // after one read.
  OpenFile file = adopt_handle(memory, host::File(memory_file("only\r\n")), Direction::reading);
  EXPECT_EQ(read_line(file), "only");
  EXPECT_TRUE(end_of_file(file));
  EXPECT_TRUE(end_of_file(file));  // the test uses nothing up
  EXPECT_EQ(failure_of([&] { read_line(file); }), "Input past end of file");
}

TEST(text_files_test, taking_and_putting_back_a_byte) {
  TextMemory memory;
  OpenFile file = adopt_handle(memory,
                               host::File(memory_file("ab\x1a"
                                                      "c")),
                               Direction::reading);
  EXPECT_EQ(take_byte(file), 'a');
  // The byte itself is not passed: the one taken last becomes the next again.
  put_back(file);
  EXPECT_EQ(take_byte(file), 'a');
  EXPECT_EQ(take_byte(file), 'b');
  // The 1Ah is not used up: asking again gives the end again, and the c behind it is never
  // delivered.
  EXPECT_EQ(take_byte(file), end_of_data);
  EXPECT_EQ(take_byte(file), end_of_data);
}

TEST(text_files_test, the_library_is_read_in_requests_of_512_bytes) {
  TextMemory memory;
  std::string bytes = "first\r\n" + std::string(2000, 'x');
  int handle = memory_file(bytes);
  OpenFile file = adopt_handle(memory, host::File(handle), Direction::reading);
  // The end-of-file test has to look at a byte and so makes the first request. Of 2007 bytes 512
  // are then read, and the first line comes out of the buffer without another request.
  EXPECT_FALSE(end_of_file(file));
  EXPECT_EQ(::lseek(handle, 0, SEEK_CUR), 512);
  EXPECT_EQ(read_line(file), "first");
  EXPECT_EQ(::lseek(handle, 0, SEEK_CUR), 512);
  // The long line has no CR, so it runs through the remaining blocks to the end of the file.
  read_line(file);
  EXPECT_EQ(::lseek(handle, 0, SEEK_CUR), static_cast<off_t>(bytes.size()));
}

TEST(text_files_test, nothing_after_a_ctrl_z_is_read) {
  TextMemory memory;
  std::string bytes = "a\x1a" + std::string(3000, 'x');
  int handle = memory_file(bytes);
  OpenFile file = adopt_handle(memory, host::File(handle), Direction::reading);
  EXPECT_EQ(read_line(file), "a");
  EXPECT_TRUE(end_of_file(file));
  // The 1Ah is the second byte of the first block; the other 2490 bytes of the file are never
  // requested.
  EXPECT_EQ(::lseek(handle, 0, SEEK_CUR), 512);
}

TEST(text_files_test, a_line_longer_than_a_text_is_out_of_string_space) {
  // A text holds at most 32767 bytes. The CR LF does not count, so this line just fits and one
  // more character fails.
  EXPECT_EQ(lines_of(std::string(32767, 'a') + "\r\n").front().size(), 32767u);
  EXPECT_EQ(failure_of([] { lines_of(std::string(32768, 'a') + "\r\n"); }), "Out of string space");
  // 00h bytes are dropped before they count.
  EXPECT_EQ(lines_of(std::string(32767, 'a') + std::string(100, '\0')).front().size(), 32767u);
}

TEST(text_files_test, the_open_file_buffer_is_charged_to_the_text_memory) {
  TextMemory memory;
  OpenFile file = adopt_handle(memory, host::File(memory_file("x")), Direction::reading);
  EXPECT_EQ(memory.in_use, 512u);
  close_file(file);
  EXPECT_EQ(memory.in_use, 0u);
  // Set by hand after the closing: 511 bytes are left, one fewer than a buffer needs.
  memory.in_use = TextMemory::budget - 511;
  EXPECT_EQ(
      failure_of([&] { adopt_handle(memory, host::File(memory_file("x")), Direction::reading); }),
      "Out of memory");
  // The refused opening must leave the count as it found it, or failures would use up the budget.
  EXPECT_EQ(memory.in_use, TextMemory::budget - 511);
}

struct FieldCase {
  std::string_view line;
  std::vector<std::string_view> fields;
};

// A field counts only once its semicolon is found: 1 to 8 without a closing semicolon gives seven
// fields, and text after the last semicolon is dropped. After the eighth the rest is ignored.
// Blanks, tabs and line ends inside a field are kept.
TEST(text_files_test, field_splitting_takes_at_most_eight_fields_closed_by_semicolons) {
  const FieldCase cases[] = {
      {"", {}},
      {"no semicolon", {}},
      {"NAME;", {"NAME"}},
      {"NAME;desc;", {"NAME", "desc"}},
      {"NAME;desc;after the last", {"NAME", "desc"}},
      {";;;", {"", "", ""}},
      {" a ;\tb\t;", {" a ", "\tb\t"}},
      {"1;2;3;4;5;6;7;8", {"1", "2", "3", "4", "5", "6", "7"}},
      {"1;2;3;4;5;6;7;8;", {"1", "2", "3", "4", "5", "6", "7", "8"}},
      {"1;2;3;4;5;6;7;8;9;10;;", {"1", "2", "3", "4", "5", "6", "7", "8"}},
      {"a\r\nb;c\n;", {"a\r\nb", "c\n"}},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    Fields fields = split_fields(c.line);
    ASSERT_EQ(fields.taken, static_cast<int>(c.fields.size()));
    // The first two fields are not counted as lines, so the count is negative when one of them is
    // missing.
    EXPECT_EQ(fields.line_count(), fields.taken - 2);
    // Goes past the fields taken: those not found must be empty, as callers may index any of the
    // eight.
    for (std::size_t k = 0; k < 8; ++k) {
      EXPECT_EQ(fields.field[k], k < c.fields.size() ? c.fields[k] : "") << "field " << k + 1;
    }
  }
}

TEST(text_files_test, line_counts_run_from_minus_two_to_six) {
  EXPECT_EQ(split_fields("").line_count(), -2);
  EXPECT_EQ(split_fields("a;").line_count(), -1);
  EXPECT_EQ(split_fields("a;b;").line_count(), 0);
  EXPECT_EQ(split_fields(";;;;;;;;;;;;").line_count(), 6);
}

TEST(text_files_test, number_to_text_puts_a_blank_or_minus_before_the_digits) {
  TextMemory memory;
  const std::pair<int, std::string_view> cases[] = {
      {-3, "-3"}, {-2, "-2"}, {-1, "-1"},      {0, " 0"},    {1, " 1"},
      {5, " 5"},  {6, " 6"},  {1234, " 1234"}, {-40, "-40"},
  };
  for (auto [number, text] : cases) {
    EXPECT_EQ(number_to_text(memory, number), text);
    // The blank that stands in the place of a plus sign must be skipped on the way back for the
    // round trip to hold.
    EXPECT_EQ(text_to_number(number_to_text(memory, number).view()), number);
  }
}

TEST(text_files_test, text_to_number_reads_after_leading_blanks) {
  // Reading stops at the first character that is no digit, and no digits give 0. Values beyond int
  // stop at its limits; the lowest is written as a subtraction because 2147483648 does not fit an
  // int.
  const std::pair<std::string_view, int> cases[] = {
      {"", 0},
      {" 5", 5},
      {"-2", -2},
      {"   12", 12},
      {"7x", 7},
      {"x7", 0},
      {"+4", 4},
      {" -0", 0},
      {"-", 0},
      {"99999999999999", 2147483647},
      {"-99999999999999", -2147483647 - 1},
  };
  for (auto [text, number] : cases) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(text_to_number(text), number);
  }
}

// A temporary folder for the opening and writing tests.
class FileTest : public ::testing::Test {
 protected:
  std::string at(std::string_view name) const { return folder.at(name); }
  void put(std::string_view name, std::string_view bytes) const { folder.put(name, bytes); }
  std::string contents(std::string_view name) const { return folder.contents(name); }

  // The names in the folder, in byte order.
  std::vector<std::string> entries(std::string_view in = "") const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(at(in)))
      names.push_back(entry.path().filename().string());
    // A directory iterator promises no order, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }
  // The bytes that the file being written has taken so far.
  static std::uint64_t size_of(const OpenFile& file) {
    // Asks through the open handle, not by name: until it is closed, a new file has no name in the
    // folder to ask for.
    struct stat info {};
    EXPECT_EQ(::fstat(static_cast<int>(file.handle.native()), &info), 0);
    return static_cast<std::uint64_t>(info.st_size);
  }

  TempFolder folder{"text_files_test"};
  const std::string root = folder.path.string();
  // Shared by the files a test opens. Files local to a test body are destroyed before the fixture,
  // so they can still give back their buffer here.
  TextMemory memory;
};

TEST_F(FileTest, opening_for_reading_reports_each_refusal) {
  put("lib.txt", "x");
  std::filesystem::create_directory(at("dir"));
  // A missing last component is a missing file, while a missing or non-folder component before it
  // is a missing path. A closing backslash is accepted as a separator. The name of 300 characters
  // exceeds the 255 bytes Linux file systems commonly allow.
  const std::pair<std::string, std::string_view> cases[] = {
      {at("missing.lib"), "File not found"},
      {at("nodir/lib.txt"), "Path not found"},
      {at("lib.txt/x"), "Path not found"},
      {at("dir"), "Path/File access error"},
      {at("dir") + "\\", "Path/File access error"},
      {"", "Bad file name or number"},
      {at("a*b"), "Bad file name"},
      {"C:" + at("lib.txt"), "Device unavailable"},
      {"SCRN:", "Path/File access error"},
      {at(std::string(300, 'n')), "Bad file name"},
  };
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    // The init-capture is needed because C++17 lambdas cannot capture a structured binding
    // directly.
    EXPECT_EQ(failure_of([&, &name = name] { open_for_reading(memory, name); }), message);
    // Refusals must not leave a buffer charged.
    EXPECT_EQ(memory.in_use, 0u);
  }
}

TEST_F(FileTest, each_failure_names_the_operation_that_failed) {
  put("lib.txt", "x");
  std::filesystem::create_directory(at("dir"));
  struct Case {
    const char* what;
    std::function<void()> body;
    std::string_view message;
    Location where;
  };
  // Equal messages can come from different steps, so the location is checked too. A missing folder
  // already fails while the name is looked up, for reading and writing alike; a missing file
  // passes that step and fails at the opening.
  const Case cases[] = {
      {"a refused name", [&] { open_for_reading(memory, at("a*b")); }, message::bad_file_name,
       names_at::resolve},
      {"a missing folder", [&] { open_for_reading(memory, at("nodir/x")); },
       message::path_not_found, names_at::look_up},
      {"a missing library", [&] { open_for_reading(memory, at("missing.lib")); },
       message::file_not_found, text_files_at::open_read},
      {"a folder as the batch file", [&] { open_for_writing(memory, at("dir")); },
       message::path_file_access_error, text_files_at::open_write},
      {"a batch file under a missing folder", [&] { open_for_writing(memory, at("no/x.bat")); },
       message::path_not_found, names_at::look_up},
      {"a block write to a full device",
       [&] {
         // /dev/full can be opened but refuses writes with ENOSPC. The line only goes into the
         // buffer, so the failure arises in the block write made by close_file.
         OpenFile file = open_for_writing(memory, "/dev/full");
         write_line(file, "x");
         close_file(file);
       },
       message::disk_full, text_files_at::block_write},
      {"reading past the end",
       [&] {
         OpenFile file = open_for_reading(memory, at("lib.txt"));
         read_line(file);
         read_line(file);
       },
       message::input_past_end, text_files_at::read_line},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Failure failure = failure_in(c.body);
    EXPECT_EQ(failure.message, c.message);
    EXPECT_EQ(failure.where, c.where);
  }
}

TEST_F(FileTest, opening_for_reading_finds_a_name_in_another_case) {
  put("Keldra.Lib", "NAME;desc;\r\n");
  OpenFile file = open_for_reading(memory, at("KELDRA.LIB"));
  EXPECT_EQ(read_line(file), "NAME;desc;");
}

TEST_F(FileTest, an_old_file_keeps_its_bytes_until_the_first_block_write) {
  put("out.bat", "old contents");
  OpenFile file = open_for_writing(memory, at("out.bat"));
  // Opening alone must not cut the file, and neither does a line that still fits in the buffer;
  // only the closing brings the change.
  EXPECT_EQ(contents("out.bat"), "old contents");
  write_line(file, "echo one");
  EXPECT_EQ(contents("out.bat"), "old contents");
  close_file(file);
  EXPECT_EQ(contents("out.bat"), "echo one\r\n");
  EXPECT_EQ(memory.in_use, 0u);
}

TEST_F(FileTest, closing_a_file_without_lines_leaves_it_empty) {
  put("out.bat", "old contents");
  OpenFile file = open_for_writing(memory, at("OUT.BAT"));
  // Closing counts as finishing the file even when nothing was written, so the old bytes go.
  close_file(file);
  EXPECT_EQ(contents("out.bat"), "");
}

TEST_F(FileTest, a_new_file_gets_its_last_component_in_lower_case) {
  std::filesystem::create_directory(at("Dir"));
  // The folder exists and is found in its own case; only the new last component is lowered. The
  // byte C4h stays, as only ASCII letters change.
  OpenFile file = open_for_writing(memory, at("DIR/NEW\xc4.BAT"));
  write_line(file, "x");
  close_file(file);
  EXPECT_EQ(contents("Dir/new\xc4.bat"), "x\r\n");
}

TEST_F(FileTest, lines_are_written_unchanged_with_cr_lf_in_blocks_of_512) {
  OpenFile file = open_for_writing(memory, at("out.bat"));
  std::string long_line(600, 'L');
  // Writing filters nothing: CR, LF, 1Ah and 00h inside a line go out as they are, though reading
  // would treat them specially.
  write_line(file, "a\rb\nc\x1a\0"s);
  write_line(file, "");
  // The three lines make 9, 2 and 602 bytes with their ends, 613 in all: one block of 512 goes out
  // and 101 bytes wait.
  write_line(file, long_line);
  // The first 512 bytes went out to the new file when the buffer was full; the rest waits
  // for closing, and so does the file's name: no reader meets a part of it.
  EXPECT_EQ(size_of(file), 512u);
  EXPECT_EQ(entries(), (std::vector<std::string>{}));
  close_file(file);
  EXPECT_EQ(contents("out.bat"), "a\rb\nc\x1a\0\r\n\r\n"s + long_line + "\r\n");
}

TEST_F(FileTest, opening_for_writing_reports_each_refusal) {
  std::filesystem::create_directory(at("dir"));
  put("file", "x");
  // A device can be refused for its direction, as the keyboard is here, or for being unavailable,
  // as the printer is.
  const std::pair<std::string, std::string_view> cases[] = {
      {at("dir"), "Path/File access error"},  {at("nodir/out.bat"), "Path not found"},
      {at("file/out.bat"), "Path not found"}, {"", "Bad file name or number"},
      {at("a|b"), "Bad file name"},           {"KYBD:", "Path/File access error"},
      {"LPT1:", "Device unavailable"},
  };
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(failure_of([&, &name = name] { open_for_writing(memory, name); }), message);
  }
}

TEST_F(FileTest, cons_and_scrn_write_to_standard_output_without_closing_it) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  // Standard output is pointed at the pipe and put back from this copy. The check made in between
  // is an EXPECT, which does not return early and so cannot skip the restoring.
  int saved = ::dup(STDOUT_FILENO);
  ::dup2(pipe_ends[1], STDOUT_FILENO);
  for (std::string_view name : {"CONS:", "scrn:"}) {
    OpenFile file = open_for_writing(memory, name);
    write_line(file, name);
    close_file(file);
  }
  EXPECT_EQ(::write(STDOUT_FILENO, "!", 1), 1);  // still open after both closings
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(pipe_ends[1]);
  // The expected 15 bytes fit in the pipe, so the writes cannot block although nobody reads until
  // they are done.
  char bytes[64];
  ssize_t n = ::read(pipe_ends[0], bytes, sizeof bytes);
  ::close(pipe_ends[0]);
  // A failed read returns -1, which must not become a huge length.
  EXPECT_EQ(std::string(bytes, static_cast<std::size_t>(std::max<ssize_t>(n, 0))),
            "CONS:\r\nscrn:\r\n!");
}

TEST_F(FileTest, a_device_that_takes_no_bytes_is_disk_full) {
  OpenFile file = open_for_writing(memory, "/dev/full");
  write_line(file, "echo x");
  // The earlier write_line raised nothing, since its bytes were only buffered; a caller learns of
  // the failure at the closing.
  EXPECT_EQ(failure_of([&] { close_file(file); }), "Disk full");
}

TEST_F(FileTest, a_device_is_not_cut_to_length_zero) {
  OpenFile file = open_for_writing(memory, "/dev/null");
  write_line(file, "echo x");
  // An empty string means that nothing failed. Cutting would fail here, because ftruncate refuses
  // a character device.
  EXPECT_EQ(failure_of([&] { close_file(file); }), "");
}

TEST_F(FileTest, an_old_file_is_replaced_whole_and_keeps_its_permission_bits) {
  put("out.bat", "old contents\r\n");
  // Mode 0751 has execute bits that a newly created text file would not get by default, so
  // equality afterwards shows that the mode was carried over.
  ASSERT_EQ(::chmod(at("out.bat").c_str(), 0751), 0);
  struct stat before {};
  ASSERT_EQ(::stat(at("out.bat").c_str(), &before), 0);
  OpenFile file = open_for_writing(memory, at("OUT.BAT"));
  // With their ends the lines take 1390 bytes, so two blocks go out before the closing.
  for (int k = 0; k < 100; ++k) write_line(file, "echo line " + std::to_string(k));
  // Blocks went out, to the new file only: a reader meets the old file whole.
  EXPECT_GT(size_of(file), 0u);
  EXPECT_EQ(contents("out.bat"), "old contents\r\n");
  EXPECT_EQ(entries(), (std::vector<std::string>{"out.bat"}));
  close_file(file);
  std::string expected;
  for (int k = 0; k < 100; ++k) expected += "echo line " + std::to_string(k) + "\r\n";
  EXPECT_EQ(contents("out.bat"), expected);
  EXPECT_EQ(entries(), (std::vector<std::string>{"out.bat"}));
  struct stat after {};
  ASSERT_EQ(::stat(at("out.bat").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  // A different inode proves that a new file took the name and the old one was not rewritten.
  EXPECT_NE(after.st_ino, before.st_ino);
}

TEST_F(FileTest, a_file_dropped_during_an_error_stop_stays_as_it_was) {
  // An old file, a new one, and one of two hard links (written in place, never cut).
  struct Case {
    const char* what;
    const char* before;  // nullptr: no file
    bool linked;
  };
  const Case cases[] = {{"an old file", "old\r\n", false},
                        {"a new file", nullptr, false},
                        {"a file of two links", "old\r\n", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(at("d"));
    std::filesystem::create_directory(at("d"));
    if (c.before) put("d/out.bat", c.before);
    if (c.linked) std::filesystem::create_hard_link(at("d/out.bat"), at("d/link.bat"));
    std::string failure = failure_of([&] {
      OpenFile file = open_for_writing(memory, at("d/out.bat"));
      write_line(file, "echo not kept");
      // Leaves the lambda before close_file, so the file is dropped by its destructor, which must
      // discard the buffered line and not send it.
      fail(message::device_fault, {0, 0});
    });
    EXPECT_EQ(failure, "Device fault");
    // Built in byte order, as entries sorts its result.
    std::vector<std::string> names;
    if (c.linked) names.push_back("link.bat");
    if (c.before) names.push_back("out.bat");
    EXPECT_EQ(entries("d"), names);
    if (c.before) {
      EXPECT_EQ(contents("d/out.bat"), c.before);
    }
    EXPECT_EQ(memory.in_use, 0u);
  }
}

TEST_F(FileTest, a_failing_run_leaves_the_file_that_another_run_put_under_the_name) {
  // Another run writes the same new name meanwhile and closes first: its file stays whole,
  // for an old name and a new one alike.
  for (const char* before : {static_cast<const char*>(nullptr), "old\r\n"}) {
    SCOPED_TRACE(before ? "an old file" : "a new file");
    std::filesystem::remove_all(at("d"));
    std::filesystem::create_directory(at("d"));
    if (before) put("d/out.bat", before);
    std::string failure = failure_of([&] {
      OpenFile file = open_for_writing(memory, at("d/out.bat"));
      // More than a block, so that bytes have really been written when the run fails.
      write_line(file, std::string(600, 'x'));
      put("d/other.bat", "other run\r\n");
      // The rename puts a different file under the name while this one is open. The clean-up must
      // not remove or restore anything by that name.
      std::filesystem::rename(at("d/other.bat"), at("d/out.bat"));
      fail(message::device_fault, {0, 0});
    });
    EXPECT_EQ(failure, "Device fault");
    EXPECT_EQ(entries("d"), (std::vector<std::string>{"out.bat"}));
    EXPECT_EQ(contents("d/out.bat"), "other run\r\n");
  }
}

TEST_F(FileTest, a_file_that_appeared_under_a_new_name_meanwhile_is_replaced_whole) {
  OpenFile file = open_for_writing(memory, at("out.bat"));
  write_line(file, std::string(600, 'x'));
  // The name was free at the opening and is taken at the closing, which must still succeed and
  // leave no second file behind.
  put("out.bat", "another run\r\n");
  write_line(file, "echo last");
  close_file(file);
  EXPECT_EQ(contents("out.bat"), std::string(600, 'x') + "\r\necho last\r\n");
  EXPECT_EQ(entries(), (std::vector<std::string>{"out.bat"}));
}

TEST_F(FileTest, a_full_disk_leaves_the_old_file_or_only_whole_lines) {
  // A file-size limit of 512 bytes: the first block goes out whole, the second is refused.
  // The first line is 497 bytes, so that the first block ends inside the second.
  std::string rem = "rem " + std::string(493, 'x');
  struct Case {
    const char* what;
    const char* before;  // nullptr: no file
    bool linked;
    const char* after;  // nullptr: no file
  };
  // With its end this line is 499 bytes, so the first block holds 13 bytes of the next one: del
  // C:\DOCS\*, a different command from the whole line. A file written in place must therefore be
  // cut back to 499 bytes.
  std::string first_line = rem + "\r\n";
  const Case cases[] = {
      {"an old file stays as it was", "old\r\n", false, "old\r\n"},
      {"a new file is not there", nullptr, false, nullptr},
      {"a file of two links, written in place, keeps its whole lines", "old\r\n", true,
       first_line.c_str()},
  };
  struct sigaction ignore {};
  struct sigaction found {};
  // A write beyond the size limit raises SIGXFSZ, which ends the process by default. When it is
  // ignored, the write fails with EFBIG and can be reported.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &found);
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(at("d"));
    std::filesystem::create_directory(at("d"));
    if (c.before) put("d/out.bat", c.before);
    if (c.linked) std::filesystem::create_hard_link(at("d/out.bat"), at("d/link.bat"));
    rlimit small = limit;
    // Only the soft limit is lowered, so that the process may raise it again without privileges.
    small.rlim_cur = 512;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string failure = failure_of([&] {
      OpenFile file = open_for_writing(memory, at("d/out.bat"));
      write_line(file, rem);
      // The last two lines stay buffered in part: 22 bytes are left for close_file, whose write is
      // the refused one.
      write_line(file, "del C:\\DOCS\\*.BAK");
      write_line(file, "del keldra.bat");
      close_file(file);
    });
    // Restored before the checks, as the next case and the test output also write files.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    EXPECT_EQ(failure, "Disk full");
    std::vector<std::string> names;
    if (c.linked) names.push_back("link.bat");
    if (c.after) names.push_back("out.bat");
    EXPECT_EQ(entries("d"), names);
    if (c.after) {
      EXPECT_EQ(contents("d/out.bat"), c.after);
    }
    if (c.linked) {
      // Both names must still lead to the same shortened file.
      EXPECT_EQ(contents("d/link.bat"), c.after);
    }
  }
  ::sigaction(SIGXFSZ, &found, nullptr);
}

TEST_F(FileTest, links_stay_links) {
  std::filesystem::create_directory(at("real"));
  std::filesystem::create_directory(at("work"));
  put("real/target.bat", "old\r\n");
  // A relative target is resolved from the folder of the link, not from the current one.
  std::filesystem::create_symlink("../real/target.bat", at("work/out.bat"));
  put("work/hard.bat", "old\r\n");
  std::filesystem::create_hard_link(at("work/hard.bat"), at("real/hard.bat"));
  struct stat target_before {};
  ASSERT_EQ(::stat(at("real/target.bat").c_str(), &target_before), 0);
  for (std::string_view name : {"work/OUT.BAT", "work/HARD.BAT"}) {
    OpenFile file = open_for_writing(memory, at(name));
    write_line(file, "echo new");
    // The first line takes 10 bytes, so the block that goes out ends after 502 of these
    // characters; the other 98 and the line end wait for the closing.
    write_line(file, std::string(600, 'n'));
    // A block went out: the file a symbolic link leads to is replaced whole, so that it
    // keeps its old bytes until closing; a file of two hard links is written in place.
    EXPECT_EQ(contents(name == "work/OUT.BAT" ? "real/target.bat" : "real/hard.bat"),
              name == "work/OUT.BAT" ? "old\r\n" : "echo new\r\n" + std::string(502, 'n'));
    close_file(file);
  }
  struct stat target_after {};
  ASSERT_EQ(::stat(at("real/target.bat").c_str(), &target_after), 0);
  // The target has a new inode, so it was replaced and not written through the link.
  EXPECT_NE(target_after.st_ino, target_before.st_ino);
  // The link stays, and the file it leads to is replaced in its own folder.
  EXPECT_TRUE(std::filesystem::is_symlink(at("work/out.bat")));
  EXPECT_EQ(std::filesystem::read_symlink(at("work/out.bat")), "../real/target.bat");
  const std::string written = "echo new\r\n" + std::string(600, 'n') + "\r\n";
  EXPECT_EQ(contents("real/target.bat"), written);
  // Two hard links stay one file.
  EXPECT_TRUE(std::filesystem::equivalent(at("work/hard.bat"), at("real/hard.bat")));
  EXPECT_EQ(contents("real/hard.bat"), written);
  // Neither folder may keep a temporary file.
  EXPECT_EQ(entries("work"), (std::vector<std::string>{"hard.bat", "out.bat"}));
  EXPECT_EQ(entries("real"), (std::vector<std::string>{"hard.bat", "target.bat"}));
}

TEST_F(FileTest, a_folder_that_refuses_the_temporary_file_is_written_in_place) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write in any folder";
  std::filesystem::create_directory(at("locked"));
  put("locked/out.bat", "old\r\n");
  // Without write permission on the folder no entry can be created or renamed in it, but the
  // file's own mode still allows writing to it.
  ASSERT_EQ(::chmod(at("locked").c_str(), 0555), 0);
  OpenFile file = open_for_writing(memory, at("locked/out.bat"));
  write_line(file, "echo new");
  close_file(file);
  ::chmod(at("locked").c_str(), 0755);
  EXPECT_EQ(contents("locked/out.bat"), "echo new\r\n");
}

TEST_F(FileTest, a_batch_file_may_replace_the_library_once_it_is_closed) {
  put("keldra.lib", "A;a;echo a;\r\n");
  OpenFile library = open_for_reading(memory, at("keldra.lib"));
  Text line = read_line(library);
  // The library is closed before the same name is opened for writing; the line read from it must
  // stay usable after that.
  close_file(library);
  OpenFile batch = open_for_writing(memory, at("keldra.lib"));
  // The third field is the first batch line, echo a. The line is a local that outlives this call,
  // so the view taken of it stays valid.
  write_line(batch, split_fields(line.view()).field[2]);
  close_file(batch);
  EXPECT_EQ(contents("keldra.lib"), "echo a\r\n");
}

}  // namespace
}  // namespace keldra
