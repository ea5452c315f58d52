// Reading and writing the listing record file and ac.idx.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "listing/dos_error.h"
#include "listing/record_file.h"
#include "tests/support/test_machine.h"

namespace {

using listing::IndexEntry;
using listing::ListingRecord;
using listing::RecordFile;

class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::make_temp_dir(false) + "/"; }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

// Builds a complete listing file and closes it, so a test can read it back through a fresh
// RecordFile. A failed ASSERT here returns only from this helper, not from the calling test, which
// then carries on with whatever file was left.
void write_listing(const std::string& path, const std::vector<ListingRecord>& records) {
  RecordFile f;
  ASSERT_EQ(listing::create_listing_file(f, path), 0);
  for (const ListingRecord& r : records) ASSERT_EQ(listing::write_listing_record(f, r), 0);
  ASSERT_EQ(listing::close_record_file(f), 0);
}

TEST_F(RecordFileTest, RecordsReadBackFromAnyPosition) {
  std::string path = dir_ + "list.dat";
  // Positions are 0, 1 and 2. The empty last line checks that a field of length zero comes back as
  // "" and not as padding.
  write_listing(path, {{"201", "a1", "a2"}, {"201", "b1", "b2"}, {"202", "c1", ""}});
  EXPECT_EQ(test::read_file(path).size(), 3 * listing::listing_record_size);

  RecordFile f;
  ASSERT_EQ(listing::open_listing_file(f, path), 0);
  // Positions count records from 0, not bytes: 1 skips a1 and lands on b1. Reading then goes on in
  // sequence from there.
  ASSERT_EQ(listing::seek_record(f, 1), 0);
  ListingRecord r;
  ASSERT_TRUE(listing::read_listing_record(f, r));
  EXPECT_EQ(r.line_1, "b1");
  ASSERT_TRUE(listing::read_listing_record(f, r));
  EXPECT_EQ(r.area_code, "202");
  EXPECT_EQ(r.line_2, "");
  EXPECT_FALSE(listing::read_listing_record(f, r));
  // The end of the file and a read failure both return false; only the error field tells them
  // apart, and it stays 0 at a plain end.
  EXPECT_EQ(f.error, 0);

  // Having reached the end must not stick: a seek back has to discard any read-ahead and make
  // reading possible again.
  ASSERT_EQ(listing::seek_record(f, 0), 0);
  ASSERT_TRUE(listing::read_listing_record(f, r));
  EXPECT_EQ(r.line_1, "a1");
  // Position 9 is past the three records, yet the seek itself succeeds; it is the read after it
  // that reports there is nothing.
  ASSERT_EQ(listing::seek_record(f, 9), 0);
  EXPECT_FALSE(listing::read_listing_record(f, r));
}

// Records are handed to the system in whole pages, so most of them straddle
// a write; none may be lost, repeated or shifted.
TEST_F(RecordFileTest, ManyBuffersOfRecordsReadBackInOrder) {
  std::string path = dir_ + "list.dat";
  std::vector<ListingRecord> records;
  // The area code must stay three digits long, so it wraps: 0 gives 100, 899 gives 999 and 900
  // gives 100 again. The line texts carry the full counter, which is what exposes a lost or
  // repeated record.
  for (int i = 0; i < 1000; ++i) {
    records.push_back({std::to_string(100 + i % 900), "first " + std::to_string(i), "second " + std::to_string(i)});
  }
  write_listing(path, records);
  EXPECT_EQ(test::read_file(path).size(), records.size() * listing::listing_record_size);

  RecordFile f;
  ASSERT_EQ(listing::open_listing_file(f, path), 0);
  ListingRecord r;
  for (const ListingRecord& expected : records) {
    ASSERT_TRUE(listing::read_listing_record(f, r));
    ASSERT_EQ(r.line_1, expected.line_1);
    ASSERT_EQ(r.line_2, expected.line_2);
    ASSERT_EQ(r.area_code, expected.area_code);
  }
  EXPECT_FALSE(listing::read_listing_record(f, r));
}

TEST_F(RecordFileTest, APartialRecordAtTheEndIsNotARecord) {
  std::string path = dir_ + "list.dat";
  write_listing(path, {{"201", "a1", "a2"}});
  // The 100 added bytes are fewer than one record. The reader has to treat them as the end of the
  // file, not return them as a record with missing fields.
  test::write_file(path, test::read_file(path) + std::string(100, 'x'));
  RecordFile f;
  ASSERT_EQ(listing::open_listing_file(f, path), 0);
  ListingRecord r;
  EXPECT_TRUE(listing::read_listing_record(f, r));
  EXPECT_FALSE(listing::read_listing_record(f, r));
}

TEST_F(RecordFileTest, IndexEntriesReadBackOneByOne) {
  std::string path = dir_ + "ac.idx";
  {
    RecordFile f;
    ASSERT_EQ(listing::create_index_file(f, path), 0);
    ASSERT_EQ(listing::write_index_entry(f, {"201", 0}), 0);
    ASSERT_EQ(listing::write_index_entry(f, {"202", 2}), 0);
    // 201 comes a second time, after 202. The entries must come back in writing order, neither
    // merged nor sorted.
    ASSERT_EQ(listing::write_index_entry(f, {"201", 3}), 0);
    ASSERT_EQ(listing::close_record_file(f), 0);
  }
  // Each entry is six bytes: a length byte, three characters and a two-byte position, low byte
  // first. The literals are split because "\x03201" would be read as one long hex escape. The
  // length 18 is passed explicitly below, since the zero bytes would otherwise end the string
  // early.
  const char expected[] =
      "\x03"
      "201\x00\x00"
      "\x03"
      "202\x02\x00"
      "\x03"
      "201\x03\x00";
  EXPECT_EQ(test::read_file(path), std::string(expected, 18));
  RecordFile f;
  ASSERT_EQ(listing::open_index_file(f, path), 0);
  std::vector<std::pair<std::string, int>> got;
  IndexEntry e;
  while (listing::read_index_entry(f, e)) got.emplace_back(e.area_code, e.first_record);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{{"201", 0}, {"202", 2}, {"201", 3}}));
}

TEST_F(RecordFileTest, CreatingTruncatesTheEarlierFile) {
  std::string path = dir_ + "list.dat";
  test::write_file(path, std::string(1000, 'x'));
  // With no records the file is only created and closed, so nothing but the truncation can have
  // removed the 1000 old bytes.
  write_listing(path, {});
  EXPECT_EQ(test::read_file(path), "");
}

// Blocks asked for ahead of the writes: the file holds what was written,
// whether fewer or more bytes than were asked for, and keeps no blocks past
// its end.
TEST_F(RecordFileTest, BlocksAskedForAheadLeaveOnlyWhatWasWritten) {
  struct Case {
    std::int64_t asked;
    std::size_t records;
  };
  // The three cases ask for far more than is written (1 MiB for two records), for less than is
  // written (164 bytes for ten records), and for nothing at all.
  for (const Case& c : {Case{1 << 20, 2}, Case{164, 10}, Case{0, 3}}) {
    std::string path = dir_ + "list.dat";
    // Starting without a file keeps the previous case's blocks out of the block count taken below.
    std::filesystem::remove(path);
    RecordFile f;
    ASSERT_EQ(listing::create_listing_file(f, path), 0);
    // No result is checked here: the request is only a help to the writes, which must succeed
    // whether or not the blocks were granted.
    listing::preallocate_record_file(f, c.asked);
    for (std::size_t i = 0; i < c.records; ++i) {
      ASSERT_EQ(listing::write_listing_record(f, {"201", "line " + std::to_string(i), "second"}), 0);
    }
    ASSERT_EQ(listing::close_record_file(f), 0);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), c.records * listing::listing_record_size) << c.asked;
    // st_blocks counts units of 512 bytes. The limit of 64 KiB leaves room for the file system's
    // own rounding, yet is far below the 1 MiB asked for in the first case, so blocks kept past
    // the end would show. st_size alone would not reveal them.
    EXPECT_LE(st.st_blocks * 512, 64 * 1024) << c.asked;
    ASSERT_EQ(listing::open_listing_file(f, path), 0);
    ListingRecord r;
    for (std::size_t i = 0; i < c.records; ++i) {
      ASSERT_TRUE(listing::read_listing_record(f, r));
      EXPECT_EQ(r.line_1, "line " + std::to_string(i));
    }
    EXPECT_FALSE(listing::read_listing_record(f, r));
  }
}

// The same records written over an open file, as ringindex writes over its
// spare.
void write_listing_over(const std::string& path, const std::vector<ListingRecord>& records) {
  RecordFile f;
  // Without O_TRUNC the old contents are still there when writing starts, so cutting the file to
  // its new length is left to the record file functions.
  int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // From here on f holds the descriptor, and closing f ends its use; this helper does not close fd
  // itself.
  listing::write_listing_file_over(f, fd, path);
  for (const ListingRecord& r : records) ASSERT_EQ(listing::write_listing_record(f, r), 0);
  ASSERT_EQ(listing::close_record_file(f), 0);
}

// A file created or written over a longer or shorter one holds only what was
// written this time; written over, it is still the same file.
TEST_F(RecordFileTest, RewritingLeavesOnlyTheNewRecords) {
  using Writer = void (*)(const std::string&, const std::vector<ListingRecord>&);
  // Two new records are written in each case, so old_count decides whether the file has to shrink
  // (5 or 2000) or grow (1).
  const struct {
    const char* name;
    Writer writer;
    std::size_t old_count;
  } cases[] = {
      {"created over more", write_listing, 5},
      {"written over more", write_listing_over, 5},
      {"written over fewer", write_listing_over, 1},
      {"written over many buffers' worth", write_listing_over, 2000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir_ + "list.dat";
    // The old records carry texts that the new ones never use, so a leftover could not pass for a
    // new record.
    write_listing(path, std::vector<ListingRecord>(c.old_count, {"999", "old one", "old two"}));
    struct stat before {};
    ::stat(path.c_str(), &before);
    c.writer(path, {{"201", "a1", "a2"}, {"202", "b1", "b2"}});
    EXPECT_EQ(test::read_file(path).size(), 2 * listing::listing_record_size);
    RecordFile f;
    ASSERT_EQ(listing::open_listing_file(f, path), 0);
    ListingRecord r;
    ASSERT_TRUE(listing::read_listing_record(f, r));
    EXPECT_EQ(r.line_1, "a1");
    ASSERT_TRUE(listing::read_listing_record(f, r));
    EXPECT_EQ(r.line_2, "b2");
    EXPECT_FALSE(listing::read_listing_record(f, r));
    struct stat after {};
    ::stat(path.c_str(), &after);
    if (c.writer == write_listing_over) {
      // An equal inode number shows that the file was overwritten in place and not replaced by
      // another under the same name. This matters only for the writer that is given an open file,
      // so the creating writer is not held to it.
      EXPECT_EQ(after.st_ino, before.st_ino);
    }
  }
}

// Dropped, a file written over keeps its bytes and length: what was
// buffered is not handed over and nothing is cut.
TEST_F(RecordFileTest, ADroppedFileIsNeitherFlushedNorCut) {
  std::string path = dir_ + "list.dat";
  test::write_file(path, std::string(1000, 'x'));
  RecordFile f;
  listing::write_listing_file_over(f, ::open(path.c_str(), O_WRONLY), path);
  // One record is too small to fill a page, so the write reports success while the bytes are still
  // in the buffer. That is the state the drop has to discard.
  ASSERT_EQ(listing::write_listing_record(f, {"201", "a1", "a2"}), 0);
  listing::drop_record_file(f);
  EXPECT_EQ(f.fd, -1);
  EXPECT_EQ(test::read_file(path), std::string(1000, 'x'));
  EXPECT_EQ(listing::close_record_file(f), 0) << "closing again does nothing";
}

TEST_F(RecordFileTest, FailedCallsGiveDosErrorNumbers) {
  test::write_file(dir_ + "plain", "x");
  RecordFile f;
  // A missing last component and a missing directory have different DOS numbers, although the
  // system reports both as ENOENT. The code must therefore find out which part of the path is
  // absent.
  EXPECT_EQ(listing::open_listing_file(f, dir_ + "missing.dat"), listing::error_file_not_found);
  EXPECT_EQ(listing::open_index_file(f, dir_ + "nodir/ac.idx"), listing::error_path_not_found);
  EXPECT_EQ(listing::create_listing_file(f, dir_ + "nodir/l.dat"), listing::error_path_not_found);
  // Here "plain" exists but is a file, so using it as a directory counts as a bad path as well.
  EXPECT_EQ(listing::create_listing_file(f, dir_ + "plain/l.dat"), listing::error_path_not_found);
  // dir_ is itself a directory, which cannot be opened for writing.
  EXPECT_EQ(listing::create_listing_file(f, dir_), listing::error_access_denied);
  EXPECT_LT(f.fd, 0);
}

TEST_F(RecordFileTest, AFullDiskIsAWriteError) {
  RecordFile f;
  // /dev/full is a Linux device that opens normally and fails each write with "no space left", so
  // the creation succeeds and the error comes later.
  ASSERT_EQ(listing::create_listing_file(f, "/dev/full"), 0);
  // Since writes are buffered, the failure may surface at the write or only when closing flushes
  // the buffer. Either is accepted, as long as the code is the disk write error.
  int code = listing::write_listing_record(f, {"201", "a", "b"});
  if (code == 0) code = listing::close_record_file(f);
  EXPECT_EQ(code, listing::error_disk_write);
  EXPECT_EQ(listing::close_record_file(f), 0);  // already closed
}

TEST_F(RecordFileTest, MisuseIsRefusedNotUndefined) {
  std::string path = dir_ + "list.dat";
  write_listing(path, {{"201", "a", "b"}});
  RecordFile f;
  ListingRecord r;
  IndexEntry e;
  EXPECT_FALSE(listing::read_listing_record(f, r));  // never opened
  EXPECT_EQ(f.error, listing::error_not_open_for_input);
  ASSERT_EQ(listing::open_listing_file(f, path), 0);
  EXPECT_FALSE(listing::read_index_entry(f, e));  // a listing file holds no index entries
  // The file is open for input only, so writing is refused with a code of its own, and the file on
  // disk is not at risk.
  EXPECT_EQ(listing::write_listing_record(f, r), listing::error_not_open_for_output);
  EXPECT_EQ(listing::seek_record(f, -1), listing::error_seek);  // a damaged index's position
}

// The "./" gives the same file a different path string, so the comparison has to rest on the open
// files themselves. It also has to hold between a listing file and an index file.
TEST_F(RecordFileTest, SameFileSeesThroughDifferentNames) {
  std::string path = dir_ + "one.dat";
  RecordFile a;
  RecordFile b;
  RecordFile c;
  ASSERT_EQ(listing::create_listing_file(a, path), 0);
  ASSERT_EQ(listing::create_index_file(b, dir_ + "./one.dat"), 0);
  ASSERT_EQ(listing::create_index_file(c, dir_ + "two.dat"), 0);
  EXPECT_TRUE(listing::same_file(a, b));
  EXPECT_FALSE(listing::same_file(a, c));
}

}  // namespace
