// ringindex's files: the BLT file read, the listing record file and ac.idx
// written, and beside the listing its address file (listing/address_file.h)
// when the bulletin has addresses. Both outputs are written under temporary names beside the
// files they replace and renamed over them only when the whole edition is
// written, so a run that fails, is refused or is stopped leaves the last
// edition as it was. The listing file a rerun replaces is kept beside it as
// its spare (.NAME.spare), and the run after writes over the spare's blocks
// rather than have the system free one file's and allocate another's.
#pragma once

#include <string>
#include <string_view>

#include "listing/record_file.h"
#include "listing/records.h"

namespace indexer {

struct Output {
  std::string name;         // as given, for reports
  std::string target;       // the file replaced: a link's target, in its real folder
  std::string temporary;    // written to; empty when the target is a device or a pipe,
                            // written straight to as it cannot be replaced
  bool had_old = false;     // a regular file stood at the target
  std::string spare;        // the listing's spare beside the target; empty for ac.idx
                            // and for a device or a pipe
  bool over_spare = false;  // the temporary is the spare, written over in place
  listing::RecordFile file;
};

inline Output listing_output;
inline Output index_output;

// Opens the bulletin first, so that a mistyped name touches nothing; checks
// both outputs before anything is created (the bulletin itself, one file for
// both, a folder, a read-only file are refused); creates the temporaries.
// Throws RunError.
void open_files(std::string_view blt_name, std::string_view listing_name);
// Throws RunError when a write fails.
void write_index(const listing::IndexEntry& entry);
void write_listing(std::string_view area_code, std::string_view line_1, std::string_view line_2);
// A record's address for the address file, which is written when the
// listing is closed, stamped with its edition, and put in place with it: an
// old address file stays with the old listing until then. A listing written
// to a device or a pipe has none.
void write_address(std::int64_t record, std::string_view address);
// Closes the bulletin, ac.idx and the listing record file, in that order,
// writes the address file, then renames the new listing file into place,
// its address file and ac.idx after it (an address file of an edition before
// that the new one has none for is removed at the end); the old
// listing file becomes the spare. If ac.idx cannot be put in place, the old
// listing file is put back (and the new one becomes the spare). Throws
// RunError.
void close_files();
// On a failure: closes everything and removes the temporaries, reporting
// nothing. A spare that was being written over stays, holding nothing of
// use: the next run writes over it again.
void abandon_files();
void files_reset();
// From now on SIGINT, SIGTERM, SIGHUP and SIGQUIT remove the temporaries
// before they end the program.
void remove_temporaries_on_signals();

}  // namespace indexer
