#include "indexer/files.h"

#include <string>

#include "indexer/bulletin.h"
#include "indexer/run_error.h"
#include "listing/dos_error.h"

namespace indexer {

namespace {

// Creating an output over the bulletin being read would destroy it.
void refuse_the_bulletin(std::string_view name) {
  if (bulletin_is_file(name)) {
    throw RunError{listing::error_access_denied, std::string(name),
                   "it is the bulletin being read"};
  }
}

void check(int code, const listing::RecordFile& f) {
  if (code != 0) throw RunError{code, f.path, {}};
}

}  // namespace

void open_files(std::string_view blt_name, std::string_view listing_name) {
  int code = bulletin_open(blt_name);
  if (code != 0) throw RunError{code, std::string(blt_name), {}};

  refuse_the_bulletin(listing_name);
  check(listing::create_listing_file(listing_output, listing_name), listing_output);

  refuse_the_bulletin(listing::index_file_name);
  check(listing::create_index_file(index_output, listing::index_file_name), index_output);
  // Two writers on one file would mix records and entries.
  if (listing::same_file(listing_output, index_output)) {
    throw RunError{listing::error_access_denied, std::string(listing_name),
                   "it is ac.idx itself"};
  }
}

void write_index(const listing::IndexEntry& entry) {
  check(listing::write_index_entry(index_output, entry), index_output);
}

void write_listing(std::string_view area_code, std::string_view line_1, std::string_view line_2) {
  check(listing::write_listing_record(listing_output, area_code, line_1, line_2), listing_output);
}

void close_files() {
  bulletin_close();
  check(listing::close_record_file(index_output), index_output);
  check(listing::close_record_file(listing_output), listing_output);
}

void abandon_files() {
  bulletin_close();
  listing::close_record_file(index_output);
  listing::close_record_file(listing_output);
}

void files_reset() {
  abandon_files();
  listing_output.error = 0;
  index_output.error = 0;
}

}  // namespace indexer
