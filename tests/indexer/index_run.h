// Runs ringindex in-process in a fresh folder, with its answers and screen
// in memory, and reads back what it wrote.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "indexer/bulletin.h"
#include "indexer/ringindex.h"
#include "indexer/screen.h"
#include "listing/record_file.h"
#include "tests/support/test_machine.h"

namespace indexer_test {

// Lines joined with CR LF, the last one ended too.
inline std::string dos_text(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

struct IndexRun {
  int exit_code = -1;
  std::string screen;
  std::vector<listing::ListingRecord> records;
  std::vector<listing::IndexEntry> entries;
  bool read_as_utf8 = false;      // the bulletin was taken as UTF-8
  std::size_t missing_kinds = 0;  // characters CP437 lacks, of different kinds
};

inline std::vector<listing::ListingRecord> read_records(const std::string& path) {
  std::vector<listing::ListingRecord> records;
  listing::RecordFile f;
  if (listing::open_listing_file(f, path) != 0) return records;
  listing::ListingRecord r;
  while (listing::read_listing_record(f, r)) records.push_back(r);
  return records;
}

inline std::vector<listing::IndexEntry> read_entries(const std::string& path) {
  std::vector<listing::IndexEntry> entries;
  listing::RecordFile f;
  if (listing::open_index_file(f, path) != 0) return entries;
  listing::IndexEntry e;
  while (listing::read_index_entry(f, e)) entries.push_back(e);
  return entries;
}

// A temporary current folder for the test's lifetime.
class TempFolder {
 public:
  TempFolder() : old_(std::filesystem::current_path()), path_(test::make_temp_dir(true)) {}
  ~TempFolder() {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(path_);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::filesystem::path old_;
  std::string path_;
};

// ringindex with `answers` typed, in the current folder.
inline IndexRun run_here(const std::string& answers, bool ansi = false,
                         indexer::BulletinCharset charset = indexer::BulletinCharset::automatic) {
  IndexRun run;
  std::string input = answers;
  std::FILE* in = input.empty() ? std::fopen("/dev/null", "r") : fmemopen(input.data(), input.size(), "r");
  char* screen = nullptr;
  std::size_t screen_size = 0;
  std::FILE* out = open_memstream(&screen, &screen_size);
  indexer::ringindex_reset();
  indexer::screen_start(out, in, ansi);
  indexer::bulletin_charset = charset;
  run.exit_code = indexer::ringindex_run();
  run.read_as_utf8 = indexer::bulletin_utf8;
  run.missing_kinds = indexer::missing_characters.size();
  indexer::ringindex_reset();
  std::fclose(out);
  std::fclose(in);
  run.screen.assign(screen, screen_size);
  std::free(screen);
  return run;
}

// ringindex on `bulletin` in a fresh folder, reading back both outputs.
inline IndexRun build_index(const std::string& bulletin,
                            indexer::BulletinCharset charset = indexer::BulletinCharset::automatic) {
  TempFolder folder;
  test::write_file("b.blt", bulletin);
  IndexRun run = run_here("b.blt\nout.dat\n", false, charset);
  run.records = read_records("out.dat");
  run.entries = read_entries("ac.idx");
  return run;
}

}  // namespace indexer_test
