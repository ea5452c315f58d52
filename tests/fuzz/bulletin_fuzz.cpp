// The bulletin: a whole ringindex run on the input, over the files of an
// earlier run, then the two files checked against each other and the totals.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "codepage/cp437.h"
#include "listing/address_file.h"
#include "listing/telnet_address.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/indexer/index_run.h"
#include "tests/support/test_machine.h"

namespace {

// The count printed after `label`, or -1 when the line is missing.
long total_after(const std::string& screen, const std::string& label) {
  std::size_t at = screen.find(label);
  if (at == std::string::npos) return -1;
  return std::strtol(screen.c_str() + at + label.size(), nullptr, 10);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::enter_scratch_folder();
  const std::string bulletin = fuzz::text(data, size);
  test::write_file("b.blt", bulletin);
  // A rerun replaces the last run's files: these are longer than most inputs
  // make, so a listing that is not replaced whole shows.
  const std::string old_listing(5 * listing::listing_record_size, 'x');
  const std::string old_index(7 * listing::index_entry_size, 'y');
  test::write_file("out.dat", old_listing);
  test::write_file("ac.idx", old_index);

  indexer_test::IndexRun run = indexer_test::run_here("b.blt\nout.dat\n");
  // A bulletin without boards is refused and the last edition stays.
  if (run.exit_code == 1) {
    FUZZ_CHECK(test::read_file("out.dat") == old_listing && test::read_file("ac.idx") == old_index,
               "a refused run changed the last edition");
    return 0;
  }
  FUZZ_CHECK(run.exit_code == 0, "exit code " + std::to_string(run.exit_code));
  const std::size_t listing_size = test::read_file("out.dat").size();
  const std::size_t index_size = test::read_file("ac.idx").size();
  FUZZ_CHECK(listing_size % listing::listing_record_size == 0, "listing file of odd length");
  FUZZ_CHECK(index_size % listing::index_entry_size == 0, "ac.idx of odd length");
  const auto records = indexer_test::read_records("out.dat");
  const auto entries = indexer_test::read_entries("ac.idx");
  FUZZ_CHECK(records.size() == listing_size / listing::listing_record_size, "unreadable records");
  FUZZ_CHECK(entries.size() == index_size / listing::index_entry_size, "unreadable entries");

  FUZZ_CHECK(total_after(run.screen, "Total number of Area codes processed  ") == static_cast<long>(entries.size()),
             "area-code total is not the number of entries");
  FUZZ_CHECK(total_after(run.screen, "Total number of PCBoard Bulletin Board records processed  ") ==
                 static_cast<long>(records.size()),
             "record total is not the number of records");
  FUZZ_CHECK(records.empty() == entries.empty(), "records without entries or entries without records");

  // Every entry starts a run of its own code that lasts to the next entry.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto first = static_cast<std::size_t>(entries[i].first_record);
    const std::size_t end =
        i + 1 < entries.size() ? static_cast<std::size_t>(entries[i + 1].first_record) : records.size();
    FUZZ_CHECK(entries[i].first_record >= 0, "negative position");
    FUZZ_CHECK(i > 0 || first == 0, "first entry does not name record 0");
    FUZZ_CHECK(first < end && end <= records.size(), "entry " + std::to_string(i) + " out of order");
    for (std::size_t r = first; r < end; ++r)
      FUZZ_CHECK(records[r].area_code == entries[i].area_code,
                 "record " + std::to_string(r) + " is not of its entry's area code");
    FUZZ_CHECK(i == 0 || entries[i - 1].area_code != entries[i].area_code, "entry without a change of code");
  }
  // A record's first line is a line of the bulletin, at most cut; read as
  // UTF-8, it is one once its bytes are written as UTF-8 again (but for
  // control codes, and unless stand-ins took the place of characters).
  for (const auto& record : records) {
    if (run.read_as_utf8 && run.missing_kinds > 0) break;
    std::string line;
    for (char c : record.line_1) {
      const auto b = static_cast<std::uint8_t>(c);
      if (run.read_as_utf8 && b >= 0x80)
        line += codepage::cp437_glyph(b);
      else
        line += c;
    }
    FUZZ_CHECK(bulletin.find(line) != std::string::npos, "line 1 not from the bulletin");
  }
  // An address file, when the run left one, is the new edition's, and each
  // of its addresses is a record's and one the door can read.
  listing::AddressFile addresses;
  if (listing::read_address_file("out.dat.adr", addresses)) {
    listing::Edition edition;
    FUZZ_CHECK(listing::edition_of_file("out.dat", edition) && edition.size == addresses.edition.size &&
                   edition.hash == addresses.edition.hash,
               "the address file is not of the listing's edition");
    for (const auto& [record, text] : addresses.addresses) {
      listing::TelnetAddress address;
      FUZZ_CHECK(record >= 0 && static_cast<std::size_t>(record) < records.size(), "address of no record");
      FUZZ_CHECK(listing::telnet_address_in(text, address) == listing::AddressFound::found && address.text == text,
                 "an address the door cannot read");
    }
  } else {
    FUZZ_CHECK(!std::filesystem::exists("out.dat.adr"), "an address file that is not one");
  }
  return 0;
}
