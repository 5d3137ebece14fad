// The run: banner, arguments, temporary names, sorting, the record loop, the
// header, assembly of the output and clean-up.
#include "driver/driver.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "dic/layout/dic_format.h"
#include "dic/write/record_writer.h"
#include "driver/explain.h"
#include "driver/input_spool.h"
#include "driver/options.h"
#include "sort/entry_reader.h"
#include "driver/record_sink.h"
#include "kelm_version.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/progress.h"
#include "platform/run_files.h"
#include "sort/sort_text.h"

namespace kelm {

namespace {

// The project's home, the last piece of the banner.
constexpr const char* HOME_ADDRESS = "https://github.com/kelm-dic/kelm\n\n";

// The sorter names its merge file after the sorted work file.
constexpr const char* MERGE_SUFFIX = "_sortdata.tmp";
// Stamp values tried before giving up on finding a free set of names.
constexpr int STAMP_TRIES = 1000;

void print_banner() {
  out_printf("quorin make PDIC data tool ver 1.0\n\n");
  out_printf("convert PDIC 1gyou text -> PDIC/Unicode DIC\n\n");
  out_printf("input text SJIS/EUC/UTF-8/UTF-16 auto select. non sort OK.\n");
  out_printf("output DIC file for PDIC/Unicode ver 0.70\n\n");
  out_printf("%s", HOME_ADDRESS);
}

void print_help() {
  out_printf(
      "Usage: kelm [OPTION]... INPUT.TXT OUTPUT.DIC\n"
      "Turns a dictionary kept as one-line text into a PDIC/Unicode dictionary file.\n"
      "\n"
      "INPUT holds one entry a line, in Shift_JIS, EUC-JP, UTF-8 or UTF-16:\n"
      "  headword /// translation \\ its second line / an example\n"
      "INPUT may be - to read standard input. OUTPUT is replaced only by a finished\n"
      "dictionary: a failed run leaves the file that was there untouched.\n"
      "Options may come before or after the paths.\n"
      "\n"
      "%s"
      "\n"
      "Environment: TEMP, the directory of the work files; SOURCE_DATE_EPOCH, seconds\n"
      "that fix the dictionary's identifier (reproducible files).\n"
      "More: README.md (share/doc/kelm where kelm is installed) and man kelm.\n",
      options_help());
}

// A command line kelm cannot take: what is wrong and the usage, on standard
// error; nothing is created.
void note_usage(const std::string& error) {
  note("%s", error.c_str());
  note_more("usage: kelm [OPTION]... INPUT.TXT OUTPUT.DIC (kelm --help lists the options)");
}

void print_version() {
  out_printf("kelm %s\n"
             "writes PDIC/Unicode dictionary files, format version %s (BOCU-1 texts)\n",
             KELM_VERSION_STRING, KELM_FORMAT_VERSION_STRING);
}

struct WorkNames {
  std::string dir;
  std::uint32_t stamp = 0;
  std::string data, index, sort, merge;
  std::string input;  // the copy of an input that comes through a pipe, or empty
};

std::string stamped(const std::string& dir, const char* kind, std::uint32_t stamp) {
  char number[16];
  std::snprintf(number, sizeof number, "%u", stamp);
  return dir + "kelm_" + kind + number + ".tmp";
}

WorkNames names_for(const std::string& dir, std::uint32_t stamp, bool spool) {
  WorkNames n;
  n.dir = dir;
  n.stamp = stamp;
  n.data = stamped(dir, "data", stamp);
  n.index = stamped(dir, "index", stamp);
  n.sort = stamped(dir, "sort", stamp);
  n.merge = n.sort + MERGE_SUFFIX;
  if (spool) n.input = stamped(dir, "input", stamp);
  return n;
}

void note_cannot_create_work(const std::string& dir, int error) {
  note("cannot create work files in %s: %s — set TEMP to a directory that exists and may be "
       "written", dir.c_str(), reason(error));
}

// Creates every work file of the run exclusively, so that no other run can
// share them. When a name is taken the whole set moves to the next stamp. The
// data work file comes first: it lives from here to the end of the run, so a
// run that finds it taken never touches the rest of that set. A file that
// cannot be created is reported as the sorter's, whose work file is the first
// the run needs.
int reserve_work_files(const std::string& dir, bool spool, WorkNames& names) {
  std::uint32_t stamp = now_seconds();
  for (int attempt = 0; attempt < STAMP_TRIES; ++attempt, ++stamp) {
    WorkNames n = names_for(dir, stamp, spool);
    const std::string* order[] = {&n.data, &n.index, &n.sort, &n.merge, &n.input};
    const int count = spool ? 5 : 4;
    int made = 0;
    int rc = 0;
    for (; made < count; ++made) {
      std::FILE* f = nullptr;
      rc = create_run_file(order[made]->c_str(), &f);
      if (rc != 0) break;
      std::fclose(f);
    }
    if (made == count) {
      names = n;
      return 0;
    }
    const int error = errno;
    for (int i = made - 1; i >= 0; --i) remove_file(order[i]->c_str());
    if (rc < 0) {
      note_cannot_create_work(dir, error);
      out_printf("Can't create file[%s]\n\nsort error\n", n.sort.c_str());
      return -1;
    }
  }
  note("cannot find free names for the work files in %s — remove old kelm_*.tmp files there",
       dir.c_str());
  out_printf("Can't create file[%s]\n\nsort error\n",
             names_for(dir, stamp - 1, spool).sort.c_str());
  return -1;
}

// Creates the file in which the dictionary is built, exclusively, beside the
// file it will replace: "kelm_out<N>.tmp" in the same directory, so that the
// rename at the end stays within one file system. 0 with `path` set, or -1
// with errno set.
int create_building_file(const std::string& target, std::string& path) {
  const std::string dir = directory_of(target);
  std::uint32_t stamp = now_seconds();
  for (int attempt = 0; attempt < STAMP_TRIES; ++attempt, ++stamp) {
    path = stamped(dir, "out", stamp);
    std::FILE* f = nullptr;
    const int rc = create_run_file(path.c_str(), &f);
    if (rc == 0) {
      std::fclose(f);
      return 0;
    }
    if (rc < 0) return -1;
  }
  errno = EEXIST;
  return -1;
}

// A work file that goes when the run ends, whatever its end.
struct RemovedAtEnd {
  explicit RemovedAtEnd(const std::string& p) : path(p) {}
  ~RemovedAtEnd() {
    if (!path.empty()) remove_file(path.c_str());
  }
  RemovedAtEnd(const RemovedAtEnd&) = delete;
  RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;
  const std::string& path;
};

// Refuses an output path that names anything but a regular file this user
// may replace. 0, or -1 after the message.
int check_output(const char* output, const std::string& target, int kind) {
  if (kind == FILE_MISSING || (kind == FILE_REGULAR && file_writable(target.c_str()))) return 0;
  if (kind == FILE_DIRECTORY) {
    note("%s is a directory — give the name of the dictionary file to write", output);
  } else if (kind == FILE_REGULAR) {
    note("%s cannot be replaced: %s — make it writable, or choose another name", output,
         reason(EACCES));
  } else {
    note("%s is not a regular file (a device, a FIFO or a socket) — kelm replaces only files; "
         "give the name of the dictionary file to write", output);
  }
  out_printf("Can't create file[%s]\n", output);
  return -1;
}

// The summary of a successful run, on a terminal only.
void note_summary(const char* output, const DicCounts& counts, const std::string& target,
                  const SortRun& sorted) {
  std::string warnings;
  if (sorted.quiet && sorted.warnings > 0) {
    warnings = ", " + grouped(sorted.warnings) + " duplicate-word warning" +
               (sorted.warnings == 1 ? "" : "s") + " left off standard output";
  }
  note_aside("%s entries (%s repeat the headword before them) in %s: %s, %.1f s%s",
             grouped(static_cast<unsigned long long>(counts.word_count)).c_str(),
             grouped(static_cast<unsigned long long>(counts.repeated)).c_str(), output,
             shown_bytes(file_size(target.c_str())).c_str(), progress_elapsed(), warnings.c_str());
}

// A failed run keeps its work files, for the user to look at: which, how
// large, and how to remove them.
void note_kept_work_files(const WorkNames& names) {
  const std::string* files[] = {&names.sort, &names.merge, &names.index, &names.data};
  std::string kept;
  for (const std::string* f : files) {
    if (f->empty() || file_kind(f->c_str()) != FILE_REGULAR) continue;
    if (kept.empty()) note("the failed run leaves its work files in %s:", names.dir.c_str());
    note_more("  %s  %s", f->c_str(), shown_bytes(file_size(f->c_str())).c_str());
    kept += " " + *f;
  }
  if (kept.empty()) return;
#ifdef _WIN32
  note_more("Delete them once you no longer need them: del%s", kept.c_str());
#else
  note_more("Delete them once you no longer need them: rm -f%s", kept.c_str());
#endif
}

// One run, from the command line to the dictionary in place.
struct Run {
  const Options* options = nullptr;
  const char* input = nullptr;
  const char* output = nullptr;
  const char* shown_input = nullptr;  // the input's name in notes
  bool spool = false;                 // the input comes through a pipe
  std::string target;                 // the file the output path leads to
  int kind = FILE_MISSING;            // what that is
  WorkNames names;                    // empty until the work files are reserved
  std::string building;               // the file the dictionary is built in
  DicHeader header{};
  SortRun sorted;
};

// The two paths: the input may not be the output, and the output must be a
// regular file this user may replace (or none). 0, or -1 after the message.
int check_paths(Run& r) {
  // Creating the output would empty the input.
  if (!r.spool && same_file(r.input, r.output)) {
    note("%s is the input itself — choose another name for the dictionary", r.output);
    out_printf("output file is the input file[%s]\n", r.output);
    return -1;
  }
  // The output is replaced only by a finished dictionary, built beside the
  // file it replaces: that of a symbolic link's end, so that the link stays.
  r.target = link_target(r.output);
  r.kind = file_kind(r.target.c_str());
  return check_output(r.output, r.target, r.kind);
}

// Sorts the input; the sorted entries go straight to the record loop, which
// runs beside the final merge. The entry count, or -1 after the messages.
std::int32_t sort_input(Run& r, const std::string& read_from, RecordSink& records) {
  r.sorted.shown_input = r.input;
  r.sorted.noted_input = r.shown_input;
  r.sorted.encoding_named = r.options->encoding_named;
  r.sorted.named = r.options->encoding;
  r.sorted.quiet = r.options->quiet;
  r.sorted.layout = r.options->layout;
  r.sorted.memory_bytes = r.options->buffer_bytes;
  r.sorted.form = r.options->form >= 0 ? r.options->form : form_of_path(r.input);
  // The file being built is made when the entries are about to come, where
  // the sorted work file would have been written.
  record_sink_init(records, *r.options->layout, r.names.index, r.names.data, [&r] {
    if (create_building_file(r.target, r.building) == 0) return true;
    r.building.clear();
    return false;
  });
  // A budget above the default keeps the data in memory too, while it fits
  // beside what the sorter holds.
  const std::size_t budget = r.options->buffer_bytes;
  records.hold_budget = budget > default_sort_memory() ? budget : 0;
  r.sorted.sink = &records.sink;
  r.sorted.remove_runs_behind = true;
  const std::int32_t entries =
      sort_one_line_text(read_from.c_str(), r.names.sort.c_str(), r.sorted);
  if (entries < 0) {
    if (!r.building.empty()) remove_file(r.building.c_str());
    out_printf("\nsort error\n");
    return -1;
  }
  return entries;
}

// The dictionary in the file being built: assembled from the records the
// loop wrote beside the sort, or built from the sorted work file. 0, or a
// negative result after the messages (the file being built is removed).
int build(Run& r, const std::string& read_from, const RecordSink& records, std::int32_t entries,
          DicCounts& counts) {
  if (r.building.empty() && create_building_file(r.target, r.building) != 0) {
    r.building.clear();
    const std::string dir = directory_of(r.target);
    note("cannot create the new dictionary in %s: %s — the directory must exist and be writable",
         dir.empty() ? "the current directory" : dir.c_str(), reason(errno));
    out_printf("Can't create file[%s]\n", r.output);
    return -1;
  }
  progress_phase("writing", static_cast<std::uint64_t>(entries), PROGRESS_ENTRIES);
  const WorkNames& n = r.names;
  RecordStop stop;
  int rc = 0;
  const DicLayout& layout = *r.options->layout;
  if (r.sorted.sank) {
    counts = records.counts;
    rc = assemble_dictionary(n.sort.c_str(), n.index.c_str(), n.data.c_str(), r.building.c_str(),
                             r.output, layout, r.header, counts, &records.data_held);
  } else {
    RecordPlan plan;
    plan.layout = &layout;
    plan.default_units = ordinary_units(layout, entries);
    plan.longest = r.sorted.longest;
    plan.write_behind = true;
    plan.stop = &stop;
    rc = build_dictionary(n.sort.c_str(), n.index.c_str(), n.data.c_str(), r.building.c_str(),
                          r.output, r.header, plan, counts);
  }
  if (rc < 0) {
    if (stop.what != STOP_NONE) {
      note_record_stop(stop, read_from.c_str(), r.shown_input, r.sorted, n.index.c_str(),
                       n.data.c_str());
    }
    remove_file(r.building.c_str());
  }
  return rc;
}

// The finished dictionary in place of the output. 0, or -1 after the message.
int put_in_place(Run& r) {
  if (r.kind == FILE_REGULAR) copy_permissions(r.building.c_str(), r.target.c_str());
  if (replace_with_run_file(r.building.c_str(), r.target.c_str()) != 0) {
    note("cannot put the new dictionary in place of %s: %s — another program may hold it open; "
         "the file there is as it was", r.output, reason(errno));
    remove_file(r.building.c_str());
    out_printf("Can't create file[%s]\n", r.output);
    return -1;
  }
  remove_file(r.names.index.c_str());
  remove_file(r.names.data.c_str());
  return 0;
}

int run(Run& r) {
  print_banner();
  if (r.options->paths.size() < 2) {
    note("give the input and the output: kelm INPUT.TXT OUTPUT.DIC (kelm --help tells more)");
    out_printf("userge:kelm inputfile.TXT outputfile.DIC");
    return -1;
  }
  bool fixed = false;
  const std::uint32_t seed = dictionary_seed(&fixed);
  if (r.options->layout->version == 5) {
    init_header(r.header, seed);
  } else {
    unsigned char ident[8];
    dictionary_ident(fixed, seed, ident);
    init_header_v6(r.header, ident);
  }
  r.input = r.options->paths[0];
  r.output = r.options->paths[1];
  r.spool = input_needs_spool(r.input);
  r.shown_input = std::strcmp(r.input, "-") == 0 ? "standard input" : r.input;
  if (check_paths(r) != 0) return -1;
  if (reserve_work_files(temp_dir(), r.spool, r.names) < 0) return -1;

  // A pipe is read once, into a work file, which is the input from then on;
  // it goes at the end of the run, whatever the end.
  RemovedAtEnd spooled(r.names.input);
  if (r.spool && spool_input(r.input, r.shown_input, r.names.input.c_str()) != 0) {
    out_printf("\nsort error\n");
    return -1;
  }
  const std::string read_from = r.spool ? r.names.input : std::string(r.input);
  RecordSink records;
  const std::int32_t entries = sort_input(r, read_from, records);
  if (entries < 0) return -1;
  DicCounts counts;
  const int rc = build(r, read_from, records, entries, counts);
  held_bytes_free(records.data_held);
  if (rc < 0) return rc;
  if (put_in_place(r) != 0) return -1;
  progress_stop();
  note_summary(r.output, counts, r.target, r.sorted);
  out_printf("data output %d \n", counts.word_count);
  return 0;
}

}  // namespace

int kelm_main(int argc, char** argv) {
  progress_start();
  clear_notes();
  forget_write_error();
  Options options;
  std::string error;
  Run r;
  r.options = &options;
  int rc = 0;
  if (parse_options(argc, argv, options, error) != 0) {
    note_usage(error);
    rc = -1;
  } else if (options.help) {
    print_help();
  } else if (options.version) {
    print_version();
  } else {
    rc = run(r);
    if (rc < 0 && work_files_stay()) note_kept_work_files(r.names);
  }
  wait_for_removals();
  progress_stop();
  print_notes();
  return rc;
}

}  // namespace kelm
