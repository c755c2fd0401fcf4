// Writes a synthetic C code base near the limits of the database format, for
// timing the browsers against other code-navigation tools on the same tree:
// 600 headers and 3,000 C files; 22,200 structs, each with a typedef; 90,000
// functions, each declared in a header. Every call and every type named
// resolves to a declaration the file includes, so the tree compiles.
//
//   make_code_base DIR [--scale DIVISOR]
//
// --scale 10 writes a tenth of everything. What the benchmark asks for is
// printed as key=value lines.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char* const kModules[] = {"list", "tree", "hash", "buf",  "str",  "io",   "net",  "gfx",
                                "snd",  "mem",  "file", "dir",  "path", "time", "proc", "task",
                                "lock", "msg",  "heap", "map",  "vec",  "cfg",  "log",  "dev"};
const char* const kNouns[] = {"node", "entry", "item", "state", "info", "ctx",  "desc",
                              "rec",  "elem",  "link", "slot",  "cell", "page", "frame"};
const char* const kVerbs[] = {"get",  "set",   "add",  "del",   "find", "init", "free", "open",
                              "read", "write", "copy", "parse", "dump", "push", "pop",  "next"};

constexpr int kStructsPerHeader = 37;
constexpr int kFilesPerHeader = 5;
constexpr int kFunctionsPerFile = 30;

template <size_t N>
const char* at(const char* const (&words)[N], size_t i) {
  return words[i % N];
}

// Names are unique by their number and share a vocabulary, as in real code.
std::string struct_name(int s) {
  return std::string(at(kModules, static_cast<size_t>(s) / 7)) + "_" +
         at(kNouns, static_cast<size_t>(s)) + "_" + std::to_string(s);
}

std::string function_name(int f) {
  return std::string(at(kModules, static_cast<size_t>(f) / 11)) + "_" +
         at(kVerbs, static_cast<size_t>(f)) + "_" + at(kNouns, static_cast<size_t>(f) / 3) +
         "_" + std::to_string(f);
}

void make_directory(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "make_code_base: cannot create %s\n", path.c_str());
    std::exit(1);
  }
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out.flush()) {
    std::fprintf(stderr, "make_code_base: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// The functions of one C file all take a pointer to one struct of its header.
int parameter_struct(int c) {
  return c / kFilesPerHeader * kStructsPerHeader + c % kFilesPerHeader;
}

std::string header_name(int h) { return "h" + std::to_string(h) + ".h"; }
std::string directory_of(int h) { return "m" + std::to_string(h / 20); }

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  int scale = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--scale" && i + 1 < argc) {
      scale = std::atoi(argv[++i]);
    } else if (dir.empty() && !arg.empty() && arg[0] != '-') {
      dir = arg;
    } else {
      scale = 0;
    }
  }
  if (dir.empty() || scale < 1 || scale > 100) {
    std::fprintf(stderr, "usage: make_code_base DIR [--scale DIVISOR]\n");
    return 2;
  }
  const int headers = 600 / scale;
  const int files = headers * kFilesPerHeader;
  make_directory(dir);
  make_directory(dir + "/include");
  for (int h = 0; h < headers; h += 20) make_directory(dir + "/" + directory_of(h));

  // Header h: its structs (each may point to the one before) and typedefs,
  // and the prototypes of its five C files' functions.
  for (int h = 0; h < headers; ++h) {
    std::string text = "#ifndef H" + std::to_string(h) + "_H\n#define H" + std::to_string(h) +
                       "_H\n\n#include <stddef.h>\n\n";
    for (int k = 0; k < kStructsPerHeader; ++k) {
      const int s = h * kStructsPerHeader + k;
      const std::string name = struct_name(s);
      text += "struct " + name + " {\n  int id;\n  size_t size;\n";
      if (k > 0) text += "  struct " + struct_name(s - 1) + " *prev;\n";
      text += "  char tag[8];\n};\ntypedef struct " + name + " " + name + "_t;\n\n";
    }
    for (int c = h * kFilesPerHeader; c < (h + 1) * kFilesPerHeader; ++c) {
      for (int k = 0; k < kFunctionsPerFile; ++k) {
        const int f = c * kFunctionsPerFile + k;
        text += "int " + function_name(f) + "(" + struct_name(parameter_struct(c)) +
                "_t *p, int n);\n";
      }
    }
    text += "\n#endif\n";
    write_text(dir + "/include/" + header_name(h), text);
  }

  // C file c: includes its own header and one other; each function uses a
  // struct of its header, calls the previous function of the file and one
  // function of the other header's files.
  for (int c = 0; c < files; ++c) {
    const int h = c / kFilesPerHeader;
    const int other = (h * 7 + 3) % headers;
    std::string text = "#include \"" + header_name(h) + "\"\n#include \"" + header_name(other) +
                       "\"\n\n";
    for (int k = 0; k < kFunctionsPerFile; ++k) {
      const int f = c * kFunctionsPerFile + k;
      const int callee_file = other * kFilesPerHeader + c % kFilesPerHeader;
      const int callee = callee_file * kFunctionsPerFile + k;
      text += "int " + function_name(f) + "(" + struct_name(parameter_struct(c)) +
              "_t *p, int n)\n{\n";
      text += "  struct " + struct_name(parameter_struct(callee_file)) + " local = {0};\n";
      text += "  if (n <= 0 || p == NULL) return p != NULL ? p->id : 0;\n";
      text += "  local.id = p->id + n;\n";
      if (k > 0) text += "  n += " + function_name(f - 1) + "(p, n - 1);\n";
      text += "  return n + " + function_name(callee) + "(&local, n / 2);\n}\n\n";
    }
    write_text(dir + "/" + directory_of(h) + "/c" + std::to_string(c) + ".c", text);
  }

  // A function and a type in the middle; the callers of a function are the
  // next function of its file and the files that include its header.
  const int middle_file = files / 2 + 1;
  const int middle_function = middle_file * kFunctionsPerFile + 4;
  const int middle_struct = parameter_struct(middle_file);
  std::printf("function=%s\n", function_name(middle_function).c_str());
  const std::string name = function_name(middle_function);
  std::printf("prefix=%s\n", name.substr(0, name.find('_', name.find('_') + 1) + 1).c_str());
  std::printf("substring=%s\n", "_find_page_");
  std::printf("type=%s\n", struct_name(middle_struct).c_str());
  std::printf("file=%s/c%d.c\n", directory_of(middle_file / kFilesPerHeader).c_str(), middle_file);
  std::printf("functions=%d\nstructs=%d\nfiles=%d\n", files * kFunctionsPerFile,
              headers * kStructsPerHeader, files + headers);
  return 0;
}
