#include "core/run.h"

#include <cstdio>
#include <new>

#include "core/options.h"
#include "core/output.h"
#include "dbf/database.h"
#include "platform/env.h"

void usage(const ToolProfile& p) {
  out_printf("\n%s\n\n", p.title_line);
  out_printf("Syntax: %s [options] pattern\n", p.tool_name);
  out_printf("-Eedit    editor invocation command 'edit'\n");
  out_printf("-F        display all source filenames\n");
  out_printf("-a        print all %ss\n", p.item_noun);
  out_printf("-B        print all %ss and their record #\n", p.item_noun);
  out_printf("-b[form]  batch mode, display location: 'file line' (or user defined 'form')\n");
  out_printf("-e        start editor and go to item (if found)\n");
  out_printf("-fname    assume database 'name'\n");
  out_printf("-r#       print location for record # (-r# pattern)\n");
  out_printf("-Ritem    print cross reference list (file line) for 'item'\n");
  out_printf("-Dfile    print contents list for 'file'\n");
  out_printf("-o[name]  print output to file 'name' (default: %s)\n", p.default_output_name);
  out_printf("pattern   search item, *pattern = substring, pattern* = startstring,\n");
  out_printf("          if pattern contains spaces, it must be 'quoted' like \"x y\"\n");
  out_printf("%s\n", p.closing_line);
}

namespace {

// The steps of a run up to and including the query mode. The early ends
// (usage, version, no pattern) set exit_status and return before any table
// is opened.
void run_steps(const ToolProfile& profile, const std::vector<std::string>& args,
               RunOptions& options, Database& db, int& exit_status, Findings& findings) {
  if (args.size() <= 1) {
    usage(profile);
    exit_status = kExitUsage;
    return;
  }
  set_gmt_zone();
  options.batch_form = profile.default_batch_form;
  if (auto v = env_lookup(profile.tool_editor_var)) {
    options.editor_command = *v;
  } else if (auto f = env_lookup(profile.family_editor_var)) {
    options.editor_command = *f;
  } else {
    options.editor_command = profile.default_editor_command;
  }
  if (auto v = env_lookup(profile.tool_database_var)) {
    options.database_name = *v;
  } else if (auto f = env_lookup(profile.family_database_var)) {
    options.database_name = *f;
  }

  switch (read_options(profile, args, options)) {
    case OptionsEnd::usage:
      usage(profile);
      exit_status = kExitUsage;
      return;
    case OptionsEnd::version:
      out_printf("%s\n", profile.title_line);
      exit_status = kExitUsage;
      return;
    case OptionsEnd::pattern_or_end:
      break;
  }

  if (!options.pattern_given && !options.file_list_mode && !options.cross_reference_mode &&
      !options.contents_list_mode) {
    out_printf("no search pattern specified\n");
    exit_status = kExitUsage;
    return;
  }
  prepare_pattern(options.pattern, options.match_kind);
  db.name = options.database_name;
  db_complete_name(db.name);

  const DbOpenFailure failure = db_open_all(db, profile.schemas, profile.kind_letter);
  if (failure.kind != DbOpenFailure::none) {
    out_printf(failure.kind == DbOpenFailure::cannot_open
                   ? "error: cannot open database file %s\n"
                   : "error: internal structure database file %s incorrect\n",
               failure.path.c_str());
    out_printf("error opening database\n");
    return;
  }

  QueryMode mode = options.file_list_mode         ? profile.file_list
                   : options.cross_reference_mode ? profile.cross_reference_list
                   : options.contents_list_mode   ? profile.contents_list
                                                  : profile.item_search;
  findings = mode(profile, options, db);
}

int status_of(const Findings& findings) {
  return findings.changed ? kExitChanged : findings.found ? kExitFound : kExitNotFound;
}

}  // namespace

int run_tool(const ToolProfile& profile, const std::vector<std::string>& args) {
  int exit_status = -1;  // set by the early ends; otherwise the findings decide
  Findings findings;
  RunOptions options;
  Database db;
  reset_output_state();

  // The recovery point: a fatal error abandons the work in progress and
  // lands here, keeping the exit status reached so far.
  try {
    try {
      run_steps(profile, args, options, db, exit_status, findings);
      out_finish();
    } catch (const std::bad_alloc&) {
      out_of_memory();
    }
  } catch (const FatalError& fatal) {
    // From inside a query mode it carries what the mode had found; from the
    // last write-out, nothing more than the mode returned.
    findings.found = findings.found || fatal.findings.found;
    findings.changed = findings.changed || fatal.findings.changed;
  } catch (const std::bad_alloc&) {
    // Storage ran out while the out-of-memory message itself was written.
  }

  db_close_all(db);
  close_output_file();
  return exit_status >= 0 ? exit_status : status_of(findings);
}

int tool_main(const ToolProfile& profile, int argc, char** argv) {
  hold_standard_descriptors();
  std::vector<std::string> args(argv, argv + argc);
  return run_tool(profile, args);
}
