// zov's editor and shell integrations, driven as their users drive them:
// vim headless, Emacs in batch mode, bash completion in a bash. An editor
// that is not installed is skipped with a note (scripts/deps installs both).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/zov_project.h"

namespace {

// The program's path when it is on PATH, else empty.
std::string on_path(const std::string& name) {
  // An unset PATH becomes an empty string, which gives the loop no entries, so the result is ""
  // and the caller skips its test.
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty entry, as between the colons of "/bin::/usr/bin", means the current directory,
    // hence the ".".
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// The directory that holds the zov under test. The completion test puts it on PATH, and the
// install test hands it to cmake as the build tree, so zov has to lie at the top of that tree.
std::string zov_dir() {
  const std::string bin = zov_bin();
  return bin.substr(0, bin.rfind('/'));
}

// vim without any user setup, reading commands from `script`, in `cwd`.
ProgramResult run_vim(const std::string& vim, const ZovProject& p, const std::string& script,
                      const std::string& cwd) {
  write_file(p.top() + "/test.vim", script);
  ProgramRun run;
  run.program = vim;
  // -u NONE keeps vim from loading a vimrc or any plugins, so each script has to source zov.vim
  // itself. -i NONE leaves viminfo alone, and -Es runs without a screen, taking its commands from
  // the -S script.
  run.args = {"-Nu", "NONE", "-i", "NONE", "-Es", "-S", p.top() + "/test.vim"};
  run.cwd = cwd;
  run.unset_env = {"ZOVNBASE", "LOKABASE", "RUNABASE", "VIMINIT", "EXINIT"};
  return run_program(run);
}

TEST(ZovVim, RefsFillQuickfixAndCtrlBracketJumpsToTheDefinition) {
  const std::string vim = on_path("vim");
  if (vim.empty()) GTEST_SKIP() << "vim is not installed (scripts/deps installs vim-nox)";
  ZovProject p;
  ASSERT_TRUE(p.scanned()) << describe(p.scan());
  const std::string out = p.top() + "/vim.out";
  // Shared by both vim runs. Each run is a new process, so `out` starts empty each time. Inside
  // Qf() the list has to be written g:out, since a bare name in a Vim function is local to it.
  const std::string setup = "let g:zov_command = '" + zov_bin() + "'\n" +
                            "source " + repository_dir() + "/contrib/vim/plugin/zov.vim\n"
                            "let out = []\n"
                            "function! Qf() abort\n"
                            "  for e in getqflist()\n"
                            "    call add(g:out, bufname(e.bufnr) . ':' . e.lnum . ':' . e.text)\n"
                            "  endfor\n"
                            "endfunction\n";
  const std::string script = setup +
                             "edit src/sub/b.c\n"
                             "call cursor(13, 11)\n"  // on "helper"
                             "Zrefs\n"
                             "call Qf()\n"
                             "call add(out, '--')\n"
                             "call cursor(13, 18)\n"  // on "area"
                             "exe \"normal \\<C-]>\"\n"
                             "call add(out, expand('%') . ':' . line('.'))\n"
                             "tag origin\n"
                             "call add(out, expand('%') . ':' . line('.'))\n"
                             "Zdef *o*\n"
                             "call add(out, len(getqflist()))\n"
                             "call writefile(out, '" + out + "')\n"
                             "qall!\n";
  const ProgramResult r = run_vim(vim, p, script, p.root());
  EXPECT_EQ(r.status, 0) << describe(r);
  EXPECT_EQ(read_file(out),
            "src/a.c:6:area:   return helper(corner.x) * corner.y;\n"
            "src/sub/b.c:13:main:   n.i = helper(area(q));\n"
            "--\n"
            "src/a.c:5\n"
            "src/sub/b.c:5\n"
            "4\n");

  // A changed file is marked in the quickfix text.
  p.touch_later("src/a.c");
  // Here the name is given to Zrefs as an argument, so no buffer or cursor position is needed.
  // Only a.c was touched, so the line from b.c must stay unmarked.
  const std::string stale_script = setup +
                                   "Zrefs helper\n"
                                   "call Qf()\n"
                                   "call writefile(out, '" + out + "')\n"
                                   "qall!\n";
  const ProgramResult stale = run_vim(vim, p, stale_script, p.root());
  EXPECT_EQ(stale.status, 0) << describe(stale);
  EXPECT_EQ(read_file(out),
            "src/a.c:6:[changed] area:   return helper(corner.x) * corner.y;\n"
            "src/sub/b.c:13:main:   n.i = helper(area(q));\n");
}

TEST(ZovEmacs, XrefFindsDefinitionsAndReferences) {
  const std::string emacs = on_path("emacs");
  if (emacs.empty()) GTEST_SKIP() << "emacs is not installed (scripts/deps installs emacs-nox)";
  ZovProject p;
  ASSERT_TRUE(p.scanned()) << describe(p.scan());
  const std::string script =
      "(setq zov-program \"" + zov_bin() + "\")\n"
      "(load \"" + repository_dir() + "/contrib/emacs/zov.el\" nil t)\n"
      "(add-hook 'xref-backend-functions #'zov-xref-backend)\n"
      "(find-file \"" + p.at("src/sub/b.c") + "\")\n"
      "(goto-char (point-min)) (forward-line 12) (search-forward \"area\") (backward-char 2)\n"
      "(princ (format \"backend %s\\n\" (xref-find-backend)))\n"
      "(let ((this-command 'xref-find-definitions))\n"
      "  (call-interactively #'xref-find-definitions))\n"
      "(princ (format \"%s:%d\\n\" (file-relative-name (buffer-file-name) \"" + p.root() + "\")\n"
      "               (line-number-at-pos)))\n"
      "(dolist (x (xref-backend-references 'zov \"helper\"))\n"
      "  (let ((loc (xref-item-location x)))\n"
      "    (princ (format \"%s:%d %s\\n\" (file-relative-name (xref-location-group loc) \"" +
      p.root() + "\")\n"
      "                   (xref-location-line loc) (xref-item-summary x)))))\n";
  write_file(p.top() + "/test.el", script);
  ProgramRun run;
  run.program = emacs;
  run.args = {"-Q", "--batch", "-l", p.top() + "/test.el"};
  // Emacs starts two levels below the root, so the script makes its file names relative to
  // p.root() before printing them.
  run.cwd = p.at("src/sub");
  run.unset_env = {"ZOVNBASE", "LOKABASE", "RUNABASE"};
  const ProgramResult r = run_program(run);
  EXPECT_EQ(r.status, 0) << describe(r);
  // In batch mode princ writes to stdout and messages go to stderr, so the output can be compared
  // exactly while stderr is only shown on a failure.
  EXPECT_EQ(r.out,
            "backend zov\n"
            "src/a.c:5\n"
            "src/a.c:6 area:   return helper(corner.x) * corner.y;\n"
            "src/sub/b.c:13 main:   n.i = helper(area(q));\n")
      << r.err;

  // Where zov finds no database, the backend leaves the buffer to others.
  write_file(p.top() + "/elsewhere.c", "int x;\n");
  // The backend function is called directly here. It must return nil, as xref then asks the next
  // function on its hook.
  write_file(p.top() + "/test2.el",
             "(setq zov-program \"" + zov_bin() + "\")\n"
             "(load \"" + repository_dir() + "/contrib/emacs/zov.el\" nil t)\n"
             "(find-file \"" + p.top() + "/elsewhere.c\")\n"
             "(princ (format \"%s\\n\" (zov-xref-backend)))\n");
  run.args = {"-Q", "--batch", "-l", p.top() + "/test2.el"};
  run.cwd = p.top();
  const ProgramResult none = run_program(run);
  EXPECT_EQ(none.out, "nil\n") << describe(none);
}

TEST(ZovBashCompletion, CompletesCommandsOptionsAndNames) {
  const std::string bash = on_path("bash");
  if (bash.empty()) GTEST_SKIP() << "bash is not installed";
  ZovProject p;
  ASSERT_TRUE(p.scanned()) << describe(p.scan());
  // t stands in for readline: it fills COMP_WORDS, points COMP_CWORD at the last word and clears
  // COMPREPLY so that no earlier answer remains. For "t zov def he" there are 3 words, the index
  // is 2 and "he" is completed. The '' after -t is an empty last word, which must offer both
  // values.
  const std::string script =
      "source " + repository_dir() + "/contrib/completion/zov.bash\n"
      "complete -p zov\n"
      "t() { COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMPREPLY=(); _zov;\n"
      "      echo \"$*: ${COMPREPLY[*]}\"; }\n"
      "t zov f\n"
      "t zov --js\n"
      "t zov -t ''\n"
      "t zov --color=n\n"
      "t zov def he\n"
      "t zov -t type refs po\n"
      "t zov -t func refs po\n"
      "t zov -d " + p.root() + " def ma\n";
  ProgramRun run;
  run.program = bash;
  run.args = {"--norc", "--noprofile", "-c", script};
  run.cwd = p.at("src");
  // The built zov comes first, ahead of one installed elsewhere. getenv cannot return null here,
  // since without a PATH on_path would have found no bash and the test would have been skipped.
  run.env = {{"PATH", zov_dir() + ":" + std::string(std::getenv("PATH"))}};
  run.unset_env = {"ZOVNBASE", "LOKABASE", "RUNABASE"};
  const ProgramResult r = run_program(run);
  // "po" matches two types and no function, so with -t func the reply is empty and the line ends
  // in the space after the colon.
  EXPECT_EQ(r.out,
            "complete -F _zov zov\n"
            "zov f: file files\n"
            "zov --js: --json\n"
            "zov -t : type func\n"
            "zov --color=n: never\n"
            "zov def he: helper\n"
            "zov -t type refs po: point point_t\n"
            "zov -t func refs po: \n"
            "zov -d " + p.root() + " def ma: main\n")
      << describe(r);
}

TEST(ZovInstall, InstallsTheProgramItsPageAndTheEditorFiles) {
  const std::string cmake = on_path("cmake");
  if (cmake.empty()) GTEST_SKIP() << "cmake is not on PATH";
  TempDir prefix;
  ProgramRun run;
  run.program = cmake;
  // --prefix replaces the configured install location, so the files land in the temporary
  // directory.
  run.args = {"--install", zov_dir(), "--prefix", prefix.path()};
  const ProgramResult r = run_program(run);
  ASSERT_EQ(r.status, 0) << describe(r);
  for (const char* file : {"bin/zov", "share/man/man1/zov.1", "share/zov/vim/plugin/zov.vim",
                           "share/zov/emacs/zov.el", "share/zov/completion/zov.bash"}) {
    EXPECT_EQ(access(prefix.at(file).c_str(), F_OK), 0) << file;
  }
  // The loop only asks whether each file exists; a zov installed without its execute permission
  // would pass there and fail here.
  EXPECT_EQ(access(prefix.at("bin/zov").c_str(), X_OK), 0);
}

}  // namespace
